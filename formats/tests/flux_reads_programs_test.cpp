// Flux and bitstream reads as real drives leave them, through the programs:
// what d88convert writes and d88info says of tracks that yield no sector.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "flux_damage.h"
#include "format_test_disks.h"
#include "hfe_writer.h"
#include "kryoflux_writer.h"
#include "program_run.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

struct ProgramRun {
  fixture::RunResult run;
  std::map<std::string, Bytes> files;
};

// `program` run in a scratch directory holding `inputs` (by name; a name
// "set/..." in a directory "set"), with `arguments` after argv[0]; every
// file left directly in the directory after, the inputs aside.
ProgramRun runOnFiles(const char* program, const char* argv0, const std::map<std::string, Bytes>& inputs,
                      const std::vector<std::string>& arguments) {
  fixture::ScratchDir dir;
  for (const auto& [name, bytes] : inputs) {
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos) std::filesystem::create_directories(dir.file(name.substr(0, slash)));
    fixture::writeFile(dir.file(name), bytes);
  }
  std::vector<std::string> words{argv0};
  words.insert(words.end(), arguments.begin(), arguments.end());
  ProgramRun result{fixture::runProgram(program, words, dir.path()), dir.files()};
  for (const auto& input : inputs) result.files.erase(input.first);
  return result;
}

ProgramRun runOn(const char* program, const char* argv0, const std::string& name, const Bytes& image,
                 const std::vector<std::string>& arguments) {
  return runOnFiles(program, argv0, {{name, image}}, arguments);
}

// d88info's report up to its check of the disk (the same for every disk
// the cutter does not recognise).
std::string reportHead(const std::string& out) { return out.substr(0, out.find("check of disk")); }
std::string lastLine(const std::string& out) {
  const std::size_t from = out.size() < 2 ? 0 : out.rfind('\n', out.size() - 2);
  return from == std::string::npos ? out : out.substr(from + 1);
}

