// The sample generator's command line: --help answers instead of writing a
// sample called "--help", and "--" lets a sample be named like an option.
// Its damaged reads are damaged as a drive reads a worn disk: each alone
// cuts with the damaged block named, and two made with other seeds cut
// together as the clean sample, by the commands the README gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "image_writers.h"
#include "program_run.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;
using FileMap = std::map<std::string, Bytes>;
namespace fs = std::filesystem;

const std::string kProgram = VORINDAL_SAMPLE_PATH;
const std::string kCut = VORINDAL_CUT_PATH;

// The cutter's messages, typed from their Shift_JIS bytes.
const std::string kRecognised =
    "Vorindal" + fixture::hexBytes(
                     "28 58 31 29 82 CC 81 75 83 66 83 42 83 58 83 4E 93 56 81 76 82 F0 94 46 8E AF 82 B5 82 DC 82 "
                     "B5 82 BD 2E 0A");
std::string readError(const std::string& block) {
  return block + fixture::hexBytes(
                     "3a 20 93 c7 82 dd 8e e6 82 e8 83 47 83 89 81 5b 82 aa 8b 4c 98 5e "
                     "82 b3 82 ea 82 bd 83 5a 83 4e 83 5e 82 aa 82 a0 82 e8 82 dc 82 b7 2e 0a");
}

const std::vector<std::string> kBlocks = {"INIT",  "OPMDRV", "MUS00", "MUS01", "MUS02",
                                          "MUS03", "MUS04",  "MUS05", "MUS06", "MUS07"};

std::string progress() {
  std::string lines;
  for (const std::string& block : kBlocks) lines += "cutting ... " + block + "\n";
  return lines;
}

// Every regular file under `root`, by its path from there with "/".
FileMap filesUnder(const std::string& root) {
  FileMap files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] = fixture::readFile(entry.path().string());
    }
  }
  return files;
}

// The same files with `prefix` before each name.
FileMap under(const std::string& prefix, const FileMap& files) {
  FileMap placed;
  for (const auto& [name, bytes] : files) placed[prefix + name] = bytes;
  return placed;
}

// The ten blocks the cutter makes of the clean sample.
const FileMap& cleanBlocks() {
  static const FileMap blocks = [] {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("sample.d88"), fixture::toolDisk().build());
    fs::create_directory(dir.file("out"));
    const fixture::RunResult run = fixture::runProgram(kCut, {"vorindal-cut", "../sample.d88"}, dir.file("out"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kRecognised);
    return filesUnder(dir.file("out"));
  }();
  return blocks;
}

