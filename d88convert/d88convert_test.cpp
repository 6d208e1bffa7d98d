// End-to-end: the built d88convert run in a scratch directory, compared byte
// for byte on stdout, stderr, exit status and every entry it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "output_name_setups.h"
#include "program_run.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using FileMap = std::map<std::string, Bytes>;
namespace fs = std::filesystem;

const std::string kProgram = D88CONVERT_PATH;
const std::string kUsage = "Usage: " + kProgram + " IMAGE [IMAGE ...] OUT.d88\n";

struct Expected {
  std::string out;
  std::string err;
  int status;
  FileMap files;                                // every regular file left
  std::map<std::string, fs::file_type> others;  // every other entry left
};

void runAndCompare(const std::string& what, const fixture::ScratchDir& dir, const std::vector<std::string>& arguments,
                   const Expected& expected) {
  const fixture::RunResult result = fixture::runProgram(kProgram, arguments, dir.path());
  EXPECT_EQ(result.status, expected.status) << what;
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
  EXPECT_EQ(dir.files(), expected.files) << what;
  EXPECT_EQ(fixture::otherEntries(dir), expected.others) << what;
}

TEST(CommandLine, UsageHelpAndVersion) {
  fixture::ScratchDir dir;
  const Bytes image = fixture::toolDisk(4).build();
  fixture::writeFile(dir.file("disk.d88"), image);
  const FileMap untouched = dir.files();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string out, err;
    int status;
  } cases[] = {
      {"no argument", {kProgram}, "", kUsage, 1},
      {"one argument", {kProgram, "disk.d88"}, "", kUsage, 1},
      {"a second read that is missing", {kProgram, "disk.d88", "a.d88", "b.d88"}, "", kProgram + ": cannot read a.d88\n", 1},
      {"an option among the reads", {kProgram, "disk.d88", "-x", "b.d88"}, "", kUsage, 1},
      {"an option for the image", {kProgram, "-x", "out.d88"}, "", kUsage, 1},
      {"an option for the output", {kProgram, "disk.d88", "--force"}, "", kUsage, 1},
      {"standard output is no output name", {kProgram, "disk.d88", "-"}, "", kUsage, 1},
      {"--version", {kProgram, "--version"}, "d88convert " VORINDAL_VERSION "\n", "", 0},
      {"--version with more words", {kProgram, "--version", "x"}, "", kUsage, 1},
  };
  for (const auto& c : cases) runAndCompare(c.what, dir, c.arguments, Expected{c.out, c.err, c.status, untouched, {}});

  const fixture::RunResult help = fixture::runProgram(kProgram, {"d88convert", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.compare(0, 51, "Usage: d88convert IMAGE [IMAGE ...] OUT.d88\nWrites "), 0) << help.out;
  EXPECT_NE(help.out.find("Exit status:\n  0  written\n"), std::string::npos) << help.out;
  EXPECT_EQ(dir.files(), untouched);
}

TEST(Reading, WhatIsNoDiskIsNotWritten) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("empty.img"), {});
  fixture::writeFile(dir.file("short.img"), Bytes(100, 0xE5));
  fs::create_directory(dir.file("folder"));
  const FileMap untouched = dir.files();
  const std::map<std::string, fs::file_type> folder = {{"folder", fs::file_type::directory}};
  struct Case {
    const char* what;
    std::string image, err;
  } cases[] = {
      {"a missing file", "missing.img", kProgram + ": cannot read missing.img\n"},
      {"a directory", "folder", kProgram + ": cannot read folder\n"},
      {"an empty file", "empty.img", kProgram + ": empty.img holds no disk in any format d88convert reads\n"},
      {"shorter than a D88 header", "short.img",
       kProgram + ": short.img holds no disk in any format d88convert reads\n"},
  };
  for (const auto& c : cases) {
    runAndCompare(c.what, dir, {kProgram, c.image, "out.d88"}, Expected{"", c.err, 1, untouched, folder});
  }
}