TEST(FluxReadsThroughThePrograms, NoSectorInAnyTrackIsNoDisk) {
  // Every track side's cells hold no IBM mark (an unformatted disk, or one
  // of another system's format): d88convert wrote an empty D88 with status
  // 0 and no word. It refuses it; d88info warns.
  const DiskBuilder none;
  struct Case {
    const char* what;
    std::string name;
    Bytes file;
    unsigned sides;
    std::string head;  // d88info's report up to its check
  };
  fixture::FluxOptions flux;
  flux.revolutions = 2;
  const Case cases[] = {
      {"HFE", "blank.hfe", fixture::hfeV1Image(none, {2, false, 250, 300}), 4,
       "image: \"blank.hfe\"\n"
       "format: HFE v1, 250 kbit/s, 300 rpm, 2 cylinders, 2 sides\n"
       "file size: 51200\n"
       "D88 layout: 688 bytes\n"
       "disks: 1\n"
       "warning: no sector found in 4 track sides\n"
       "disk 0 at offset 0 (0x0) in the D88 layout\n"
       "  name: none (read from HFE v1 image)\n"
       "  media: 0x00 (2D)\n"
       "  size field: 688, matches the D88 layout\n"
       "  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n"},
      {"SCP", "blank.scp", fixture::scpImage(none, {3, false, 250, 300}, flux), 6,
       "image: \"blank.scp\"\n"
       "format: SCP, 2 revolutions\n"
       "file size: 900856\n"
       "D88 layout: 688 bytes\n"
       "disks: 1\n"
       "warning: no sector found in 6 track sides\n"
       "disk 0 at offset 0 (0x0) in the D88 layout\n"
       "  name: none (read from SCP flux image)\n"
       "  media: 0x00 (2D)\n"
       "  size field: 688, matches the D88 layout\n"
       "  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n"
       "  note: track 0: flux in 2 revolutions, no sector ID\n"
       "  note: track 1: flux in 2 revolutions, no sector ID\n"
       "  note: track 2: flux in 2 revolutions, no sector ID\n"
       "  note: track 3: flux in 2 revolutions, no sector ID\n"
       "  note: track 4: flux in 2 revolutions, no sector ID\n"
       "  note: track 5: flux in 2 revolutions, no sector ID\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun convert = runOn(VORINDAL_D88CONVERT_PATH, "d88convert", c.name, c.file, {c.name, "out.d88"});
    EXPECT_EQ(convert.run.status, 1);
    EXPECT_EQ(convert.run.out, "");
    EXPECT_EQ(convert.run.err, "d88convert: " + c.name + " holds no disk: no sector found in " +
                                   std::to_string(c.sides) + " track sides\n");
    EXPECT_TRUE(convert.files.empty());
    const ProgramRun info = runOn(VORINDAL_D88INFO_PATH, "d88info", c.name, c.file, {c.name});
    EXPECT_EQ(info.run.status, 0);
    EXPECT_EQ(info.run.err, "");
    EXPECT_EQ(reportHead(info.run.out), c.head);
    EXPECT_EQ(lastLine(info.run.out), "result: not recognised; vorindal-cut would cut nothing and exit with status 0\n");
    const ProgramRun json = runOn(VORINDAL_D88INFO_PATH, "d88info", c.name, c.file, {"--json", c.name});
    EXPECT_EQ(json.run.status, 0);
    EXPECT_NE(json.run.out.find("\"warnings\":[\"no sector found in " + std::to_string(c.sides) + " track sides\"]"),
              std::string::npos)
        << json.run.out;
  }
}

TEST(FluxReadsThroughThePrograms, FluxWithoutASectorIdIsSaidPerTrack) {
  // Track 1 unformatted (its flux holds no mark), beside formatted ones.
  DiskBuilder disk = fixture::toolDisk(4);
  disk.track(1).clear();
  fixture::FluxOptions flux;
  flux.revolutions = 3;
  const ProgramRun info =
      runOn(VORINDAL_D88INFO_PATH, "d88info", "disk.scp", fixture::scpImage(disk, {2, false, 250, 300}, flux), {"disk.scp"});
  EXPECT_EQ(info.run.status, 0);
  EXPECT_EQ(info.run.err, "");
  EXPECT_EQ(reportHead(info.run.out),
            "image: \"disk.scp\"\n"
            "format: SCP, 3 revolutions\n"
            "file size: 908432\n"
            "D88 layout: 15440 bytes\n"
            "disks: 1\n"
            "disk 0 at offset 0 (0x0) in the D88 layout\n"
            "  name: none (read from SCP flux image)\n"
            "  media: 0x00 (2D)\n"
            "  size field: 15440, matches the D88 layout\n"
            "  boot sector: carries the signature\n"
            "  track 0 at +0x2b0: 16 sectors, C0 H0 R1-16 N1\n"
            "  note: track 1: flux in 3 revolutions, no sector ID\n"
            "  track 2 at +0x13b0: 5 sectors, C1 H0 R1-5 N3\n"
            "  track 3 at +0x2800: 5 sectors, C1 H1 R1-5 N3\n");
}

TEST(FluxReadsThroughThePrograms, ReadsAsDrivesLeaveThem) {
  // A side-1-only SCP at 2 x cylinder + 1 (it landed at D88 tracks 3 and
  // 7); a KryoFlux set one of whose files holds 1 revolution (every track
  // was read from 1, and nothing said).
  const DiskBuilder disk = fixture::toolDisk(4);
  fixture::FluxOptions side1;
  side1.revolutions = 1;
  side1.heads = 2;
  side1.consecutiveOneSide = false;
  const std::vector<fixture::TrackCells> cells = fixture::encodeDisk(disk, 2);
  std::map<std::string, Bytes> set;
  for (const auto& [name, bytes] : fixture::streamSet(cells, {})) set["set/" + name] = bytes;
  fixture::StreamSetOptions one;
  one.revolutions = 1;
  set["set/track01.0.raw"] = fixture::streamSet(cells, one).at("track01.0.raw");
  // Track 0's R3 read in the first of two revolutions with a garbage size
  // code in its failed ID (a record of many KB stood beside the real R3);
  // the second of three revolutions silent after noise in gap 4 (R1-R4
  // twice).
  const DiskBuilder small = fixture::toolDisk(2);
  fixture::FluxOptions garbage;
  garbage.revolutions = 2;
  garbage.alter = [](int revolution, fixture::TrackCells& track) {
    if (track.cylinder == 0 && track.head == 0 && revolution == 0) fixture::setIdByte(track, 3, 3, 0xE7);
  };
  fixture::FluxOptions silent;
  silent.revolutions = 3;
  silent.alter = [](int revolution, fixture::TrackCells& track) {
    if (revolution != 1) return;
    for (std::size_t i = 97000; i < track.cellCount; ++i) {
      const bool on = i < 98000 && (i % 3 == 0 || i % 7 == 0);
      const auto mask = static_cast<std::uint8_t>(0x80u >> (i & 7));
      track.packed[i >> 3] =
          static_cast<std::uint8_t>(on ? track.packed[i >> 3] | mask : track.packed[i >> 3] & ~mask);
    }
  };
  const std::string smallTracks =
      "  track 0 at +0x2b0: 16 sectors, C0 H0 R1-16 N1\n";
  const std::string smallTrack1 =
      "  track 1 at +0x13b0: 5 sectors, C0 H1 R1-5 N3\n";
  const std::string smallDisk =
      "D88 layout: 10240 bytes\n"
      "disks: 1\n"
      "disk 0 at offset 0 (0x0) in the D88 layout\n"
      "  name: none (read from SCP flux image)\n"
      "  media: 0x00 (2D)\n"
      "  size field: 10240, matches the D88 layout\n"
      "  boot sector: carries the signature\n";
  struct Case {
    const char* what;
    std::map<std::string, Bytes> inputs;
    std::string input;
    std::string head;
  };
  const Case cases[] = {
      {"SCP, a garbage size code in a failed ID",
       {{"disk.scp", fixture::scpImage(small, {1, false, 250, 300}, garbage)}},
       "disk.scp",
       "image: \"disk.scp\"\nformat: SCP, 2 revolutions\nfile size: 304848\n" + smallDisk + smallTracks +
           "  note: track 0: R3 from revolution 2\n" + smallTrack1},
      {"SCP, a revolution silent before its index",
       {{"disk.scp", fixture::scpImage(small, {1, false, 250, 300}, silent)}},
       "disk.scp",
       "image: \"disk.scp\"\nformat: SCP, 3 revolutions\nfile size: 454136\n" + smallDisk + smallTracks +
           smallTrack1},
      {"SCP of side 1",
       {{"side1.scp", fixture::scpImage(disk, {2, false, 250, 300}, side1)}},
       "side1.scp",
       "image: \"side1.scp\"\n"
       "format: SCP, 1 revolution\n"
       "file size: 151682\n"
       "D88 layout: 11088 bytes\n"
       "disks: 1\n"
       "disk 0 at offset 0 (0x0) in the D88 layout\n"
       "  name: none (read from SCP flux image)\n"
       "  media: 0x00 (2D)\n"
       "  size field: 11088, matches the D88 layout\n"
       "  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n"
       "  track 1 at +0x2b0: 5 sectors, C0 H1 R1-5 N3\n"
       "  track 3 at +0x1700: 5 sectors, C1 H1 R1-5 N3\n"},
      {"KryoFlux set with one file of 1 revolution", set, "set",
       "image: \"set\"\n"
       "format: KryoFlux stream set, 4 files, 3 revolutions\n"
       "file size: 390136\n"
       "D88 layout: 20640 bytes\n"
       "disks: 1\n"
       "note: track01.0.raw holds 1 revolution, fewer than the set's 3: its track is read from those\n"
       "disk 0 at offset 0 (0x0) in the D88 layout\n"
       "  name: none (read from KryoFlux streams)\n"
       "  media: 0x00 (2D)\n"
       "  size field: 20640, matches the D88 layout\n"
       "  boot sector: carries the signature\n"
       "  track 0 at +0x2b0: 16 sectors, C0 H0 R1-16 N1\n"
       "  track 1 at +0x13b0: 5 sectors, C0 H1 R1-5 N3\n"
       "  track 2 at +0x2800: 5 sectors, C1 H0 R1-5 N3\n"
       "  track 3 at +0x3c50: 5 sectors, C1 H1 R1-5 N3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun info = runOnFiles(VORINDAL_D88INFO_PATH, "d88info", c.inputs, {c.input});
    EXPECT_EQ(info.run.err, "");
    EXPECT_EQ(reportHead(info.run.out), c.head);
    EXPECT_TRUE(info.files.empty());
  }
}

TEST(FluxReadsThroughThePrograms, ZerosAfterAWholeHfeTrackAreNoDamage) {
  // The last cylinder's side 1 never written and its side 0 padded with
  // zeros after the track: d88convert warned of damage and left the
  // cylinder's whole side-0 track out.
  DiskBuilder disk = fixture::toolDisk(4);
  Bytes file = fixture::hfeV1Image(disk, {2, false, 250, 300});
  const std::size_t base = std::size_t{file.at(512 + 4)} * 512 + std::size_t{file.at(512 + 5)} * 512 * 256;
  const std::size_t perSide = (file.at(512 + 6) | (file.at(512 + 7) << 8)) / 2;
  for (std::size_t i = 0; base + (i / 256) * 512 + 256 + i % 256 < file.size(); ++i) {
    file[base + (i / 256) * 512 + 256 + i % 256] = 0;
    if (i >= perSide) file[base + (i / 256) * 512 + i % 256] = 0;
  }
  const ProgramRun convert = runOn(VORINDAL_D88CONVERT_PATH, "d88convert", "disk.hfe", file, {"disk.hfe", "out.d88"});
  EXPECT_EQ(convert.run.status, 0);
  EXPECT_EQ(convert.run.err, "");
  ASSERT_EQ(convert.files.count("out.d88"), 1u);
  const ProgramRun info = runOn(VORINDAL_D88INFO_PATH, "d88info", "out.d88", convert.files.at("out.d88"), {"out.d88"});
  EXPECT_NE(info.run.out.find("  track 2 at "), std::string::npos) << info.run.out;
  EXPECT_EQ(info.run.out.find("  track 3 at "), std::string::npos) << info.run.out;
}

}  // namespace
