// What a person rescuing a disk from several damaged reads must be able to
// trust, end to end through the programs: no wrong bytes are ever cut as
// clean, reads of one disk are told by their sectors alone, the order of
// the reads and the route an input takes never change the answer, and a
// read that is no disk image is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "flux_damage.h"
#include "json_value.h"
#include "kryoflux_writer.h"
#include "mfm_track_writer.h"
#include "program_run.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::TrackCells;

// One run of a program on reads written as r1.img, r2.img ... in a
// directory of their own, named in the order given; what it printed and
// the files it left beside them.
struct ProgramRun {
  fixture::RunResult run;
  std::map<std::string, Bytes> files;
};

ProgramRun runOnReads(const std::string& program, const std::vector<Bytes>& reads,
                      const std::vector<std::string>& before, const std::vector<std::string>& after = {}) {
  const fixture::ScratchDir dir;
  std::vector<std::string> arguments = before;
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const std::string name = "r" + std::to_string(k + 1) + ".img";
    fixture::writeFile(dir.file(name), reads[k]);
    arguments.push_back(name);
  }
  arguments.insert(arguments.end(), after.begin(), after.end());
  ProgramRun result;
  result.run = fixture::runProgram(program, arguments, dir.path());
  result.files = dir.files();
  for (std::size_t k = 0; k < reads.size(); ++k) result.files.erase("r" + std::to_string(k + 1) + ".img");
  return result;
}

// Sector r of the compact sample's track at (cylinder, head) read with
// these data bits wrong (bit index: byte * 8 + bit from the first), the
// field's stored CRC still the disk's.
struct Bits {
  int cylinder, head, r;
  std::vector<std::size_t> bits;
};

// The compact sample's cylinders: its last track is 35.
constexpr int kCompactCylinders = 18;

// An SCP read of `disk` with `wrong` read wrong in every revolution.
Bytes scpOf(const DiskBuilder& disk, const std::vector<Bits>& wrong = {}, int revolutions = 2) {
  std::vector<TrackCells> tracks = fixture::encodeDisk(disk, kCompactCylinders);
  for (const Bits& w : wrong) {
    for (std::size_t bit : w.bits) {
      fixture::flipDataBit(tracks, w.cylinder, w.head, w.r, bit / 8, 7 - static_cast<int>(bit % 8));
    }
  }
  return fixture::writeScp(tracks, fixture::unsteadyDrive(revolutions));
}

Bytes scpWrong(const std::vector<std::size_t>& bits) { return scpOf(fixture::compactToolDisk(), {{17, 0, 3, bits}}); }

// Bits p, p + 4, p + 11 and p + 16 of a field flipped together add a
// multiple of CRC-16's polynomial x^16 + x^12 + x^5 + 1: its CRC stays.
constexpr std::size_t kP = 800;

// The compact sample built after `change`.
Bytes compactWith(const std::function<void(DiskBuilder&)>& change) {
  DiskBuilder disk = fixture::compactToolDisk();
  change(disk);
  return disk.build();
}

// Spoils sector r of `track`: a recorded data CRC error over wrong bytes.
void markBad(DiskBuilder& disk, int track, int r) {
  disk.sector(track, r).status = 0xB0;
  disk.sector(track, r).data[5] ^= 0xFF;
}

// The compact sample's D88 cut short `into` bytes into the data of sector
// r of `track`.
Bytes cutShortInside(int track, int r, std::size_t into) {
  const DiskBuilder disk = fixture::compactToolDisk();
  Bytes file = disk.build();
  const Bytes& data = disk.tracks().at(track).at(static_cast<std::size_t>(r - 1)).data;
  const auto at = std::search(file.begin(), file.end(), data.begin(), data.end());
  if (at == file.end()) throw std::runtime_error("the sector's bytes are not in the file");
  file.resize(static_cast<std::size_t>(at - file.begin()) + into);
  return file;
}

const ProgramRun& wholeCut() {
  static const ProgramRun cut = runOnReads(VORINDAL_CUT_PATH, {fixture::compactToolDisk().build()}, {"vorindal-cut"});
  return cut;
}

// Every order of `reads`, the reads' positions as they come.
std::vector<std::vector<std::size_t>> everyOrder(std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::vector<std::vector<std::size_t>> orders;
  do {
    orders.push_back(order);
  } while (std::next_permutation(order.begin(), order.end()));
  return orders;
}

