// Several reads of one disk, cut end to end: each set of reads cuts what
// the D88 of the whole disk cuts, or fails as a person rescuing the disk
// would want it to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cutting_plan.h"
#include "d88_layout.h"
#include "d88_builder.h"
#include "disk_reads.h"
#include "flux_damage.h"
#include "image_writers.h"
#include "json_value.h"
#include "open_image.h"
#include "kryoflux_writer.h"
#include "mfm_track_writer.h"
#include "program_run.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::TrackCells;

using Cut = fixture::RunAndFiles;

// The cutter on `images`, written as read1.img, read2.img ... and named in
// that order; the files it leaves, the reads taken out.
Cut cutReads(const std::vector<Bytes>& images) {
  std::vector<std::pair<std::string, Bytes>> named;
  for (std::size_t k = 0; k < images.size(); ++k) named.push_back({"read" + std::to_string(k + 1) + ".img", images[k]});
  return fixture::runOnImages(VORINDAL_CUT_PATH, "vorindal-cut", named);
}

void expectSameCut(const Cut& got, const Cut& want) {
  EXPECT_EQ(got.run.out, want.run.out);
  EXPECT_EQ(got.run.err, want.run.err);
  EXPECT_EQ(got.run.status, want.run.status);
  EXPECT_EQ(got.files.size(), want.files.size());
  for (const auto& [name, bytes] : want.files) {
    auto found = got.files.find(name);
    ASSERT_NE(found, got.files.end()) << name;
    EXPECT_TRUE(found->second == bytes) << name << " differs";
  }
}

// One bit of a sector's data read wrong: (cylinder, head, r, byte, bit).
struct Flip {
  int cylinder, head, r;
  std::size_t byte;
  int bit;
};

// What alters each revolution of a flux read: `perRevolution[i]` flipped
// in revolution i.
std::function<void(int, TrackCells&)> flipsByRevolution(const std::vector<std::vector<Flip>>& perRevolution) {
  return [perRevolution](int revolution, TrackCells& track) {
    if (static_cast<std::size_t>(revolution) >= perRevolution.size()) return;
    for (const Flip& f : perRevolution[static_cast<std::size_t>(revolution)]) {
      if (f.cylinder == track.cylinder && f.head == track.head) fixture::flipDataBit(track, f.r, f.byte, f.bit);
    }
  };
}

// An SCP read of the sample with `flips` made in every revolution, and
// `perRevolution[i]` more in revolution i.
Bytes scpRead(const std::vector<Flip>& flips, const std::vector<std::vector<Flip>>& perRevolution = {},
              int revolutions = 2, std::vector<fixture::FluxSpoil> spoils = {}) {
  std::vector<TrackCells> tracks = fixture::encodeDisk(fixture::toolDisk(), 40);
  for (const Flip& f : flips) fixture::flipDataBit(tracks, f.cylinder, f.head, f.r, f.byte, f.bit);
  fixture::FluxOptions flux = fixture::unsteadyDrive(revolutions);
  flux.spoils = std::move(spoils);
  flux.alter = flipsByRevolution(perRevolution);
  return fixture::writeScp(tracks, flux);
}

// A DMK read of the sample whose sector 17/0/4 read wrong in these bits
// ({byte, mask}), its stored CRC still the disk's: the bytes are changed in
// the file, found there by their pattern.
Bytes dmkRead(const std::vector<std::pair<std::size_t, std::uint8_t>>& flips) {
  const DiskBuilder disk = fixture::toolDisk();
  Bytes file = fixture::writeDmk(disk);
  const Bytes& data = disk.tracks().at(34).at(3).data;
  const auto at = std::search(file.begin(), file.end(), data.begin(), data.end());
  if (at == file.end()) throw std::runtime_error("the DMK file does not hold the sector's bytes as they are");
  for (const auto& [byte, mask] : flips) at[static_cast<std::ptrdiff_t>(byte)] ^= mask;
  return file;
}

const Cut& wholeDiskCut() {
  static const Cut cut = cutReads({fixture::toolDisk().build()});
  return cut;
}

