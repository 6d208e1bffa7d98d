// The stream's blocks as the public description of the KryoFlux stream
// documents them, each row a stream written here byte by byte.
#include "kryoflux.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "floptool.h"
#include "format_test_disks.h"
#include "format_test_support.h"
#include "kryoflux_writer.h"
#include "open_image.h"
#include "program_run.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An index block: 0x0D, type 2, size 12, stream position, sample counter,
// index counter (all little-endian).
Bytes index(std::uint32_t position, std::uint32_t counter) {
  Bytes b = {0x0D, 0x02, 12, 0};
  for (std::uint32_t v : {position, counter, 0u}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return b;
}

Bytes join(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kEnd = {0x0D, 0x0D, 0x0D, 0x0D};

// A set of every test disk, opened by the door as a directory, holds its
// records: the stream set's row of the tables that hold every format.
[[maybe_unused]] const bool kCovered =
    fixture::coversFormats(std::vector<const char*>{"KryoFlux stream set"}, [](const char* name) { return name; });

TEST(KryoFluxStreamSet, EachTestDiskDecodesToItsRecords) {
  for (const auto& [what, disk] : fixture::formatTestDisks()) {
    SCOPED_TRACE(what);
    fixture::ScratchDir dir;
    fixture::writeStreamSet(dir.path(), fixture::streamSetImage(disk, {}));
    D88Image image;
    ImageRecognition recognition;
    ASSERT_TRUE(openImage(image, dir.path().c_str(), &recognition));
    ASSERT_EQ(recognition.kind, ImageRecognition::Kind::kDecoded);
    ASSERT_NE(image.disk(), nullptr);
    EXPECT_EQ(fixture::sectorDifferences(*image.disk(), disk), "");
  }
}

TEST(KryoFluxStream, DocumentedBlocks) {
  const std::string kfinfo = "name=KryoFlux DiskSystem, sck=48054857.1428570, ick=6006857.1428571";
  Bytes info = {0x0D, 0x04, static_cast<std::uint8_t>(kfinfo.size()), 0};
  info.insert(info.end(), kfinfo.begin(), kfinfo.end());
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<std::uint64_t> flux, indexes;
    std::uint64_t clock;
    std::string problem;  // empty: it reads
  } cases[] = {
      {"Flux1 values, an index before the first and after the second",
       join({index(0, 0), {0x20, 0x30}, index(2, 5), {0x40}, kEnd}),
       {0x20, 0x50, 0x90},
       {0, 0x55},
       24027428571,
       ""},
      {"Flux2: the opcode is the high byte",
       join({index(0, 0), {0x01, 0x23, 0x07, 0xFF}, index(4, 1), {0x20}, kEnd}),
       {0x123, 0x123 + 0x7FF, 0x123 + 0x7FF + 0x20},
       {0, 0x123 + 0x7FF + 1},
       24027428571,
       ""},
      {"Flux3: two bytes, high first",
       join({index(0, 0), {0x0C, 0x12, 0x34}, index(3, 0), {0x20}, kEnd}),
       {0x1234, 0x1254},
       {0, 0x1234},
       24027428571,
       ""},
      {"Ovl16 adds 65,536 to the value after it",
       join({index(0, 0), {0x0B, 0x0B, 0x20}, index(3, 0), {0x20}, kEnd}),
       {0x20020, 0x20040},
       {0, 0x20020},
       24027428571,
       ""},
      {"Nop1, Nop2, Nop3 are skipped but counted in positions",
       join({index(0, 0), {0x08, 0x09, 0xAA, 0x0A, 0xAA, 0xAA, 0x20}, index(7, 3), {0x30}, kEnd}),
       {0x20, 0x50},
       {0, 0x23},
       24027428571,
       ""},
      {"OOB blocks are not counted in positions; an index written after the value it marks",
       join({index(0, 0), {0x20, 0x30}, {0x0D, 0x01, 8, 0, 2, 0, 0, 0, 0, 0, 0, 0}, {0x40}, index(1, 7), kEnd}),
       {0x20, 0x50, 0x90},
       {0, 0x27},
       24027428571,
       ""},
      {"an index whose sample counter runs past the value it lies in: held at the value's end",
       join({index(0, 0), {0x20, 0x30}, index(1, 0x40), {0x40}, kEnd}),
       {0x20, 0x50, 0x90},
       {0, 0x50},
       24027428571,
       ""},
      {"an index after the last value: its counter after the last transition",
       join({index(0, 0), {0x20, 0x30}, index(2, 0x44), kEnd}),
       {0x20, 0x50},
       {0, 0x94},
       24027428571,
       ""},
      {"KFInfo's sck is the clock",
       join({info, index(0, 0), {0x20}, index(1, 0), {0x20}, kEnd}),
       {0x20, 0x40},
       {0, 0x20},
       48054857143,
       ""},
      {"a stream end of result 0 is no error",
       join({index(0, 0), {0x20}, index(1, 0), {0x20}, {0x0D, 0x03, 8, 0, 2, 0, 0, 0, 0, 0, 0, 0}, kEnd}),
       {0x20, 0x40},
       {0, 0x20},
       24027428571,
       ""},
      {"a stream end with an error",
       join({index(0, 0), {0x20}, index(1, 0), {0x0D, 0x03, 8, 0, 1, 0, 0, 0, 1, 0, 0, 0}}),
       {},
       {},
       0,
       "the stream ends with result code 1"},
      {"stream info at the wrong position: data lost",
       join({index(0, 0), {0x20}, {0x0D, 0x01, 8, 0, 9, 0, 0, 0, 0, 0, 0, 0}, index(1, 0), kEnd}),
       {},
       {},
       0,
       "the stream info at byte 17 says stream position 9 where 1 bytes came before: data was lost"},
      {"one index only", join({index(0, 0), {0x20}, kEnd}), {}, {}, 0, "the stream holds 1 index: no whole revolution"},
      {"cut short inside Flux3",
       join({index(0, 0), {0x20}, index(1, 0), {0x0C, 0x01}}),
       {},
       {},
       0,
       "the stream is cut short inside a block at byte 33"},
      {"an OOB block past the end",
       join({index(0, 0), {0x20}, {0x0D, 0x02, 0xFF, 0x00, 1}}),
       {},
       {},
       0,
       "an OOB block at byte 17 passes the end of the file"},
      {"an impossible clock",
       join({{0x0D, 0x04, 5, 0, 's', 'c', 'k', '=', '5'}, index(0, 0), {0x20}, index(1, 0), kEnd}),
       {},
       {},
       0,
       "the sample clock sck=5 is no KryoFlux's"},
      // A refused clock's text is the file's: its control and high bytes are
      // never put into a message, and a long one is cut.
      {"a clock of control and high bytes",
       join({{0x0D, 0x04, 10, 0, 's', 'c', 'k', '=', '2', 0x1B, '[', 0xC6, '1', 0x07},
             index(0, 0),
             {0x20},
             index(1, 0),
             kEnd}),
       {},
       {},
       0,
       "the sample clock sck=2.[.1. is no KryoFlux's"},
      {"a clock of forty digits",
       join({{0x0D, 0x04, 44, 0, 's', 'c', 'k', '='}, Bytes(40, '9'), index(0, 0), {0x20}, index(1, 0), kEnd}),
       {},
       {},
       0,
       "the sample clock sck=999999999999999999999999 is no KryoFlux's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KryoFluxStream stream;
    std::string problem;
    const bool read = readKryoFluxStream(c.stream, stream, problem);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(read, c.problem.empty());
    if (!read) continue;
    EXPECT_EQ(stream.flux, c.flux);
    EXPECT_EQ(stream.indexes, c.indexes);
    EXPECT_EQ(stream.clockMilliHz, c.clock);
  }
}

// Streams of hostile bytes, biased toward the opcodes: each is read or
// refused, never read past its end (the sanitizer build watches), and what
// is read is in time order.
TEST(KryoFluxStream, HostileBytesAreReadOrRefused) {
  std::uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    Bytes stream = join({index(0, next() % 64)});
    const std::size_t length = next() % 200;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned pick = next() % 8;
      stream.push_back(static_cast<std::uint8_t>(pick < 3 ? next() % 0x0E : next()));
    }
    if (next() % 2 == 0) {
      const Bytes more = index(static_cast<std::uint32_t>(next() % 256), next() % 300);
      stream.insert(stream.end(), more.begin(), more.end());
    }
    KryoFluxStream read;
    std::string problem;
    if (!readKryoFluxStream(stream, read, problem)) {
      EXPECT_FALSE(problem.empty());
      continue;
    }
    for (std::size_t i = 1; i < read.flux.size(); ++i) ASSERT_LE(read.flux[i - 1], read.flux[i]);
    for (std::size_t i = 1; i < read.indexes.size(); ++i) ASSERT_LE(read.indexes[i - 1], read.indexes[i]);
  }
}

}  // namespace

