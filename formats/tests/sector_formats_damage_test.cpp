// The cutter on IMD and DMK files that are damaged, double-stepped or of
// another media: each cuts exactly as the D88 of what the file still
// holds, at the disk's own cylinders.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <stdexcept>

#include "d88_builder.h"
#include "image_writers.h"
#include "open_image.h"
#include "program_run.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// What the cutter leaves when it cuts `image` in a fresh directory.
using Cut = fixture::RunAndFiles;
Cut cutImage(const Bytes& image) {
  return fixture::runOnImages(VORINDAL_CUT_PATH, "vorindal-cut", {{"disk.img", image}});
}

void expectSameCut(const Bytes& image, const Bytes& d88) {
  const Cut want = cutImage(d88);
  const Cut got = cutImage(image);
  EXPECT_EQ(got.run.out, want.run.out);
  EXPECT_EQ(got.run.err, want.run.err);
  EXPECT_EQ(got.run.status, want.run.status);
  EXPECT_EQ(got.files, want.files);
}

// What the door makes of `image`: it must decode it.
ImageRecognition recognised(const Bytes& image) {
  D88Image reader;
  ImageRecognition recognition;
  if (!reader.openMemory(image) || !recogniseOpenImage(reader, &recognition, kImageFormats, std::size(kImageFormats))) {
    throw std::runtime_error("the door cannot open the image");
  }
  if (recognition.kind != ImageRecognition::Kind::kDecoded) {
    throw std::runtime_error("the door does not decode the image: " + recognition.problem);
  }
  return recognition;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16)) |
         (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// Where each record of an IMD file the fixture wrote begins, in the file's
// order: its track index and its place in the track. Walked by the format's
// documentation, not by the reader.
struct ImdRecord {
  std::size_t at;  // the track header for the first record of a track, else the type byte
  int track;
  int index;
};

std::vector<ImdRecord> imdRecords(const Bytes& imd) {
  std::vector<ImdRecord> records;
  std::size_t at = 0;
  while (imd.at(at) != 0x1A) ++at;
  ++at;
  while (at < imd.size()) {
    const std::size_t trackAt = at;
    const int cylinder = imd.at(at + 1), flags = imd.at(at + 2), count = imd.at(at + 3), size = imd.at(at + 4);
    if (size == 0xFF) throw std::invalid_argument("the walk knows no size tables");
    at += 5 + count * (1 + ((flags & 0x80) != 0) + ((flags & 0x40) != 0));
    for (int i = 0; i < count; ++i) {
      records.push_back({i == 0 ? trackAt : at, 2 * cylinder + (flags & 1), i});
      const int type = imd.at(at);
      at += 1 + (type == 0 ? 0 : type % 2 == 0 ? 1 : std::size_t{128} << size);
    }
  }
  return records;
}

// Where record `index` of track `track` begins in a D88 the builder built.
std::size_t d88RecordAt(const Bytes& d88, int track, int index) {
  std::size_t at = le32(d88, 0x20 + 4 * static_cast<std::size_t>(track));
  for (int i = 0; i < index; ++i) at += 16 + (d88.at(at + 14) | (d88.at(at + 15) << 8));
  return at;
}

TEST(SectorFormatsDamage, ATruncatedImdCutsAsTheD88TruncatedAtTheSameRecord) {
  const DiskBuilder disk = fixture::toolDisk();
  const Bytes imd = fixture::writeImd(disk);
  const Bytes d88 = disk.build();
  const std::vector<ImdRecord> records = imdRecords(imd);
  for (const std::size_t length :
       {imd.size() - 1, imd.size() * 30 / 100, imd.size() * 90 / 100, imd.size() * 99 / 100}) {
    SCOPED_TRACE(length);
    // The record the cut falls in is lost, and all after it.
    std::size_t lost = 0;
    while (lost + 1 < records.size() && records[lost + 1].at <= length) ++lost;
    Bytes cutImd(imd.begin(), imd.begin() + static_cast<std::ptrdiff_t>(length));
    Bytes cutD88(d88.begin(),
                 d88.begin() + static_cast<std::ptrdiff_t>(d88RecordAt(d88, records[lost].track, records[lost].index)));
    expectSameCut(cutImd, cutD88);
    const ImageRecognition recognition = recognised(cutImd);
    ASSERT_FALSE(recognition.disk->notes.empty());
    EXPECT_EQ(recognition.disk->notes.back().rfind("read only up to the damage: track ", 0), 0u)
        << recognition.disk->notes.back();
  }
  // Zeros after the last track: empty tracks, then a header cut short.
  Bytes padded = imd;
  padded.resize(imd.size() + 7, 0);
  expectSameCut(padded, d88);
  EXPECT_EQ(recognised(padded).disk->notes.back(),
            "read only up to the damage: track header at offset " + std::to_string(imd.size() + 5) + " is cut short");
}

TEST(SectorFormatsDamage, ATruncatedOrPaddedDmkCutsAsTheD88OfWhatItHolds) {
  const DiskBuilder disk = fixture::toolDisk();
  const Bytes dmk = fixture::writeDmk(disk);
  const std::size_t trackLength = dmk[2] | (dmk[3] << 8);
  struct Row {
    const char* what;
    std::size_t length;
    int wholeTracks;  // the tracks kept whole; the one after it is lost
    std::string note;
  };
  const Row rows[] = {
      {"one byte short", dmk.size() - 1, 79,
       "track 39/1 at offset " + std::to_string(16 + 79 * trackLength) + ": the file ends inside it"},
      {"cut inside track 34", 16 + 34 * trackLength + 200, 34,
       "track 17/0 at offset " + std::to_string(16 + 34 * trackLength) + ": the file ends inside it"},
      {"cut where track 35 begins", 16 + 35 * trackLength, 35,
       "the file ends before track 17/1 (35 of 80 tracks are there)"},
      {"padded with zeros", dmk.size() + 1000, 80, "the file holds 1000 bytes past its last track"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes changed = dmk;
    changed.resize(row.length, 0);
    DiskBuilder kept = disk;
    for (int track = row.wholeTracks; track < 80; ++track) kept.track(track).clear();
    expectSameCut(changed, kept.build());
    EXPECT_EQ(recognised(changed).disk->notes.back(), "read only up to the damage: " + row.note);
  }
}

// `disk` as read in a drive of twice its tracks: track t at physical
// cylinder 2 * (t / 2).
DiskBuilder doubleStepped(const DiskBuilder& disk) {
  DiskBuilder physical;
  for (const auto& [index, records] : disk.tracks()) {
    for (const auto& record : records) physical.addSector(4 * (index / 2) + index % 2, record);
  }
  return physical;
}

TEST(SectorFormatsDamage, ADoubleSteppedReadComesOutAtItsOwnCylinders) {
  // A 360K-like disk of 42 cylinders read in an 80-track drive: 84
  // physical cylinders, every odd one an empty (mode 0, 500 kbit/s) track.
  DiskBuilder disk = fixture::toolDisk();
  for (int track : {80, 81, 82, 83}) {
    disk.addSector(track, fixture::sectorRecord(track / 2, track % 2, 1, 1, fixture::sectorPattern(track, 1, 256)));
  }
  Bytes imd = fixture::writeImd(doubleStepped(disk));
  for (int cylinder = 1; cylinder < 84; cylinder += 2) {
    for (int head = 0; head < 2; ++head)
      imd.insert(imd.end(), {0, static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head), 0, 0});
  }
  const Bytes dmk = fixture::writeDmk(doubleStepped(fixture::toolDisk()));
  struct Row {
    const char* what;
    Bytes image;
    Bytes d88;
    std::string format;
  };
  const Row rows[] = {
      {"IMD, 84 cylinders", imd, disk.build(), "IMD 1.18, double step"},
      {"DMK, 80 cylinders", dmk, fixture::toolDisk().build(), "DMK, 79 tracks, 2 sides, double step"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    expectSameCut(row.image, row.d88);
    const ImageRecognition recognition = recognised(row.image);
    EXPECT_EQ(recognition.format, row.format);
    EXPECT_EQ(recognition.disk->mediaType, 0x00);
    EXPECT_TRUE(recognition.disk->notes.empty() || recognition.disk->notes.back().rfind("comment", 0) == 0);
  }
}

// The 2D disk of 40 cylinders stretched to 80 (track t also at t + 80).
DiskBuilder eightyCylinders() {
  DiskBuilder disk = fixture::toolDisk(4);
  for (int track = 80; track < 160; track += 7) {
    disk.addSector(track, fixture::sectorRecord(track / 2, track % 2, 1, 1, fixture::sectorPattern(track, 1, 256)));
  }
  return disk;
}

TEST(SectorFormatsDamage, TheMediaByteFollowsTheTracksRateAndCylinders) {
  DiskBuilder highDensity = fixture::toolDisk(4);
  highDensity.mediaType(0x20);
  Bytes emptyFastTrack = fixture::writeImd(fixture::toolDisk(4));
  emptyFastTrack.insert(emptyFastTrack.end(), {0, 30, 0, 0, 0});
  Bytes edsk = fixture::writeCpcDsk(fixture::toolDisk(4), true);
  for (std::size_t at = 0x100; at + 12 <= edsk.size(); ++at) {
    if (std::equal(edsk.begin() + static_cast<std::ptrdiff_t>(at), edsk.begin() + static_cast<std::ptrdiff_t>(at + 12),
                   "Track-Info\r\n")) {
      edsk[at + 0x12] = 2;  // high density
    }
  }
  struct Row {
    const char* what;
    Bytes image;
    std::uint8_t media;
  };
  const Row rows[] = {
      {"IMD, 40 cylinders at 250 kbit/s", fixture::writeImd(fixture::toolDisk(4)), 0x00},
      {"IMD, an empty mode 0 track beside 250 kbit/s ones", emptyFastTrack, 0x00},
      {"IMD, 80 cylinders at 250 kbit/s", fixture::writeImd(eightyCylinders()), 0x10},
      {"IMD, 500 kbit/s", fixture::writeImd(highDensity), 0x20},
      {"DMK, 40 cylinders", fixture::writeDmk(fixture::toolDisk(4)), 0x00},
      {"DMK, 80 cylinders", fixture::writeDmk(eightyCylinders()), 0x10},
      {"DMK, 2HD tracks", fixture::writeDmk(highDensity), 0x20},
      {"extended CPC DSK, high density", edsk, 0x20},
      {"raw 2D", fixture::writeRaw2d(fixture::twoDDisk()), 0x00},
  };
  for (const auto& row : rows) {
    const ImageRecognition recognition = recognised(row.image);
    EXPECT_EQ(int{recognition.disk->mediaType}, int{row.media}) << row.what;
  }
}

// A boot sector whose data field the track's end cuts after `kept` bytes:
// the cutter reads what there is, and 17 bytes hold the whole signature.
TEST(SectorFormatsDamage, ABootSectorCutByTheTracksEnd) {
  DiskBuilder disk = fixture::toolDisk();
  disk.track(0).resize(1);
  const Bytes dmk = fixture::writeDmk(disk);
  const std::size_t trackLength = dmk[2] | (dmk[3] << 8);
  const std::size_t id = dmk[16] | ((dmk[17] & 0x3F) << 8);
  const std::size_t sync = id - 15;  // 12 zeros and 3 A1 before the ID mark
  std::size_t mark = id + 7;
  while (dmk.at(16 + mark) != 0xFB) ++mark;
  for (const std::size_t kept : {17, 16, 255}) {
    SCOPED_TRACE(kept);
    // The ID and data field moved so that the track ends `kept` bytes into
    // the data.
    Bytes image = dmk;
    const std::size_t moved = trackLength - kept - 1 - (mark - sync);
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(16 + sync),
              image.begin() + static_cast<std::ptrdiff_t>(16 + trackLength), 0x4E);
    std::copy(dmk.begin() + static_cast<std::ptrdiff_t>(16 + sync),
              dmk.begin() + static_cast<std::ptrdiff_t>(16 + mark + 1 + kept),
              image.begin() + static_cast<std::ptrdiff_t>(16 + moved));
    const std::size_t pointer = 0x8000 | (moved + 15);
    image[16] = static_cast<std::uint8_t>(pointer);
    image[17] = static_cast<std::uint8_t>(pointer >> 8);
    DiskBuilder want = disk;
    want.sector(0, 1).data.resize(kept);
    want.sector(0, 1).status = 0xB0;
    expectSameCut(image, want.build());
    EXPECT_EQ(cutImage(image).run.out.empty(), kept < 17);
  }
}

}  // namespace