// OPMDRV's first sector lies at cylinder 17 head 0; INIT's at 1/0; the
// music at 11 to 13.
TEST(DiskReads, ReadsThatTogetherHoldEverySectorCutAsTheWholeDisk) {
  // Each read alone is damaged: only together, or rebuilt, are they whole.
  struct Case {
    const char* what;
    std::function<std::vector<Bytes>()> reads;
    bool eachDamaged = true;
  } cases[] = {
      {"three SCP reads, each with other sectors spoiled in every revolution",
       [] {
         return std::vector<Bytes>{
             scpRead({}, {}, 5, {{17, 0, 4, {0, 1, 2, 3, 4}}, {12, 1, 2, {0, 1, 2, 3, 4}}}),
             scpRead({}, {}, 5, {{17, 0, 1, {0, 1, 2, 3, 4}}, {11, 1, 3, {0, 1, 2, 3, 4}}}),
             scpRead({}, {}, 5, {{17, 0, 5, {0, 1, 2, 3, 4}}, {12, 1, 3, {0, 1, 2, 3, 4}}}),
         };
       }},
      {"an SCP read and a D88 of it, in either order",
       [] {
         DiskBuilder marked = fixture::toolDisk();
         marked.sector(34, 4).status = 0xB0;
         return std::vector<Bytes>{marked.build(), scpRead({}, {}, 2, {{12, 1, 2, {0, 1}}})};
       }},
      {"a sector spoiled in every read, in other bytes each time: the majority",
       [] {
         return std::vector<Bytes>{scpRead({{17, 0, 4, 10, 7}}), scpRead({{17, 0, 4, 200, 3}}),
                                   scpRead({{17, 0, 4, 700, 0}, {17, 0, 4, 701, 5}})};
       }},
      {"a weak sector, its copies differing in three bits: recombined",
       [] {
         return std::vector<Bytes>{scpRead({{17, 0, 4, 10, 7}, {17, 0, 4, 11, 2}}), scpRead({{17, 0, 4, 500, 4}})};
       }},
      {"one SCP read spoiled differently in each revolution: the majority",
       [] {
         return std::vector<Bytes>{scpRead({}, {{{17, 0, 4, 3, 1}}, {{17, 0, 4, 90, 6}}, {{17, 0, 4, 1000, 0}}}, 3)};
       }},
      {"three DMK reads, the sector spoiled in other bytes in each: the majority",
       [] {
         return std::vector<Bytes>{dmkRead({{10, 0x01}}), dmkRead({{400, 0x80}}), dmkRead({{1000, 0x10}})};
       }},
      {"a DMK read and an SCP read of a weak sector: recombined",
       [] {
         return std::vector<Bytes>{dmkRead({{10, 0x01}, {11, 0x04}}), scpRead({{17, 0, 4, 500, 4}})};
       }},
      {"two reads of the same file",
       [] {
         return std::vector<Bytes>{fixture::toolDisk().build(), fixture::toolDisk().build()};
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Bytes> reads = c.reads();
    expectSameCut(cutReads(reads), wholeDiskCut());
    if (!c.eachDamaged) continue;
    // Each of several reads cut alone keeps a read error: the merge is
    // what mends it.
    for (std::size_t k = 0; k < reads.size() && reads.size() > 1; ++k) {
      EXPECT_EQ(cutReads({reads[k]}).run.status, 2) << "read " << k + 1 << " alone";
    }
  }
}

TEST(DiskReads, ASectorNothingRecoversStaysAReadErrorWithTheMajoritysBytes) {
  // Reads 1 and 2 lost the same 16 bytes; read 3 six bits elsewhere: no
  // candidate holds the CRC, and the majority is what reads 1 and 2 hold.
  const std::vector<fixture::FluxSpoil> spoil = {{17, 0, 4, {0, 1}}};
  const Bytes one = scpRead({}, {}, 2, spoil);
  const Bytes two = scpRead({}, {}, 2, spoil);
  std::vector<Flip> six;
  for (int i = 0; i < 6; ++i) six.push_back({17, 0, 4, static_cast<std::size_t>(300 + i), 1});
  const Bytes three = scpRead(six);
  const Cut got = cutReads({one, two, three});
  const Cut alone = cutReads({one});
  expectSameCut(got, alone);
  DiskBuilder marked = fixture::toolDisk();
  marked.sector(34, 4).status = 0xB0;
  const Cut markedCut = cutReads({marked.build()});
  EXPECT_EQ(got.run.err, markedCut.run.err);
  EXPECT_EQ(got.run.status, 2);
  EXPECT_NE(got.files.at("OPMDRV"), markedCut.files.at("OPMDRV"));
}

// ", ": the reads named as given; トラック..のセクタ..が一致しません.
std::string disagreeMessage(const std::string& a, const std::string& b, int track, const char* chrn) {
  return a + ", " + b + ": " + fixture::hexBytes("83 67 83 89 83 62 83 4e") + std::to_string(track) +
         fixture::hexBytes("82 cc 83 5a 83 4e 83 5e") + chrn +
         fixture::hexBytes("82 aa 88 ea 92 76 82 b5 82 dc 82 b9 82 f1") + ".\n";
}

TEST(DiskReads, ReadsOfDifferentDisksAreRefused) {
  DiskBuilder other = fixture::toolDisk();
  other.sector(35, 2).data[100] ^= 0x40;
  DiskBuilder unsigned_ = fixture::toolDisk(80, false);
  // Its boot sector read with an error: its bytes are not compared, and
  // only the merged disk says whether the disk is this one.
  DiskBuilder markedBoot = fixture::toolDisk();
  markedBoot.sector(0, 1).status = 0xB0;
  DiskBuilder otherUnsigned = fixture::toolDisk(80, false);
  otherUnsigned.sector(35, 2).data[100] ^= 0x40;
  // A disk that shares no sector with the sample: other IDs throughout.
  DiskBuilder apart;
  apart.addSector(0, fixture::sectorRecord(0, 0, 1, 1, fixture::toolDisk().sector(0, 1).data));
  apart.sector(0, 1).status = 0xB0;
  apart.addSector(3, fixture::sectorRecord(1, 1, 9, 1, Bytes(256, 7)));
  const std::string shareNothing =
      fixture::hexBytes("8b a4 82 c9 93 c7 82 df 82 bd 83 5a 83 4e 83 5e 82 aa 82 a0 82 e8 82 dc 82 b9 82 f1") + ".\n";
  struct Case {
    const char* what;
    std::vector<Bytes> reads;
    std::string err;  // with READ1 ... for the paths
    int status;
  } cases[] = {
      {"a sector that differs", {fixture::toolDisk().build(), other.build()}, "1,2 35 17/1/2/3", 1},
      {"the third read differs from the first",
       {fixture::toolDisk().build(), fixture::toolDisk().build(), other.build()},
       "1,3 35 17/1/2/3",
       1},
      {"only some carry the signature", {fixture::toolDisk().build(), unsigned_.build()}, "1,2 0 0/0/1/1", 1},
      {"a boot sector marked unreadable beside a disk without the signature that shares every other sector: "
       "merged, and the merged disk is not this one",
       {markedBoot.build(), unsigned_.build()},
       "",
       0},
      {"no clean sector in common", {fixture::toolDisk().build(), apart.build()}, "share 1,2", 1},
      {"none carries the signature: not the disk", {unsigned_.build(), otherUnsigned.build()}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fixture::ScratchDir inputs;
    std::vector<std::string> arguments = {"vorindal-cut"};
    for (std::size_t k = 0; k < c.reads.size(); ++k) {
      arguments.push_back(inputs.file("read" + std::to_string(k + 1) + ".img"));
      fixture::writeFile(arguments.back(), c.reads[k]);
    }
    std::string err;
    if (c.err.rfind("share ", 0) == 0) {
      err = arguments[1] + ", " + arguments[2] + ": " + shareNothing;
    } else if (!c.err.empty()) {
      const std::size_t a = static_cast<std::size_t>(c.err[0] - '0'), b = static_cast<std::size_t>(c.err[2] - '0');
      const std::size_t space = c.err.find(' ', 4);
      err = disagreeMessage(arguments[a], arguments[b], std::stoi(c.err.substr(4, space - 4)),
                            c.err.substr(space + 1).c_str());
    }
    const fixture::ScratchDir out;
    const fixture::RunResult run = fixture::runProgram(VORINDAL_CUT_PATH, arguments, out.path());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(out.files().empty());
  }
}

// No output is written over any read, not only the first.
TEST(DiskReads, NoOutputIsWrittenOverALaterRead) {
  const fixture::ScratchDir dir;
  const Bytes image = fixture::toolDisk().build();
  fixture::writeFile(dir.file("first.d88"), image);
  fixture::writeFile(dir.file("MUS03"), image);
  const fixture::RunResult run =
      fixture::runProgram(VORINDAL_CUT_PATH, {"vorindal-cut", "first.d88", "MUS03"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("MUS03: "), std::string::npos) << run.err;
  EXPECT_TRUE(fixture::readFile(dir.file("MUS03")) == image);
}

// The cutter on a stream set written into a directory of its own.
Cut cutStreamSet(const std::map<std::string, Bytes>& files, std::vector<Bytes> moreReads = {}) {
  const fixture::ScratchDir inputs;
  fixture::writeStreamSet(inputs.path(), files);
  std::vector<std::string> arguments = {"vorindal-cut", inputs.path()};
  for (std::size_t k = 0; k < moreReads.size(); ++k) {
    arguments.push_back(inputs.file("more" + std::to_string(k) + ".img"));
    fixture::writeFile(arguments.back(), moreReads[k]);
  }
  const fixture::ScratchDir out;
  Cut cut;
  cut.run = fixture::runProgram(VORINDAL_CUT_PATH, arguments, out.path());
  cut.files = out.files();
  return cut;
}

TEST(StreamSets, AStreamSetOfTheSampleCutsAsItsD88) {
  struct Case {
    const char* what;
    std::function<void(fixture::StreamSetOptions&)> change;
  } cases[] = {
      {"the clock stated in KFInfo", [](fixture::StreamSetOptions&) {}},
      {"no KFInfo: the usual clock", [](fixture::StreamSetOptions& o) { o.clockStated = false; }},
      {"another clock stated", [](fixture::StreamSetOptions& o) { o.sampleClockHz = 48054857.142857; }},
      {"one revolution, a drive 3 % slow",
       [](fixture::StreamSetOptions& o) {
         o.revolutions = 1;
         o.speedOffsetPermille = 30;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::StreamSetOptions options;
    c.change(options);
    expectSameCut(cutStreamSet(fixture::streamSetImage(fixture::toolDisk(), options)), wholeDiskCut());
  }
}

// A track file missing or broken is a track left out: what lay on it is
// missing from the cut, as from a D88 without that track.
TEST(StreamSets, AMissingOrBrokenTrackFileIsATrackLeftOut) {
  const std::map<std::string, Bytes> whole = fixture::streamSetImage(fixture::toolDisk(), {});
  DiskBuilder without = fixture::toolDisk();
  without.track(35).clear();
  const Cut want = cutReads({without.build()});
  struct Case {
    const char* what;
    std::function<void(std::map<std::string, Bytes>&)> change;
  } cases[] = {
      {"missing", [](std::map<std::string, Bytes>& files) { files.erase("track17.1.raw"); }},
      {"cut short inside a block",
       [](std::map<std::string, Bytes>& files) {
         Bytes& file = files.at("track17.1.raw");
         file.resize(file.size() / 2);
         // The last byte a Flux3 opener with nothing after it.
         file.push_back(0x0C);
       }},
      {"an OOB block past the end",
       [](std::map<std::string, Bytes>& files) {
         files.at("track17.1.raw").insert(files.at("track17.1.raw").begin(), {0x0D, 0x02, 0xFF, 0xFF});
       }},
      {"no index at all",
       [](std::map<std::string, Bytes>& files) {
         files.at("track17.1.raw") = Bytes{0x20, 0x30, 0x0D, 0x0D, 0x0D, 0x0D};
       }},
      {"a stream end with an error",
       [](std::map<std::string, Bytes>& files) {
         Bytes& file = files.at("track17.1.raw");
         file.erase(file.end() - 4, file.end());  // EOF
         file.insert(file.end(), {0x0D, 0x03, 0x08, 0x00, 0, 0, 0, 0, 2, 0, 0, 0, 0x0D, 0x0D, 0x0D, 0x0D});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, Bytes> files = whole;
    c.change(files);
    expectSameCut(cutStreamSet(files), want);
  }
}

TEST(StreamSets, AStreamSetIsAReadBesideOthers) {
  // The set lacks OPMDRV's track; an SCP read holds it.
  std::map<std::string, Bytes> files = fixture::streamSetImage(fixture::toolDisk(), {});
  files.erase("track17.0.raw");
  expectSameCut(cutStreamSet(files, {scpRead({}, {}, 2, {{12, 1, 2, {0, 1}}})}), wholeDiskCut());
}

// Runs `program` on `arguments`, "@1" ... standing for the reads, written
// into a directory of their own as r1.d88 ...; returns the run and the files
// left in the working directory.
struct ProgramRun {
  fixture::RunResult run;
  std::map<std::string, Bytes> files;
};
ProgramRun runOnReads(const std::string& program, const std::vector<Bytes>& reads, std::vector<std::string> arguments) {
  const fixture::ScratchDir dir;
  for (std::size_t k = 0; k < reads.size(); ++k)
    fixture::writeFile(dir.file("r" + std::to_string(k + 1) + ".d88"), reads[k]);
  for (std::string& word : arguments) {
    if (word.size() == 2 && word[0] == '@') word = "r" + std::string(1, word[1]) + ".d88";
  }
  ProgramRun result;
  result.run = fixture::runProgram(program, arguments, dir.path());
  result.files = dir.files();
  for (std::size_t k = 0; k < reads.size(); ++k) result.files.erase("r" + std::to_string(k + 1) + ".d88");
  return result;
}

// The compact sample read twice by a drive that recorded a read error on a
// different sector each time (the bytes of the bad sector spoiled).
std::vector<Bytes> twoMarkedReads() {
  DiskBuilder one = fixture::compactToolDisk(), two = fixture::compactToolDisk();
  one.sector(34, 4).status = 0xB0;
  one.sector(34, 4).data[5] ^= 0xFF;
  two.sector(35, 1).status = 0xB0;
  two.sector(35, 1).data[9] ^= 0xFF;
  return {one.build(), two.build()};
}

TEST(ReadsInEveryProgram, D88convertWritesTheDiskTheReadsMakeTogether) {
  const ProgramRun got = runOnReads(VORINDAL_D88CONVERT_PATH, twoMarkedReads(), {"d88convert", "@1", "@2", "out.d88"});
  EXPECT_EQ(got.run.status, 0);
  EXPECT_EQ(got.run.out, "");
  EXPECT_EQ(got.run.err, "");
  ASSERT_EQ(got.files.count("out.d88"), 1u);
  EXPECT_TRUE(got.files.at("out.d88") == fixture::compactToolDisk().build());

  DiskBuilder other = fixture::compactToolDisk();
  other.sector(2, 3).data[0] ^= 1;
  const ProgramRun refused = runOnReads(VORINDAL_D88CONVERT_PATH, {fixture::compactToolDisk().build(), other.build()},
                                        {"d88convert", "@1", "@2", "out.d88"});
  EXPECT_EQ(refused.run.status, 1);
  EXPECT_EQ(refused.run.err,
            "d88convert: r1.d88 and r2.d88 are not reads of one disk: track 2, sector 1/0/3/3 differs\n");
  EXPECT_TRUE(refused.files.empty());
  const ProgramRun overRead =
      runOnReads(VORINDAL_D88CONVERT_PATH, twoMarkedReads(), {"d88convert", "@1", "@2", "r2.d88"});
  EXPECT_EQ(overRead.run.status, 2);
  EXPECT_EQ(overRead.run.err, "d88convert: r2.d88 is the image itself; it is left alone\n");
}

// The compact sample with one more track (10: cylinder 5, head 0) holding
// two records of one ID, 5/0/1/1, with other bytes, and a record between
// them.
DiskBuilder diskWithARepeatedId() {
  DiskBuilder disk = fixture::compactToolDisk();
  disk.addSector(10, fixture::sectorRecord(5, 0, 1, 1, Bytes(256, 0xA1)));
  disk.addSector(10, fixture::sectorRecord(5, 0, 2, 1, Bytes(256, 0xC2)));
  disk.addSector(10, fixture::sectorRecord(5, 0, 1, 1, Bytes(256, 0xB3)));
  return disk;
}

// That disk as a D88 read whose records of track 10 are changed by `change`.
Bytes d88ReadOfRepeatedId(const std::function<void(std::vector<fixture::SectorRecord>&)>& change) {
  DiskBuilder disk = diskWithARepeatedId();
  change(disk.track(10));
  return disk.build();
}

// A record a drive read with a data CRC error, its bytes spoiled.
void spoil(fixture::SectorRecord& record) {
  record.status = 0xB0;
  record.data[7] ^= 0x5A;
}

// That disk read as SCP, `perRevolution[i]` flipped in revolution i.
Bytes scpReadOfRepeatedId(const std::vector<std::vector<Flip>>& perRevolution = {}) {
  std::vector<TrackCells> tracks = fixture::encodeDisk(diskWithARepeatedId(), 40);
  fixture::FluxOptions flux =
      fixture::unsteadyDrive(static_cast<int>(std::max<std::size_t>(perRevolution.size(), 2)));
  flux.alter = flipsByRevolution(perRevolution);
  return fixture::writeScp(tracks, flux);
}

TEST(DiskReads, TwoRecordsOfOneIdAreNeverTakenForEachOther) {
  // Track 10's records: 0 and 2 are the ID's first and second.
  struct Case {
    const char* what;
    std::function<std::vector<Bytes>()> reads;
    // What d88convert writes of them: the disk, or what one of the reads holds.
    std::function<Bytes()> expected;
  } cases[] = {
      {"a D88 read whose second record of the ID is bad, and an SCP read",
       [&] {
         return std::vector<Bytes>{d88ReadOfRepeatedId([](auto& records) { spoil(records.at(2)); }),
                                   scpReadOfRepeatedId()};
       },
       [] { return diskWithARepeatedId().build(); }},
      {"a D88 read whose first record of the ID is bad, and an SCP read",
       [&] {
         return std::vector<Bytes>{d88ReadOfRepeatedId([](auto& records) { spoil(records.at(0)); }),
                                   scpReadOfRepeatedId()};
       },
       [] { return diskWithARepeatedId().build(); }},
      {"two D88 reads, each with the other record of the ID bad",
       [&] {
         return std::vector<Bytes>{d88ReadOfRepeatedId([](auto& records) { spoil(records.at(0)); }),
                                   d88ReadOfRepeatedId([](auto& records) { spoil(records.at(2)); })};
       },
       [] { return diskWithARepeatedId().build(); }},
      {"a D88 read holding the ID once, bad, and a whole read: which record it is cannot be told, so it lends "
       "nothing",
       [&] {
         return std::vector<Bytes>{d88ReadOfRepeatedId([&](auto& records) {
                                     spoil(records.at(2));
                                     records.erase(records.begin());
                                   }),
                                   diskWithARepeatedId().build()};
       },
       [] { return diskWithARepeatedId().build(); }},
      {"a D88 read holding only the second record of the ID, clean, and a whole read: no disagreement",
       [] {
         return std::vector<Bytes>{d88ReadOfRepeatedId([](auto& records) { records.erase(records.begin()); }),
                                   diskWithARepeatedId().build()};
       },
       [] { return diskWithARepeatedId().build(); }},
      {"a whole read, then one holding the ID once: the second adds nothing of it",
       [] {
         return std::vector<Bytes>{diskWithARepeatedId().build(), d88ReadOfRepeatedId([](auto& records) {
                                     records.erase(records.begin());
                                     spoil(records.at(1));
                                   })};
       },
       [] { return diskWithARepeatedId().build(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In either order: the order of the reads never decides.
    std::vector<Bytes> reads = c.reads();
    for (int order = 0; order < 2; ++order) {
      SCOPED_TRACE(order == 0 ? "as given" : "the other order");
      const ProgramRun got = runOnReads(VORINDAL_D88CONVERT_PATH, reads, {"d88convert", "@1", "@2", "out.d88"});
      EXPECT_EQ(got.run.status, 0);
      EXPECT_EQ(got.run.err, "");
      ASSERT_EQ(got.files.count("out.d88"), 1u);
      EXPECT_TRUE(got.files.at("out.d88") == c.expected()) << "out.d88 differs";
      std::swap(reads[0], reads[1]);
    }
  }
}

TEST(OneFluxRead, ARebuiltTrackKeepsEachRecordOfARepeatedIdItsOwnBytes) {
  // Sector 5/0/2 read wrong in other bytes each revolution: the track is
  // rebuilt from its revolutions, and must come out as a clean read of it.
  const Bytes clean = scpReadOfRepeatedId();
  const Bytes spoiled = scpReadOfRepeatedId({{{5, 0, 2, 3, 1}}, {{5, 0, 2, 90, 6}}, {{5, 0, 2, 200, 0}}});
  const ProgramRun want = runOnReads(VORINDAL_D88CONVERT_PATH, {clean}, {"d88convert", "@1", "out.d88"});
  const ProgramRun got = runOnReads(VORINDAL_D88CONVERT_PATH, {spoiled}, {"d88convert", "@1", "out.d88"});
  ASSERT_EQ(want.run.status, 0) << want.run.err;
  EXPECT_EQ(got.run.status, 0);
  EXPECT_EQ(got.run.err, want.run.err);
  ASSERT_EQ(got.files.count("out.d88"), 1u);
  EXPECT_TRUE(got.files.at("out.d88") == want.files.at("out.d88")) << "out.d88 differs";
}

TEST(ReadsInEveryProgram, D88infoSaysWhereEverySectorCameFrom) {
  const std::vector<Bytes> reads = twoMarkedReads();
  const ProgramRun text = runOnReads(VORINDAL_D88INFO_PATH, reads, {"d88info", "--reads", "@1", "@2"});
  EXPECT_EQ(text.run.status, 0);
  EXPECT_EQ(text.run.err, "");
  const std::string& out = text.run.out;
  EXPECT_EQ(
      out.rfind("image: \"r1.d88\", \"r2.d88\"\nformat: 2 reads of one disk merged (D88; D88)\nfile size: " +
                    std::to_string(reads[0].size() + reads[1].size()) + " (" + std::to_string(reads[0].size()) + " + " +
                    std::to_string(reads[1].size()) + ")\nD88 layout: " + std::to_string(reads[0].size()) +
                    " bytes\ndisks: 1\nread 1: \"r1.d88\", D88\nread 2: \"r2.d88\", D88\n"
                    "sectors: 35 clean in read 1, 1 from read 2\ndisk 0 ",
                0),
      0u)
      << out;
  // The text tells only the sectors not read cleanly in read 1; nothing was
  // rebuilt, so the odds of a wrong rebuild are not stated.
  EXPECT_NE(out.find("\n  source: track 34 17/0/4/3: read 2 \"r2.d88\", clean\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\n  source: track 35 17/1/1/3: read 1 \"r1.d88\", clean\n"), std::string::npos) << out;
  // Nothing was recovered: nothing is said of odds.
  EXPECT_EQ(out.find("recovery"), std::string::npos) << out;
  EXPECT_EQ(out.find("65,536"), std::string::npos) << out;
  EXPECT_NE(out.find("\nresult: 10 of 10 blocks whole; vorindal-cut would exit with status 0\n"), std::string::npos)
      << out;

  const ProgramRun brief = runOnReads(VORINDAL_D88INFO_PATH, reads, {"d88info", "--reads", "--brief", "@1", "@2"});
  EXPECT_EQ(brief.run.out,
            "r1.d88: 2 reads of one disk merged (D88; D88), 1 disk, sectors: 35 clean in read 1, 1 from read 2, "
            "disk 0 carries the signature, vorindal-cut would exit with status 0\n");

  const ProgramRun json = runOnReads(VORINDAL_D88INFO_PATH, reads, {"d88info", "--reads", "--json", "@1", "@2"});
  const fixture::JsonValue report = fixture::JsonValue::parse(json.run.out);
  EXPECT_EQ(report.at("schema").asInt(), 1);
  EXPECT_EQ(report.at("sources").asString(), "sectors: 35 clean in read 1, 1 from read 2");
  int told = 0;
  for (const fixture::JsonValue& track : report.at("disks").items().at(0).at("tracks").items()) {
    for (const fixture::JsonValue& sector : track.at("sectors").items()) {
      const fixture::JsonValue& source = sector.at("source");
      ++told;
      const bool fromTwo = track.at("index").asInt() == 34 && sector.at("r").asInt() == 4;
      EXPECT_EQ(source.at("read").asInt(), fromTwo ? 2 : 1);
      EXPECT_EQ(source.at("path").asString(), fromTwo ? "r2.d88" : "r1.d88");
      EXPECT_TRUE(source.at("revolution").isNull());
      EXPECT_EQ(source.at("method").asString(), "clean");
      EXPECT_EQ(source.at("candidates").asInt(), 0);
      EXPECT_TRUE(source.at("wrong_pass_odds").isNull());
    }
  }
  EXPECT_EQ(told, 36);
  EXPECT_TRUE(report.at("recovery").isNull());
  // The prediction is the cutter's on the same reads.
  EXPECT_EQ(report.at("check").at("predicted_status").asInt(), 0);
  EXPECT_EQ(runOnReads(VORINDAL_CUT_PATH, reads, {"vorindal-cut", "@1", "@2"}).run.status, 0);
}

// With one image each program behaves as it always has: no source is told
// of a disk nothing was rebuilt on, and a flux sector rebuilt from its
// revolutions is told as such.
TEST(ReadsInEveryProgram, OneImageIsReportedAsBeforeButForWhatItsRevolutionsRebuilt) {
  const fixture::ScratchDir dir;
  fixture::writeFile(dir.file("clean.scp"), scpRead({}));
  fixture::writeFile(dir.file("weak.scp"),
                     scpRead({}, {{{17, 0, 4, 3, 1}}, {{17, 0, 4, 90, 6}}, {{17, 0, 4, 1000, 0}}}, 3));
  const fixture::RunResult clean =
      fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "--json", "clean.scp"}, dir.path());
  EXPECT_EQ(clean.out.find("source"), std::string::npos);
  EXPECT_EQ(clean.out.find("recovery"), std::string::npos);
  const fixture::RunResult weak = fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "weak.scp"}, dir.path());
  EXPECT_NE(weak.out.find("\nsectors: 410 clean in read 1, 1 recovered\nrecovery: a sector is called recovered "),
            std::string::npos)
      << weak.out;
  EXPECT_NE(weak.out.find("\n  source: track 34 17/0/4/3: read 1 \"weak.scp\", majority, 8 candidates, a wrong one "
                          "passes 1 in 8,192\n"),
            std::string::npos)
      << weak.out;
  EXPECT_NE(weak.out.find("vorindal-cut would exit with status 0\n"), std::string::npos);
}

// A record whose ID failed its CRC names no sector for sure: of several
// reads it is matched to nothing and is no sector of the merged disk, in
// whichever read it is, and whatever the order.
TEST(ReadsInEveryProgram, ARecordWithABadIdIsNoSectorOfSeveralReads) {
  DiskBuilder one = fixture::compactToolDisk(), two = fixture::compactToolDisk();
  one.addSector(40, fixture::sectorRecord(20, 0, 1, 1, Bytes(256, 0x11)));
  one.sector(40, 1).status = 0xA0;
  two.addSector(41, fixture::sectorRecord(20, 1, 1, 1, Bytes(256, 0x22)));
  two.sector(41, 1).status = 0xA0;
  for (const auto& reads : {std::vector<Bytes>{one.build(), two.build()}, std::vector<Bytes>{two.build(), one.build()}}) {
    const ProgramRun brief = runOnReads(VORINDAL_D88INFO_PATH, reads, {"d88info", "--reads", "--brief", "@1", "@2"});
    EXPECT_EQ(brief.run.status, 0);
    EXPECT_EQ(brief.run.out,
              "r1.d88: 2 reads of one disk merged (D88; D88), 1 disk, sectors: 36 clean in read 1, "
              "disk 0 carries the signature, vorindal-cut would exit with status 0\n");
  }
}

// A sector no read recovers keeps the best status any copy had: a data CRC
// error, which says the ID and the mark were found, before a missing mark.
TEST(ReadsInEveryProgram, ASectorNoReadRecoversKeepsTheBestStatus) {
  DiskBuilder one = fixture::compactToolDisk(), two = fixture::compactToolDisk();
  one.sector(34, 4).status = 0xE0;
  one.sector(34, 4).data[5] ^= 0xFF;
  two.sector(34, 4).status = 0xB0;
  two.sector(34, 4).data[9] ^= 0xFF;
  const ProgramRun text =
      runOnReads(VORINDAL_D88INFO_PATH, {one.build(), two.build()}, {"d88info", "--reads", "@1", "@2"});
  EXPECT_EQ(text.run.status, 0);
  EXPECT_NE(text.run.out.find(" 17/0/4/3 [data CRC error] "), std::string::npos) << text.run.out;
  EXPECT_NE(text.run.out.find("\n  source: track 34 17/0/4/3: read 1 \"r1.d88\", none, 0 candidates\n"),
            std::string::npos)
      << text.run.out;
}

// A flux read's clean copy is the first revolution's that read cleanly,
// and the report counts revolutions from 1 in every form.
TEST(ReadsInEveryProgram, ASourceNamesTheRevolutionThatReadItCleanly) {
  const fixture::ScratchDir dir;
  // Every revolution loses 17/0/4's bytes: nothing rebuilds it, and its
  // source is the revolution whose copy the disk keeps.
  fixture::writeFile(dir.file("lost.scp"), scpRead({}, {}, 2, {{17, 0, 4, {0, 1}}}));
  const fixture::RunResult lost =
      fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "--reads", "lost.scp"}, dir.path());
  EXPECT_NE(lost.out.find("\n  source: track 34 17/0/4/3: read 1 \"lost.scp\", revolution 1, none, "),
            std::string::npos)
      << lost.out;
  // Revolution 1 reads 17/0/4 wrong, revolution 2 reads it cleanly.
  fixture::writeFile(dir.file("two.scp"), scpRead({}, {{{17, 0, 4, 90, 6}}}, 2));
  const fixture::RunResult text =
      fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "--reads", "two.scp"}, dir.path());
  EXPECT_EQ(text.status, 0);
  // One read is its own format; in the text its revolutions are the
  // track's note, every sector being clean in it.
  EXPECT_NE(text.out.find("\nformat: SCP, 2 revolutions\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("\n  source: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n  note: track 34: R4 from revolution 2\n"), std::string::npos) << text.out;
  const fixture::RunResult json =
      fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "--reads", "--json", "two.scp"}, dir.path());
  EXPECT_EQ(json.status, 0);
  const fixture::JsonValue report = fixture::JsonValue::parse(json.out);
  std::map<std::int64_t, std::int64_t> revolutionByR;
  for (const fixture::JsonValue& track : report.at("disks").items().at(0).at("tracks").items()) {
    if (track.at("index").asInt() != 34) continue;
    for (const fixture::JsonValue& sector : track.at("sectors").items()) {
      EXPECT_EQ(sector.at("source").at("method").asString(), "clean");
      revolutionByR[sector.at("r").asInt()] = sector.at("source").at("revolution").asInt();
    }
  }
  EXPECT_EQ(revolutionByR, (std::map<std::int64_t, std::int64_t>{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 1}}));
}

TEST(StreamSets, D88infoNamesTheSetAndWhatItLeftOut) {
  fixture::StreamSetOptions options;
  options.sampleClockHz = 48054857.142857;  // a clock the format line's bit rate and media follow
  std::map<std::string, Bytes> files = fixture::streamSetImage(fixture::toolDisk(), options);
  files.erase("track03.1.raw");
  files.at("track05.0.raw").resize(3);
  const fixture::ScratchDir dir;
  std::filesystem::create_directory(dir.file("set"));
  fixture::writeStreamSet(dir.file("set"), files);
  const fixture::RunResult brief =
      fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "--brief", "set"}, dir.path());
  EXPECT_EQ(brief.out,
            "set: KryoFlux stream set, 78 files, 3 revolutions, 1 disk, disk 0 carries the signature, vorindal-cut "
            "would exit with status 0\n");
  const fixture::RunResult text = fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "set"}, dir.path());
  EXPECT_NE(text.out.find("\nnote: track03.1.raw is missing: the track is left out\n"), std::string::npos) << text.out;
  EXPECT_NE(
      text.out.find("\nnote: track05.0.raw: the stream is cut short inside a block at byte 0; the track is left out\n"),
      std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\n  media: 0x00 (2D)\n"), std::string::npos) << text.out;
}