// A D88 beyond the spool bound is refused before anything is read or
// written: the output is written from one buffer.
TEST(Reading, AD88BeyondTheSpoolBoundIsRefused) {
  constexpr std::uint32_t kBeyond = (std::uint32_t{256} << 20) + 1;
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("big.d88"), DiskBuilder().sizeField(kBeyond).build());
  std::error_code error;
  fs::resize_file(dir.file("big.d88"), kBeyond, error);
  if (error) GTEST_SKIP() << "cannot make a 256 MiB sparse file here: " << error.message();
  const fixture::RunResult result = fixture::runProgram(kProgram, {kProgram, "big.d88", "out.d88"}, dir.path());
  fs::remove(dir.file("big.d88"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kProgram + ": big.d88 is larger than the 268435456 bytes d88convert converts\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

// A D88 input is copied as it is, whatever it holds: several disks, a disk
// cut short, marks; into the current directory or another one.
TEST(Writing, AD88IsWrittenAsItsOwnBytes) {
  DiskBuilder marked = fixture::toolDisk(40);
  marked.sector(34, 4).status = 0xB0;
  marked.sector(23, 2).deleted = 0x10;
  const Bytes tool = fixture::toolDisk(40).build();
  struct Case {
    const char* what;
    Bytes image;
  } cases[] = {
      {"the tool disk", tool},
      {"with marks", marked.build()},
      {"two disks", fixture::concat({fixture::toolDisk(4, false).build(), tool})},
      {"cut short", Bytes(tool.begin(), tool.end() - 1000)},
  };
  for (const auto& c : cases) {
    for (const std::string output : {"ten.d88", "sub/ten.d88"}) {
      fixture::ScratchDir dir;
      fixture::writeFile(dir.file("ten.img"), c.image);
      fs::create_directory(dir.file("sub"));
      runAndCompare(std::string(c.what) + " to " + output, dir, {kProgram, "ten.img", output},
                    Expected{"", "", 0,
                             output == "ten.d88" ? FileMap{{"ten.img", c.image}, {"ten.d88", c.image}}
                                                 : FileMap{{"ten.img", c.image}},
                             {{"sub", fs::file_type::directory}}});
      if (output != "ten.d88") {
        EXPECT_EQ(fixture::readFile(dir.file("sub/ten.d88")), c.image) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("sub")), fs::directory_iterator()), 1) << c.what;
      }
    }
  }
}

// The same setups at the output name as the cutter's blocks meet.
TEST(Writing, TheOutputNameIsReplacedByTheCuttersRules) {
  fixture::ScratchDir outside;
  fixture::writeFile(outside.file("victim"), fixture::toBytes("precious\n"));
  const Bytes image = fixture::toolDisk(40).build();
  const std::string name = "OUT.d88";
  const std::string noLinks = fixture::symbolicLinksCannotBeMade();
  std::size_t leftOut = 0;
  for (const fixture::OutputNameSetup& setup : fixture::outputNameSetups()) {
    if (setup.needsSymbolicLinks && !noLinks.empty()) {
      ++leftOut;
      continue;
    }
    const std::string imageName = setup.imageIsTheName ? name : "ten.img";
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file(imageName), image);
    setup.prepare(dir, name, imageName, outside);
    Expected expected{"", "", 0, dir.files(), fixture::otherEntries(dir)};
    switch (setup.outcome) {
      case fixture::OutputOutcome::kReplaced:
        expected.files[name] = image;
        expected.others.erase(name);
        break;
      case fixture::OutputOutcome::kCannotCreate:
        expected.err = kProgram + ": cannot create OUT.d88\n";
        expected.status = 2;
        break;
      case fixture::OutputOutcome::kIsTheImage:
        expected.err = kProgram + ": OUT.d88 is the image itself; it is left alone\n";
        expected.status = 2;
        break;
    }
    runAndCompare(setup.what, dir, {kProgram, imageName, name}, expected);
  }
  if (leftOut > 0) std::printf("symbolic links cannot be made here (%s): %zu rows left out\n", noLinks.c_str(), leftOut);
  EXPECT_EQ(outside.files(), (FileMap{{"victim", fixture::toBytes("precious\n")}}));
}

#if !defined(_WIN32)
// "-" is standard input, read whole as a pipe is; a file called "-" is "./-".
TEST(Reading, StandardInputIsDash) {
  if (!fs::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh to make a pipe with";
  const Bytes image = fixture::toolDisk(40).build();
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("ten.img"), image);
  const fixture::RunResult piped =
      fixture::runShellCommand("cat ten.img | " + fixture::shellWordFor(kProgram) + " - out.d88", dir.path());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(dir.files(), (FileMap{{"ten.img", image}, {"out.d88", image}}));
}
#endif

}  // namespace