// The source d88info --reads --json gives sector r of track `index`.
std::string methodOf(const fixture::JsonValue& report, int index, int r) {
  for (const fixture::JsonValue& track : report.at("disks").items().at(0).at("tracks").items()) {
    if (track.at("index").asInt() != index) continue;
    for (const fixture::JsonValue& sector : track.at("sectors").items()) {
      if (sector.at("r").asInt() == r) return sector.at("source").at("method").asString();
    }
  }
  return "missing";
}

TEST(RescueTrust, NoWrongSectorIsCutAsCleanInAnyOrder) {
  const struct Case {
    const char* what;
    std::function<std::vector<Bytes>()> reads;
    int status;
    bool whole;          // the files are the clean disk's
    int track, r;        // the sector whose source is checked
    const char* method;  // as d88info --reads tells it
  } cases[] = {
      {"a read whose 17/0/2 was read with its ID misread as 17/0/3 beside one whose 17/0/3 is damaged: the "
       "misread copy neither votes nor lends its CRC",
       [] {
         DiskBuilder misread = fixture::compactToolDisk();
         misread.removeSector(34, 3);
         misread.sector(34, 2).status = 0xA0;
         misread.sector(34, 2).r = 3;
         return std::vector<Bytes>{scpOf(misread), scpWrong({100})};
       },
       2, false, 34, 3, "none"},
      {"two reads whose copies differ by a pattern the CRC cannot see: both candidates pass, neither is taken",
       [] {
         return std::vector<Bytes>{scpWrong({kP}), scpWrong({kP + 4, kP + 11, kP + 16})};
       },
       2, false, 34, 3, "none"},
      {"three reads each three bits wrong whose majority passes the CRC: too many bits differ to trust it",
       [] {
         return std::vector<Bytes>{scpWrong({kP, kP + 4, kP + 11}), scpWrong({kP, kP + 4, kP + 16}),
                                   scpWrong({kP + 11, kP + 16, 3000})};
       },
       2, false, 34, 3, "none"},
      {"two reads each a bit wrong elsewhere: recombined",
       [] {
         return std::vector<Bytes>{scpWrong({100}), scpWrong({3000})};
       },
       0, true, 34, 3, "recombined"},
      {"a read whose 17/0/4 ID was misread as a second 17/0/3 hides no other read's clean copy",
       [] {
         return std::vector<Bytes>{compactWith([](DiskBuilder& d) {
                                     markBad(d, 34, 3);
                                     d.sector(34, 4).status = 0xA0;
                                     d.sector(34, 4).r = 3;
                                   }),
                                   compactWith([](DiskBuilder& d) { markBad(d, 35, 1); })};
       },
       0, true, 34, 3, "clean"},
      {"a read cut short 548 bytes into 17/0/4 beside the whole disk",
       [] {
         return std::vector<Bytes>{cutShortInside(34, 4, 548), fixture::compactToolDisk().build()};
       },
       0, true, 34, 4, "clean"},
      {"a read whose boot sector only its revolutions rebuild, beside a clean D88",
       [] {
         std::vector<TrackCells> tracks = fixture::encodeDisk(fixture::compactToolDisk(), kCompactCylinders);
         fixture::FluxOptions flux = fixture::unsteadyDrive(3);
         // Each revolution reads another byte of the signature wrong.
         flux.alter = [](int revolution, TrackCells& track) {
           if (track.cylinder == 0 && track.head == 0) {
             fixture::flipDataBit(track, 1, static_cast<std::size_t>(2 + 3 * revolution), 1);
           }
         };
         return std::vector<Bytes>{fixture::writeScp(tracks, flux), compactWith([](DiskBuilder& d) {
                                     markBad(d, 34, 4);
                                   })};
       },
       0, true, 0, 1, "clean"},
      {"a re-dump of OPMDRV's two tracks only beside a full read whose 17/0/4 is damaged",
       [] {
         const DiskBuilder full = fixture::compactToolDisk();
         DiskBuilder part;
         for (int track : {34, 35}) {
           for (const auto& record : full.tracks().at(track)) part.addSector(track, record);
         }
         return std::vector<Bytes>{compactWith([](DiskBuilder& d) { markBad(d, 34, 4); }), scpOf(part)};
       },
       0, true, 34, 4, "clean"},
      {"a read without the boot sector beside one without OPMDRV's third sector",
       [] {
         return std::vector<Bytes>{compactWith([](DiskBuilder& d) { d.removeSector(0, 1); }),
                                   compactWith([](DiskBuilder& d) { d.removeSector(34, 5); })};
       },
       0, true, 34, 5, "clean"},
      {"a boot sector with a data CRC error over the signature beside a read damaged elsewhere",
       [] {
         return std::vector<Bytes>{compactWith([](DiskBuilder& d) {
                                     d.sector(0, 1).status = 0xB0;
                                     d.sector(0, 1).data[3] ^= 0xFF;
                                   }),
                                   compactWith([](DiskBuilder& d) { markBad(d, 34, 4); })};
       },
       0, true, 0, 1, "clean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Bytes> reads = c.reads();
    ProgramRun first;
    Bytes firstConverted;
    const std::vector<std::vector<std::size_t>> orders = everyOrder(reads.size());
    for (const std::vector<std::size_t>& order : orders) {
      std::vector<Bytes> ordered;
      for (std::size_t k : order) ordered.push_back(reads[k]);
      SCOPED_TRACE("read " + std::to_string(order.front() + 1) + " first");
      const ProgramRun cut = runOnReads(VORINDAL_CUT_PATH, ordered, {"vorindal-cut"});
      EXPECT_EQ(cut.run.status, c.status) << cut.run.err;
      EXPECT_EQ(cut.run.out, wholeCut().run.out);
      if (c.whole) {
        EXPECT_EQ(cut.run.err, wholeCut().run.err);
        EXPECT_TRUE(cut.files == wholeCut().files) << "the files are not the disk's";
      } else {
        EXPECT_NE(cut.run.err, wholeCut().run.err);
        EXPECT_TRUE(cut.files.at("OPMDRV") != wholeCut().files.at("OPMDRV"));
      }
      if (first.run.status >= 0) {
        EXPECT_EQ(cut.run.err, first.run.err);
        EXPECT_TRUE(cut.files == first.files) << "the files depend on the order";
      }
      // The other programs in the first order and the last: what the cutter
      // shows in every order, they need not show again.
      if (&order != &orders.front() && &order != &orders.back()) continue;
      const ProgramRun converted = runOnReads(VORINDAL_D88CONVERT_PATH, ordered, {"d88convert"}, {"out.d88"});
      EXPECT_EQ(converted.run.status, 0) << converted.run.err;
      ASSERT_EQ(converted.files.count("out.d88"), 1u);
      const ProgramRun info = runOnReads(VORINDAL_D88INFO_PATH, ordered, {"d88info", "--reads", "--json"});
      ASSERT_EQ(info.run.status, 0) << info.run.err;
      const fixture::JsonValue report = fixture::JsonValue::parse(info.run.out);
      EXPECT_EQ(report.at("check").at("predicted_status").asInt(), cut.run.status);
      EXPECT_EQ(methodOf(report, c.track, c.r), c.method);
      // Whatever the order: the same files, messages and disk.
      if (first.run.status < 0) {
        first = cut;
        firstConverted = converted.files.at("out.d88");
        continue;
      }
      EXPECT_TRUE(converted.files.at("out.d88") == firstConverted) << "the D88 depends on the order";
    }
  }
}

// A read cut short inside a sector, beside another read that holds the
// sector damaged, is no better and no worse than that read alone.
TEST(RescueTrust, ACopyTheFileCutsShortIsADamagedCopy) {
  const Bytes marked = compactWith([](DiskBuilder& d) { markBad(d, 34, 4); });
  const ProgramRun alone = runOnReads(VORINDAL_CUT_PATH, {marked}, {"vorindal-cut"});
  ASSERT_EQ(alone.run.status, 2);
  for (const auto& reads : {std::vector<Bytes>{cutShortInside(34, 4, 548), marked},
                            std::vector<Bytes>{marked, cutShortInside(34, 4, 548)}}) {
    const ProgramRun both = runOnReads(VORINDAL_CUT_PATH, reads, {"vorindal-cut"});
    EXPECT_EQ(both.run.status, alone.run.status);
    EXPECT_EQ(both.run.err, alone.run.err);
    EXPECT_TRUE(both.files == alone.files);
  }
}

// 天 (no disk image): "NAME: ディスクイメージではありません."
std::string notAnImageMessage(const std::string& name) {
  return name + ": " +
         fixture::hexBytes("83 66 83 42 83 58 83 4e 83 43 83 81 81 5b 83 57 82 c5 82 cd 82 a0 82 e8 82 dc 82 b9 82 f1") +
         ".\n";
}

TEST(RescueTrust, AReadThatIsNoDiskImageIsNamed) {
  const Bytes notes = fixture::toBytes("notes on the disk: read twice, the second time slower\n");
  const Bytes disk = fixture::compactToolDisk().build();
  const Bytes otherDisk = fixture::toolDisk(36, false).build();
  const struct Case {
    const char* what;
    std::vector<Bytes> reads;
    int status;
    std::string err;  // "@2" for the second read's message
  } cases[] = {
      {"the disk and a text file", {disk, notes}, 1, "@2"},
      {"a text file and the disk", {notes, disk}, 1, "@1"},
      {"two text files: not the disk, said nothing of", {notes, notes}, 0, ""},
      {"another disk and a text file: not the disk either", {otherDisk, notes}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun cut = runOnReads(VORINDAL_CUT_PATH, c.reads, {"vorindal-cut"});
    EXPECT_EQ(cut.run.status, c.status);
    EXPECT_EQ(cut.run.out, "");
    EXPECT_EQ(cut.run.err, c.err.empty() ? "" : notAnImageMessage("r" + c.err.substr(1) + ".img"));
    EXPECT_TRUE(cut.files.empty());
    // d88info refuses what the cutter refuses, and otherwise reports each
    // read as it would alone, predicting the cutter's status.
    const ProgramRun info = runOnReads(VORINDAL_D88INFO_PATH, c.reads, {"d88info", "--reads", "--json"});
    EXPECT_EQ(info.run.status, c.status) << info.run.err;
    if (c.status != 0) continue;
    // One JSON object a line, one for each read; none predicts a cut.
    EXPECT_EQ(static_cast<std::size_t>(std::count(info.run.out.begin(), info.run.out.end(), '\n')), c.reads.size())
        << info.run.out;
    EXPECT_EQ(info.run.out.find("\"predicted_status\":1"), std::string::npos) << info.run.out;
    EXPECT_EQ(info.run.out.find("\"predicted_status\":2"), std::string::npos) << info.run.out;
    EXPECT_EQ(info.run.out.find("reads of one disk merged"), std::string::npos) << info.run.out;
  }
  // One read that is no disk image is reported as plain d88info reports it.
  const ProgramRun plain = runOnReads(VORINDAL_D88INFO_PATH, {notes}, {"d88info"});
  const ProgramRun asReads = runOnReads(VORINDAL_D88INFO_PATH, {notes}, {"d88info", "--reads"});
  EXPECT_EQ(asReads.run.out, plain.run.out);
  EXPECT_EQ(asReads.run.status, plain.run.status);
}

// A flux read whose drive wandered so much that the loop reads some of its
// sectors only with another setting, or not at all, beside a D88 read: each
// track is read again from the flux as first read, so a path, standard
// input, a pipe and a FIFO give the same files, messages and status, and
// d88info the same report.
TEST(RescueTrust, EveryRouteGivesTheSameAnswer) {
#if defined(_WIN32)
  GTEST_SKIP() << "no POSIX shell to make a pipe or a FIFO with on Windows";
#endif
  if (!std::filesystem::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh to make a pipe with";
  fixture::FluxOptions wandering;
  wandering.revolutions = 2;
  wandering.jitterPermille = 200;
  wandering.driftPermille = 200;
  wandering.speedOffsetPermille = 0;
  const Bytes flux = fixture::scpImage(fixture::compactToolDisk(), {}, wandering);
  const Bytes other = compactWith([](DiskBuilder& d) { markBad(d, 34, 4); });
  const std::string cut = fixture::shellWordFor(VORINDAL_CUT_PATH);
  const std::string info = fixture::shellWordFor(VORINDAL_D88INFO_PATH);
  // What each program says and leaves, the flux read given as ROUTE sets up.
  struct Answer {
    fixture::RunResult cut, info;
    std::map<std::string, Bytes> files;
  };
  const auto answer = [&](const std::string& setUp, const std::string& name) {
    const fixture::ScratchDir dir;
    fixture::writeFile(dir.file("read.scp"), flux);
    fixture::writeFile(dir.file("other.d88"), other);
    std::filesystem::create_directory(dir.file("out"));
    Answer got;
    for (const std::string* program : {&cut, &info}) {
      std::string line = setUp;
      line.replace(line.find("PROGRAM"), 7, *program + (program == &info ? " --reads" : ""));
      line.replace(line.find("ROUTE"), 5, name);
      (program == &cut ? got.cut : got.info) = fixture::runShellCommand(line, dir.file("out"));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) {
      if (entry.is_regular_file()) got.files[entry.path().filename().string()] = fixture::readFile(entry.path().string());
    }
    // The flux read's name as the report gives it.
    const std::string quoted = "\"" + name + "\"";
    for (std::size_t at; (at = got.info.out.find(quoted)) != std::string::npos;) got.info.out.replace(at, quoted.size(), "READ");
    return got;
  };
  const Answer byPath = answer("PROGRAM ROUTE ../other.d88", "../read.scp");
  ASSERT_EQ(byPath.cut.status, 2) << byPath.cut.err;
  ASSERT_EQ(byPath.files.size(), 10u);
  const struct {
    const char* what;
    const char* setUp;
    const char* name;
  } routes[] = {
      {"standard input", "PROGRAM ROUTE ../other.d88 < ../read.scp", "-"},
      {"a pipe", "cat ../read.scp | PROGRAM ROUTE ../other.d88", "-"},
      {"a FIFO",
       "mkfifo ../fifo || exit 99; cat ../read.scp > ../fifo & writer=$!; PROGRAM ROUTE ../other.d88; status=$?; "
       "kill $writer 2>/dev/null; rm -f ../fifo; exit $status",
       "../fifo"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.what);
    const Answer got = answer(route.setUp, route.name);
    EXPECT_EQ(got.cut.status, byPath.cut.status);
    EXPECT_EQ(got.cut.out, byPath.cut.out);
    EXPECT_EQ(got.cut.err, byPath.cut.err);
    EXPECT_TRUE(got.files == byPath.files) << "the files differ from the cut by path";
    EXPECT_EQ(got.info.status, byPath.info.status);
    EXPECT_EQ(got.info.out, byPath.info.out);
  }
}

// Standard input can be read once: named twice, by any program, it is the
// usage error, never a second read that holds nothing.
TEST(RescueTrust, StandardInputTwiceIsAUsageErrorInEveryProgram) {
#if defined(_WIN32)
  GTEST_SKIP() << "no POSIX shell to redirect with on Windows";
#endif
  if (!std::filesystem::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh to redirect with";
  const struct {
    const char* program;
    const char* words;
    const char* usage;
  } programs[] = {
      {VORINDAL_CUT_PATH, "- -", "Usage: "},
      {VORINDAL_CUT_PATH, "- ../disk.d88 -", "Usage: "},
      {VORINDAL_D88INFO_PATH, "--reads - -", "Usage: "},
      {VORINDAL_D88CONVERT_PATH, "- - out.d88", "Usage: "},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(std::string(p.program) + " " + p.words);
    const fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), fixture::compactToolDisk().build());
    std::filesystem::create_directory(dir.file("out"));
    const fixture::RunResult run =
        fixture::runShellCommand(fixture::shellWordFor(p.program) + " " + p.words + " < ../disk.d88", dir.file("out"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(p.usage, 0), 0u) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
  }
}

// A FIFO among a stream set's files is never waited on: its track is left
// out, as a file that cannot be read is.
TEST(RescueTrust, AFifoInAStreamSetIsATrackLeftOut) {
#if defined(_WIN32)
  GTEST_SKIP() << "no FIFOs on Windows";
#endif
  if (fixture::runShellCommand("command -v mkfifo", ".").status != 0) GTEST_SKIP() << "no mkfifo";
  const fixture::ScratchDir dir;
  std::filesystem::create_directory(dir.file("set"));
  std::map<std::string, Bytes> files = fixture::streamSetImage(fixture::compactToolDisk(), {});
  files.erase("track17.1.raw");
  fixture::writeStreamSet(dir.file("set"), files);
  std::filesystem::create_directory(dir.file("out"));
  const fixture::RunResult run = fixture::runShellCommand(
      "mkfifo ../set/track17.1.raw || exit 99; " + fixture::shellWordFor(VORINDAL_CUT_PATH) + " ../set", dir.file("out"));
  // OPMDRV's last sector lies on that track: cut as far as it goes.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("OPMDRV: "), std::string::npos) << run.err;
}

}  // namespace