// One read with a clean copy of every sector: d88convert writes what the
// door lays out (a D88 its own bytes), d88info tells no source, the cutter
// cuts as the D88 does.
TEST(ReadsInEveryProgram, OneCleanReadIsAsItAlwaysWas) {
  const DiskBuilder disk = fixture::toolDisk();
  struct Case {
    const char* what;
    Bytes image;
  } cases[] = {
      {"D88", disk.build()},
      {"IMD", fixture::writeImd(disk)},
      {"DMK", fixture::writeDmk(disk)},
      {"SCP", scpRead({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fixture::ScratchDir dir;
    fixture::writeFile(dir.file("one.img"), c.image);
    D88Image door;
    ASSERT_TRUE(openImage(door, dir.file("one.img").c_str(), nullptr));
    // A D88 is its own bytes; a decoded disk what the D88 writer makes of it.
    Bytes laidOut(static_cast<std::size_t>(door.fileSize()));
    if (door.disk() != nullptr) {
      std::vector<std::string> notes;
      std::string problem;
      ASSERT_TRUE(layOutAsD88(*door.disk(), kMaxSpoolSize, laidOut, notes, problem));
    } else {
      ASSERT_EQ(door.readBytes(0, laidOut.data(), laidOut.size()), laidOut.size());
    }
    door.open(nullptr);
    const fixture::RunResult convert =
        fixture::runProgram(VORINDAL_D88CONVERT_PATH, {"d88convert", "one.img", "out.d88"}, dir.path());
    EXPECT_EQ(convert.status, 0);
    EXPECT_TRUE(fixture::readFile(dir.file("out.d88")) == laidOut);
    for (const char* form : {"--json", "--brief", "one.img"}) {
      std::vector<std::string> arguments = {"d88info", form};
      if (std::string(form) != "one.img") arguments.push_back("one.img");
      const fixture::RunResult info = fixture::runProgram(VORINDAL_D88INFO_PATH, arguments, dir.path());
      EXPECT_EQ(info.out.find("source"), std::string::npos) << form;
      EXPECT_EQ(info.out.find("sectors: "), std::string::npos) << form;
    }
    expectSameCut(cutReads({c.image}), wholeDiskCut());
  }
}

}  // namespace

namespace {

// The tracks the plan's blocks lie on, with the boot track and cylinder 2's
// first side, which tells that the tracks are at their physical places.
std::set<int> tracksOfACut() {
  std::set<int> tracks = {kBootTrack, 4};
  const int perTrack = kPlanLastSector - kPlanFirstSector + 1;
  const int sectorSize = 128 << kPlanSizeCode;
  for (const PlannedBlock& block : kCuttingPlan) {
    const int sectors = (block.length + sectorSize - 1) / sectorSize;
    const int last = block.track + (block.r - kPlanFirstSector + sectors - 1) / perTrack;
    for (int t = block.track; t <= last; ++t) tracks.insert(t);
  }
  return tracks;
}

// Every block as the cutter reads it: its outcome, then its bytes.
std::vector<std::pair<std::string, Bytes>> blocksRead(D88Image& image) {
  std::uint8_t boot[kBootSectorLength];
  if (selectToolDisk(image, boot) < 0) return {};
  std::vector<std::pair<std::string, Bytes>> seen;
  for (const PlannedBlock& block : kCuttingPlan) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(block.length));
    const BlockOutcome outcome = readBlock(image, block.track, block.c, block.h, block.r, kPlanSizeCode, buffer.data(),
                                           static_cast<int>(buffer.size()));
    seen.push_back({std::string(block.name) + ": kind " + std::to_string(static_cast<int>(outcome.kind)) + " kept " +
                        std::to_string(outcome.kept) + " error " + std::to_string(outcome.readErrorRecorded),
                    buffer});
  }
  return seen;
}

}  // namespace