// The generator run with `arguments` (after argv[0]) in `cwd`; the test
// fails unless it says nothing and succeeds.
void generate(const std::vector<std::string>& arguments, const std::string& cwd) {
  std::vector<std::string> argv = {"vorindal-sample"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const fixture::RunResult run = fixture::runProgram(kProgram, argv, cwd);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

std::string readme() {
  std::ifstream in(std::string(VORINDAL_SOURCE_DIR) + "/README.md", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

TEST(SampleProgram, HelpUsageAndNames) {
  const std::string usage =
      "Usage: vorindal-sample [--format FORMAT] [--revolutions N] [--damage C/H/R]... [--seed S] [--] OUTPUT\n"
      "FORMAT is one of: d88 imd td0 dmk dsk 2d hfe mfm scp kryoflux (d88 when not given)\n"
      "For kryoflux, OUTPUT is a directory (made if missing) of files trackNN.S.raw.\n"
      "2d (raw 2D, 16 sectors of 256 bytes a track) cannot hold the sample: it\n"
      "writes a 2D disk of patterned sectors, which the cutter does not recognise.\n"
      "  --revolutions N  revolutions of each track in a flux read (scp, kryoflux),\n"
      "                   1 to 16 (3 when not given)\n"
      "  --damage C/H/R   the read failed in that sector (repeatable): in flux and\n"
      "                   bitstream formats a burst of bad flux in its data field,\n"
      "                   new in each revolution; in sector formats the data CRC\n"
      "                   error the format records\n"
      "  --seed S         where in the sector the burst lies and what it reads,\n"
      "                   0 to 4294967295 (1 when not given); seeds that differ\n"
      "                   modulo 16 put it in bytes that never overlap\n";
  const Bytes sample = fixture::toolDisk().build();
  fixture::DiskBuilder marked = fixture::toolDisk();
  marked.sector(34, 4).status = 0xB0;
  marked.sector(0, 16).status = 0xB0;
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string out, err;
    int status;
    FileMap written;
  } cases[] = {
      {"--help", {"vorindal-sample", "--help"}, usage, "", 0, {}},
      {"-h", {"vorindal-sample", "-h"}, usage, "", 0, {}},
      {"no argument", {"vorindal-sample"}, "", usage, 1, {}},
      {"another option", {"vorindal-sample", "-x"}, "", usage, 1, {}},
      {"an unknown option with a value", {"vorindal-sample", "--heads", "1", "a"}, "", usage, 1, {}},
      {"an unknown format", {"vorindal-sample", "--format", "zip", "a"}, "", usage, 1, {}},
      {"an option without its value", {"vorindal-sample", "--format", "scp", "--seed"}, "", usage, 1, {}},
      {"two outputs", {"vorindal-sample", "a", "b"}, "", usage, 1, {}},
      {"a name", {"vorindal-sample", "s.d88"}, "", "", 0, {{"s.d88", sample}}},
      {"a name like an option after --", {"vorindal-sample", "--", "--help"}, "", "", 0, {{"--help", sample}}},
      {"with a format and --", {"vorindal-sample", "--format", "d88", "--", "-h"}, "", "", 0, {{"-h", sample}}},
      {"a D88 damaged in two sectors: their data CRC errors recorded",
       {"vorindal-sample", "--damage", "17/0/4", "--seed", "9", "--damage", "0/0/16", "s.d88"},
       "",
       "",
       0,
       {{"s.d88", marked.build()}}},
      {"a sector the sample lacks",
       {"vorindal-sample", "--damage", "0/0/17", "s.d88"},
       "",
       "vorindal-sample: the sample has no sector 0/0/17\n",
       1,
       {}},
      {"a cylinder the sample lacks",
       {"vorindal-sample", "--damage", "40/0/1", "s.d88"},
       "",
       "vorindal-sample: the sample has no sector 40/0/1\n",
       1,
       {}},
      {"a head the sample lacks",
       {"vorindal-sample", "--damage", "1/2/1", "s.d88"},
       "",
       "vorindal-sample: the sample has no sector 1/2/1\n",
       1,
       {}},
      {"a sector named in two numbers", {"vorindal-sample", "--damage", "17/0", "s.d88"}, "", usage, 1, {}},
      {"a sector named with a sign", {"vorindal-sample", "--damage", "17/0/+4", "s.d88"}, "", usage, 1, {}},
      {"a sector named with an empty number", {"vorindal-sample", "--damage", "17//4", "s.d88"}, "", usage, 1, {}},
      {"a sector number past 255", {"vorindal-sample", "--damage", "17/0/260", "s.d88"}, "", usage, 1, {}},
      {"0 revolutions", {"vorindal-sample", "--format", "scp", "--revolutions", "0", "s.scp"}, "", usage, 1, {}},
      {"17 revolutions", {"vorindal-sample", "--format", "scp", "--revolutions", "17", "s.scp"}, "", usage, 1, {}},
      {"revolutions of a sector format",
       {"vorindal-sample", "--revolutions", "2", "s.d88"},
       "",
       "vorindal-sample: --revolutions is for the flux formats (scp, kryoflux)\n",
       1,
       {}},
      {"revolutions of a bitstream",
       {"vorindal-sample", "--format", "hfe", "--revolutions", "2", "s.hfe"},
       "",
       "vorindal-sample: --revolutions is for the flux formats (scp, kryoflux)\n",
       1,
       {}},
      {"a raw 2D: a 2D disk of its own, not the sample",
       {"vorindal-sample", "--format", "2d", "s.2d"},
       "",
       "",
       0,
       {{"s.2d", fixture::writeRaw2d(fixture::twoDDisk())}}},
      {"a raw 2D, which records no failed read, damaged",
       {"vorindal-sample", "--format", "2d", "--damage", "1/0/1", "s.2d"},
       "",
       "vorindal-sample: --damage is for the formats that record a failed read\n",
       1,
       {}},
      {"a seed past 32 bits", {"vorindal-sample", "--seed", "4294967296", "s.d88"}, "", usage, 1, {}},
      {"a seed that is no number", {"vorindal-sample", "--seed", "x", "s.d88"}, "", usage, 1, {}},
      {"the largest seed", {"vorindal-sample", "--seed", "4294967295", "s.d88"}, "", "", 0, {{"s.d88", sample}}},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    const fixture::RunResult result = fixture::runProgram(kProgram, c.arguments, dir.path());
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(dir.files(), c.written) << c.what;
  }
}

// Cut alone, a read damaged in 17/0/4 names OPMDRV, the block that sector
// is in, and every other block is the clean sample's. A sector image holds
// the disk's bytes with the error recorded; a flux or bitstream read holds
// what the bad flux decoded to.
TEST(SampleProgram, EveryFormatIsDamagedWhereAsked) {
  struct Case {
    const char* format;
    bool badBytes;
  } cases[] = {{"d88", false}, {"imd", false}, {"td0", false}, {"dmk", false},     {"dsk", false},
               {"hfe", true},  {"mfm", true},  {"scp", true},  {"kryoflux", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    fixture::ScratchDir dir;
    generate({"--format", c.format, "--damage", "17/0/4", "read"}, dir.path());
    generate({"--format", c.format, "clean"}, dir.path());
    fs::create_directory(dir.file("out"));
    const fixture::RunResult damaged = fixture::runProgram(kCut, {"vorindal-cut", "../read"}, dir.file("out"));
    EXPECT_EQ(damaged.status, 2);
    EXPECT_EQ(damaged.out, progress());
    EXPECT_EQ(damaged.err, kRecognised + readError("OPMDRV"));
    FileMap blocks = filesUnder(dir.file("out"));
    ASSERT_EQ(blocks.size(), cleanBlocks().size());
    EXPECT_EQ(blocks.at("OPMDRV") != cleanBlocks().at("OPMDRV"), c.badBytes);
    blocks["OPMDRV"] = cleanBlocks().at("OPMDRV");
    EXPECT_EQ(blocks, cleanBlocks());
    // Without --damage, the same format is the clean sample.
    const fixture::RunResult clean = fixture::runProgram(kCut, {"vorindal-cut", "../clean"}, dir.file("out"));
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, kRecognised);
    EXPECT_EQ(filesUnder(dir.file("out")), cleanBlocks());
  }
}

TEST(SampleProgram, FluxReadsHoldTheRevolutionsAsked) {
  fixture::ScratchDir dir;
  for (const char* n : {"1", "5"}) {
    generate({"--format", "scp", "--revolutions", n, std::string("r") + n + ".scp"}, dir.path());
    const Bytes scp = fixture::readFile(dir.file(std::string("r") + n + ".scp"));
    ASSERT_GT(scp.size(), 5u);
    EXPECT_EQ(scp[5], std::stoi(n)) << "the header's revolutions byte";
  }
  generate({"--format", "scp", "r.scp"}, dir.path());
  EXPECT_EQ(fixture::readFile(dir.file("r.scp"))[5], 3);
  // A stream set: one file per track side, into a directory made for it
  // (its parent too), or one that is there already.
  generate({"--format", "kryoflux", "--revolutions", "2", "sets/two"}, dir.path());
  fs::create_directory(dir.file("there"));
  generate({"--format", "kryoflux", "there"}, dir.path());
  for (const char* set : {"sets/two", "there"}) {
    const FileMap files = filesUnder(dir.file(set));
    EXPECT_EQ(files.size(), 80u) << set;
    EXPECT_EQ(files.begin()->first, "track00.0.raw") << set;
    EXPECT_EQ(files.rbegin()->first, "track39.1.raw") << set;
  }
  // Where no directory can be made, the generator says why and fails.
  fixture::writeFile(dir.file("file"), Bytes{1});
  const fixture::RunResult run = fixture::runProgram(kProgram, {"vorindal-sample", "--format", "kryoflux", "file/set"},
                                                     dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("cannot create the directory file/set: ", 0), 0u) << run.err;
}

// Two damaged reads to a whole cut: each alone names the blocks its bad
// sectors are in, both together are the clean sample's ten blocks.
TEST(SampleProgram, TwoDamagedReadsCutTogetherAsTheCleanSample) {
  struct Case {
    const char* what;
    std::vector<std::string> first, second;  // the generator's arguments
    std::string firstName, secondName;
    std::string firstErr, secondErr;  // each cut alone, after the recognition
    bool inReadme;
  } cases[] = {
      {"SCP reads, one sector damaged in both, in other bytes (the README's)",
       {"--format", "scp", "--damage", "17/0/4", "--damage", "12/1/2", "--seed", "1", "read1.scp"},
       {"--format", "scp", "--damage", "17/0/4", "--seed", "2", "read2.scp"},
       "read1.scp",
       "read2.scp",
       readError("OPMDRV") + readError("MUS05"),
       readError("OPMDRV"),
       true},
      {"stream sets of two revolutions, seeds far apart",
       {"--format", "kryoflux", "--revolutions", "2", "--damage", "17/0/4", "--seed", "7", "read1"},
       {"--format", "kryoflux", "--revolutions", "2", "--damage", "17/0/4", "--seed", "4000000000", "read2"},
       "read1",
       "read2",
       readError("OPMDRV"),
       readError("OPMDRV"),
       false},
      {"an SCP read and a stream set, INIT's sector damaged in both",
       {"--format", "scp", "--damage", "1/0/1", "--seed", "3", "read1.scp"},
       {"--format", "kryoflux", "--damage", "1/0/1", "--seed", "4", "read2"},
       "read1.scp",
       "read2",
       readError("INIT"),
       readError("INIT"),
       false},
      {"D88 reads damaged in other sectors",
       {"--damage", "17/0/4", "read1.d88"},
       {"--damage", "11/1/2", "read2.d88"},
       "read1.d88",
       "read2.d88",
       readError("OPMDRV"),
       readError("MUS00"),
       false},
  };
  const std::string text = readme();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchDir dir;
    generate(c.first, dir.path());
    generate(c.second, dir.path());
    const std::string cutWords = "../" + c.firstName + " ../" + c.secondName;
    if (c.inReadme) {
      for (const auto* arguments : {&c.first, &c.second}) {
        const std::string line = "build/testing/vorindal-sample " + joined(*arguments) + "\n";
        EXPECT_NE(text.find("\n" + line), std::string::npos) << "README.md lacks: " << line;
      }
      const std::string cutLine =
          "(mkdir -p rescued && cd rescued && ../build/cutter/vorindal-cut " + cutWords + "); echo \"exit status: $?\"\n";
      EXPECT_NE(text.find("\n" + cutLine), std::string::npos) << "README.md lacks: " << cutLine;
      for (const std::string* name : {&c.firstName, &c.secondName}) {
        const std::string aloneLine = "(mkdir -p one && cd one && ../build/cutter/vorindal-cut ../" + *name + ")";
        EXPECT_NE(text.find(aloneLine), std::string::npos) << "README.md lacks: " << aloneLine;
      }
    }
    // The reads are the same bytes every time they are made.
    fixture::ScratchDir again;
    generate(c.first, again.path());
    generate(c.second, again.path());
    const FileMap reads = filesUnder(again.path());
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(filesUnder(dir.path()), reads);
    // Each alone is damaged and names where.
    for (const auto& [name, err] : {std::make_pair(c.firstName, c.firstErr), std::make_pair(c.secondName, c.secondErr)}) {
      fixture::ScratchDir one;
      const fixture::RunResult run = fixture::runProgram(kCut, {"vorindal-cut", dir.file(name)}, one.path());
      EXPECT_EQ(run.status, 2) << name;
      EXPECT_EQ(run.out, progress()) << name;
      EXPECT_EQ(run.err, kRecognised + err) << name;
    }
    fs::create_directory(dir.file("rescued"));
    const fixture::RunResult run =
        fixture::runProgram(kCut, {"vorindal-cut", "../" + c.firstName, "../" + c.secondName}, dir.file("rescued"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, progress());
    EXPECT_EQ(run.err, kRecognised);
    FileMap expected = reads;
    for (const auto& [name, bytes] : under("rescued/", cleanBlocks())) expected[name] = bytes;
    EXPECT_EQ(filesUnder(dir.path()), expected);
  }
}

}  // namespace