namespace {

// The cells of `disk`'s tracks on the heads given, for 2 cylinders.
std::vector<fixture::TrackCells> cellsOn(const fixture::DiskBuilder& disk, std::vector<int> heads) {
  std::vector<fixture::TrackCells> tracks;
  for (auto& track : fixture::encodeDisk(disk, 2)) {
    if (std::find(heads.begin(), heads.end(), track.head) != heads.end()) tracks.push_back(std::move(track));
  }
  return tracks;
}

TEST(KryoFluxStreamSet, WhatASetOfFilesDecodesTo) {
  const fixture::DiskBuilder disk = fixture::toolDisk(4);
  fixture::DiskBuilder side0;
  side0.track(0) = disk.tracks().at(0);
  side0.track(2) = disk.tracks().at(2);
  fixture::StreamSetOptions twoTurns;
  twoTurns.revolutions = 2;
  struct Case {
    const char* what;
    std::map<std::string, Bytes> files;
    const fixture::DiskBuilder& expected;
    std::string format;
    std::vector<std::string> notes;
  };
  std::map<std::string, Bytes> fewer = fixture::streamSet(cellsOn(disk, {0, 1}), {});
  fewer["track01.0.raw"] = fixture::streamSet(cellsOn(disk, {0, 1}), twoTurns).at("track01.0.raw");
  std::map<std::string, Bytes> missing = fixture::streamSet(cellsOn(disk, {0, 1}), {});
  missing.erase("track00.1.raw");
  fixture::DiskBuilder withoutTrack1 = disk;
  withoutTrack1.track(1).clear();
  const Case cases[] = {
      {"both sides",
       fixture::streamSet(cellsOn(disk, {0, 1}), {}),
       disk,
       "KryoFlux stream set, 4 files, 3 revolutions",
       {}},
      // Side 1's files are not missing where the set holds no side 1 at all.
      {"side 0 only",
       fixture::streamSet(cellsOn(side0, {0}), {}),
       side0,
       "KryoFlux stream set, 2 files, 3 revolutions",
       {}},
      {"a file of fewer revolutions: its track read with as few, the others with all theirs",
       fewer,
       disk,
       "KryoFlux stream set, 4 files, 3 revolutions",
       {"track01.0.raw holds 2 revolutions, fewer than the set's 3: its track is read from those"}},
      {"a file missing",
       missing,
       withoutTrack1,
       "KryoFlux stream set, 3 files, 3 revolutions",
       {"track00.1.raw is missing: the track is left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchDir dir;
    fixture::writeStreamSet(dir.path(), c.files);
    DecodedDisk decoded;
    std::string problem;
    ASSERT_TRUE(decodeKryoFluxStreamSet(dir.path().c_str(), FluxPllSettings{}, decoded, problem)) << problem;
    EXPECT_EQ(fixture::sectorDifferences(decoded, c.expected), "");
    EXPECT_EQ(decoded.format, c.format);
    EXPECT_EQ(decoded.notes, c.notes);
    // Every sector copy of each track read from its own file's revolutions:
    // the first two, which read every sector cleanly here, so that the
    // third is not read (the track of two has no third either).
    for (const DecodedTrack& track : decoded.tracks) {
      int most = 0;
      for (const DecodedSector& copy : track.revolutionCopies) most = std::max(most, copy.revolution + 1);
      EXPECT_EQ(most, 2) << track.cylinder << "/" << track.head;
    }
  }
}

}  // namespace

namespace {

TEST(KryoFluxStreamSet, TheFileNamesOfASet) {
  // Cylinders 00 to 83 (SCP's 168 tracks), side 0 or 1, as the device names
  // its files.
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool set;
  };
  const Case cases[] = {
      {"the first track", {"track00.0.raw"}, true},
      {"the last cylinder's side 1", {"track83.1.raw"}, true},
      {"the last cylinder's side 0", {"track83.0.raw"}, true},
      {"a cylinder past the last", {"track84.0.raw"}, false},
      {"a third side", {"track00.2.raw"}, false},
      {"a cylinder of one digit", {"track0.0.raw"}, false},
      {"another extension", {"track00.0.bin"}, false},
      {"no file", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchDir dir;
    std::map<std::string, Bytes> files;
    for (const std::string& name : c.names) files[name] = kEnd;
    fixture::writeStreamSet(dir.path(), files);
    EXPECT_EQ(isKryoFluxStreamSet(dir.path().c_str()), c.set);
  }
}

}  // namespace

namespace {

// Which of the first 16 D88 tracks of `image` (those of the 12-track disk
// the tests write, and a few beyond) hold a record.
std::vector<int> tracksWithRecords(D88Image& image) {
  std::vector<int> tracks;
  if (!image.selectDisk(0)) return tracks;
  static D88Image::SectorInfo records[64];
  for (int track = 0; track < 16; ++track) {
    if (image.listSectorHeaders(track, records, 64).sectors > 0) tracks.push_back(track);
  }
  return tracks;
}

void removeTrackFiles(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) std::filesystem::remove(entry.path());
}

// A set opened for a cut reads the files of the tracks the cut reads and
// of the track that tells the places (cylinder 2, side 0: D88 track 4),
// each when first asked, and no other: with every file gone after the
// open, those read before are whole and the others read as nothing.
TEST(KryoFluxStreamSet, ACutReadsTheFilesOfTheTracksItReadsAndNoOther) {
  const fixture::DiskBuilder disk = fixture::toolDisk(12);
  fixture::ScratchDir dir;
  fixture::writeStreamSet(dir.path(), fixture::streamSetImage(disk, {}));
  D88Image image;
  ImageRecognition recognition;
  // Track 7 (cylinder 3, side 1) is decoded as the image opens, track 9 when
  // first read.
  ASSERT_TRUE(openImage(image, dir.path().c_str(), &recognition, TrackDecoding::kWhenAsked, {}, {7}));
  EXPECT_EQ(recognition.kind, ImageRecognition::Kind::kDecoded);
  EXPECT_EQ(recognition.format, "KryoFlux stream set");
  ASSERT_TRUE(image.selectDisk(0));
  static D88Image::SectorInfo records[64];
  EXPECT_GT(image.listSectorHeaders(9, records, 64).sectors, 0);
  removeTrackFiles(dir.path());
  EXPECT_EQ(tracksWithRecords(image), (std::vector<int>{4, 7, 9}));
}

// A file changed between the listing and the first read of its track is
// read as it is then: gone or broken, its track reads as nothing, the
// others as they are; once read, a file changed again is not read again.
TEST(KryoFluxStreamSet, AFileChangedAfterTheListingIsReadAsItIsWhenItsTrackIsAsked) {
  const fixture::DiskBuilder disk = fixture::toolDisk(12);
  std::vector<int> all(12);
  for (int t = 0; t < 12; ++t) all[static_cast<std::size_t>(t)] = t;
  std::vector<int> withoutTrack7 = all;
  withoutTrack7.erase(withoutTrack7.begin() + 7);
  struct Case {
    const char* what;
    std::function<void(const std::string& directory)> change;
    std::vector<int> tracks;  // with records when each is read after the change
  } cases[] = {
      {"removed", [](const std::string& d) { std::filesystem::remove(d + "/track03.1.raw"); }, withoutTrack7},
      {"no stream any more", [](const std::string& d) { fixture::writeFile(d + "/track03.1.raw", Bytes(100, 0xFF)); },
       withoutTrack7},
      {"a directory now",
       [](const std::string& d) {
         std::filesystem::remove(d + "/track03.1.raw");
         std::filesystem::create_directory(d + "/track03.1.raw");
       },
       withoutTrack7},
#if !defined(_WIN32)
      // Never opened: it would wait for a writer that may never come.
      {"a FIFO now",
       [](const std::string& d) {
         std::filesystem::remove(d + "/track03.1.raw");
         ASSERT_EQ(mkfifo((d + "/track03.1.raw").c_str(), 0600), 0);
       },
       withoutTrack7},
#endif
      // Its records are cylinder 0's, which a reader asking for cylinder 3
      // does not find.
      {"another track's stream now",
       [](const std::string& d) {
         // Removed first: MinGW's copy_file refuses to overwrite, whatever it is told.
         std::filesystem::remove(d + "/track03.1.raw");
         std::filesystem::copy_file(d + "/track00.0.raw", d + "/track03.1.raw");
       },
       all},
      // Read as the image opened: the change comes too late.
      {"the file of the track that told the places, broken",
       [](const std::string& d) { fixture::writeFile(d + "/track02.0.raw", Bytes(100, 0xFF)); }, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchDir dir;
    fixture::writeStreamSet(dir.path(), fixture::streamSetImage(disk, {}));
    D88Image image;
    ASSERT_TRUE(openImage(image, dir.path().c_str(), nullptr, TrackDecoding::kWhenAsked));
    c.change(dir.path());
    EXPECT_EQ(tracksWithRecords(image), c.tracks);
  }
}

// The set decoded whole keeps what it read of each file for reading a
// track again with other settings of the loop: the files are not read
// again, and a file changed since changes nothing.
TEST(KryoFluxStreamSet, ATrackIsReadAgainFromTheBytesFirstRead) {
  const fixture::DiskBuilder disk = fixture::toolDisk(12);
  fixture::ScratchDir dir;
  fixture::writeStreamSet(dir.path(), fixture::streamSetImage(disk, {}));
  D88Image image;
  ImageRecognition recognition;
  ASSERT_TRUE(openImage(image, dir.path().c_str(), &recognition, TrackDecoding::kEvery));
  ASSERT_NE(recognition.flux, nullptr);
  // The writer writes 40 cylinders, those past the disk's unformatted.
  ASSERT_EQ(recognition.flux->listing.tracks.size(), 80u);
  removeTrackFiles(dir.path());
  for (const ListedTrack& listed : recognition.flux->listing.tracks) {
    SCOPED_TRACE(std::to_string(listed.cylinder) + "/" + std::to_string(listed.head));
    FluxPllSettings other;
    other.cellOffsetPermille = 10;
    const DecodedTrack track = listed.decodeWith(other);
    EXPECT_EQ(track.cylinder, listed.cylinder);
    const auto written = disk.tracks().find(2 * listed.cylinder + listed.head);
    EXPECT_EQ(track.sectors.size(), written == disk.tracks().end() ? 0 : written->second.size());
  }
}

}  // namespace