// One flux read alone, opened as the cutter opens it: only the tracks the
// cut reads are decoded, and a sector no revolution read cleanly is rebuilt
// from its revolutions all the same, so every block reads as it does from
// the read decoded whole.
TEST(OneFluxRead, DecodesOnlyTheTracksTheCutReadsAndStillRebuildsASector) {
  const struct Case {
    const char* what;
    Bytes read;
  } cases[] = {
      {"every revolution clean", scpRead({})},
      {"OPMDRV's 17/0/4 spoiled differently in each revolution",
       scpRead({}, {{{17, 0, 4, 3, 1}}, {{17, 0, 4, 90, 6}}, {{17, 0, 4, 1000, 0}}}, 3)},
  };
  const std::set<int> asked = tracksOfACut();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fixture::ScratchDir dir;
    fixture::writeFile(dir.file("read.scp"), c.read);
    const std::string path = dir.file("read.scp");
    MergedReads lazy = mergeReads({path.c_str()}, false, {}, TrackDecoding::kWhenAsked, {}, toolDiskChoice);
    MergedReads whole = mergeReads({path.c_str()}, false, {}, TrackDecoding::kEvery, {}, toolDiskChoice);
    ASSERT_EQ(lazy.outcome, MergedReads::Outcome::kMerged);
    ASSERT_EQ(whole.outcome, MergedReads::Outcome::kMerged);
    const auto fromWhole = blocksRead(*whole.image);
    ASSERT_EQ(fromWhole.size(), static_cast<std::size_t>(kPlannedBlockCount));
    for (const auto& block : fromWhole) {
      EXPECT_NE(block.first.find(": kind 0 kept "), std::string::npos) << block.first << ": not whole";
    }
    EXPECT_TRUE(blocksRead(*lazy.image) == fromWhole);
    ASSERT_NE(lazy.image->trackSource(), nullptr);
    EXPECT_EQ(lazy.image->trackSource()->tracksDecoded(), static_cast<int>(asked.size()));

    // The cut's tracks decoded together as the read opens: those, no
    // others, before a sector is read, and the same blocks from them.
    MergedReads ahead = mergeReads({path.c_str()}, false, {}, TrackDecoding::kWhenAsked, tracksTheCutReads(), toolDiskChoice);
    ASSERT_EQ(ahead.outcome, MergedReads::Outcome::kMerged);
    ASSERT_NE(ahead.image->trackSource(), nullptr);
    EXPECT_EQ(ahead.image->trackSource()->tracksDecoded(), static_cast<int>(asked.size()));
    EXPECT_TRUE(blocksRead(*ahead.image) == fromWhole);
    EXPECT_EQ(ahead.image->trackSource()->tracksDecoded(), static_cast<int>(asked.size()));
  }
}

namespace {

// Several reads decoded as a cut asks: each read decodes the cut's tracks
// and no others, and the blocks are those of every track decoded whole.
TEST(SeveralFluxReads, DecodeOnlyTheTracksTheCutReads) {
  const std::vector<Bytes> reads = {
      scpRead({}, {}, 3, {{17, 0, 4, {0, 1, 2}}, {12, 1, 2, {0, 1, 2}}}),
      scpRead({}, {}, 3, {{17, 0, 1, {0, 1, 2}}}),
      scpRead({{17, 0, 4, 10, 7}}),
  };
  const fixture::ScratchDir dir;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < reads.size(); ++k) {
    names.push_back(dir.file("read" + std::to_string(k + 1) + ".scp"));
    fixture::writeFile(names.back(), reads[k]);
  }
  std::vector<const char*> paths;
  for (const std::string& name : names) paths.push_back(name.c_str());
  MergedReads asked =
      mergeReads(paths, false, {}, TrackDecoding::kWhenAsked, tracksTheCutReads(), toolDiskChoice);
  MergedReads whole = mergeReads(paths, false, {}, TrackDecoding::kEvery, {}, toolDiskChoice);
  ASSERT_EQ(asked.outcome, MergedReads::Outcome::kMerged);
  ASSERT_EQ(whole.outcome, MergedReads::Outcome::kMerged);
  for (const ReadInfo& read : asked.reads) EXPECT_EQ(read.tracksDecoded, static_cast<int>(tracksOfACut().size()));
  for (const ReadInfo& read : whole.reads) EXPECT_EQ(read.tracksDecoded, -1);
  const auto fromWhole = blocksRead(*whole.image);
  for (const auto& block : fromWhole) {
    EXPECT_NE(block.first.find(": kind 0 kept "), std::string::npos) << block.first << ": not whole";
  }
  EXPECT_TRUE(blocksRead(*asked.image) == fromWhole);
  // The merged disk is one of the model: each sector carries where it came
  // from, as the merge lists it.
  ASSERT_NE(asked.image->disk(), nullptr);
  std::size_t at = 0;
  for (const DecodedTrack& track : asked.image->disk()->tracks) {
    for (const DecodedSector& sector : track.sectors) {
      ASSERT_LT(at, asked.sectors.size());
      const MergedSector& listed = asked.sectors[at++];
      EXPECT_EQ(listed.track, trackIndexOf(track.cylinder, track.head));
      EXPECT_EQ((std::vector<int>{sector.c, sector.r, sector.source.read, sector.source.revolution,
                                  static_cast<int>(sector.source.method), sector.source.candidates}),
                (std::vector<int>{listed.c, listed.r, listed.source.read, listed.source.revolution,
                                  static_cast<int>(listed.source.method), listed.source.candidates}));
    }
  }
  EXPECT_EQ(at, asked.sectors.size());
}

// What the cutter compares of several reads is what it cuts from: reads
// that differ only on a track no block lies on cut as the disk does (where
// d88info, which reads every track, says they differ), and reads linked
// only by such tracks are compared on every track, as d88info compares them.
TEST(SeveralReads, TheCutComparesTheTracksItCutsWideningOnlyToLinkTheReads) {
  const std::set<int> cut = tracksOfACut();
  constexpr int kFarTrack = 70;
  ASSERT_EQ(cut.count(kFarTrack), 0u);
  DiskBuilder farOff = fixture::toolDisk();
  farOff.sector(kFarTrack, 2).data[100] ^= 0x40;
  // Only tracks the cut does not read, all of them clean copies of the
  // sample's: shares no sector with the other read where the cut reads.
  DiskBuilder elsewhere;
  const DiskBuilder sample = fixture::toolDisk();
  for (const auto& [track, records] : sample.tracks()) {
    if (cut.count(track) == 0) elsewhere.track(track) = records;
  }
  expectSameCut(cutReads({fixture::toolDisk().build(), farOff.build()}), wholeDiskCut());
  expectSameCut(cutReads({farOff.build(), fixture::toolDisk().build()}), wholeDiskCut());
  expectSameCut(cutReads({elsewhere.build(), fixture::toolDisk().build()}), wholeDiskCut());
  expectSameCut(cutReads({fixture::toolDisk().build(), elsewhere.build()}), wholeDiskCut());

  const fixture::ScratchDir dir;
  fixture::writeFile(dir.file("a.d88"), fixture::toolDisk().build());
  fixture::writeFile(dir.file("b.d88"), farOff.build());
  const fixture::RunResult info =
      fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "--reads", "a.d88", "b.d88"}, dir.path());
  EXPECT_NE(info.status, 0);
  EXPECT_NE(info.err.find("track 70"), std::string::npos) << info.err;
}

}  // namespace
