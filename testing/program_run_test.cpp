// The test support itself: a runner, a scratch directory or a file helper
// that claimed success without doing its work would make every other test
// pass for the wrong reason.
#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kProbe = RUNNER_PROBE_PATH;

TEST(RunProgram, HandsOverArgvExactlyAndCapturesEachStream) {
  // These cases cover an argv[0] that differs from the program's path, an empty argument, and
  // blanks, quotes and backslashes. The last matter most on Windows, where arguments travel as one
  // command line that the child splits again, and a backslash before a quote changes its meaning.
  const std::vector<std::vector<std::string>> argvs = {
      {"probe"},
      {"some/where/probe", "a"},
      {kProbe, "", "two words", "tab\there"},
      {"probe", "\"quoted\"", "back\\slash", "trailing\\", "both\\\"", "\\\\\"x"},
  };
  for (const auto& arguments : argvs) {
    fixture::ScratchDir dir;
    const fixture::RunResult result = fixture::runProgram(kProbe, arguments, dir.path());
    std::string echoed = "begin|";
    for (const auto& argument : arguments) echoed += argument + "|";
    // {"probe"} gives count 0, "err:0|" and status 40; {"some/where/probe", "a"} gives count 1,
    // "err:1|" and status 41. Starting at 40 keeps these apart from the probe's own failure status
    // 1 and the runner's -1.
    const int count = static_cast<int>(arguments.size()) - 1;
    EXPECT_EQ(result.out, echoed);
    EXPECT_EQ(result.err, "err:" + std::to_string(count) + "|");
    EXPECT_EQ(result.status, 40 + count);
    const auto files = dir.files();
    EXPECT_EQ(files.size(), 1u) << "the directory holds only what the program made";
    EXPECT_EQ(files.count("probe-ran"), 1u) << "the program ran in the directory it was given";
  }
}

TEST(RunProgram, MergedStreamsKeepTheOrderOfWrites) {
  fixture::ScratchDir dir;
  const fixture::RunResult result = fixture::runProgram(kProbe, {"probe", "x"}, dir.path(), true);
  // The probe writes to stdout, then stderr, then stdout again, so "err:1|" must land between
  // "begin|" and the arguments. Two captures joined afterwards would put it at one end.
  EXPECT_EQ(result.out, "begin|err:1|probe|x|");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 41);
}

TEST(RunProgram, FailsLoudlyWhenItCannotStartTheProgram) {
  fixture::ScratchDir dir;
  // Under an emulator this first case relies on runProgram's own check for the file, because the
  // emulator itself would start.
  EXPECT_THROW(fixture::runProgram(dir.file("no-such-program"), {"x"}, dir.path()), std::runtime_error);
  EXPECT_THROW(fixture::runProgram(kProbe, {"probe"}, dir.file("no-such-directory")), std::runtime_error);
}

// The shell is this machine's own program and must start as such under a
// cross build's emulator; the built program inside its command must not.
TEST(RunShellCommand, RunsTheBuiltProgramInsideThisMachinesShell) {
#if defined(_WIN32)
  GTEST_SKIP() << "no POSIX shell on Windows";
#endif
  if (!fs::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh here";
  fixture::ScratchDir dir;
  // The double quotes carry the apostrophe through the shell, and $? shows the probe's status, 40
  // + 1 = 41. The final echo succeeds, so the shell itself returns 0; the "exit 7" command below
  // checks that a shell's nonzero status also comes back.
  const fixture::RunResult result = fixture::runShellCommand(
      "printf 'shell|'; " + fixture::shellWordFor(kProbe) + " \"it's\"; echo \" $?\"", dir.path());
  EXPECT_EQ(result.out, "shell|begin|" + kProbe + "|it's| 41\n");
  EXPECT_EQ(result.err, "err:1|");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.files().count("probe-ran"), 1u);
  EXPECT_EQ(fixture::runShellCommand("exit 7", dir.path()).status, 7);
}

TEST(ScratchDir, IsFreshAndGoesWithEverythingInIt) {
  // The path is copied out because the directory can be checked for removal only after its object
  // is gone. The nested file makes sure that removal reaches below the top level.
  std::string kept;
  {
    fixture::ScratchDir one;
    fixture::ScratchDir two;
    EXPECT_NE(one.path(), two.path());
    EXPECT_TRUE(fs::is_directory(one.path()));
    EXPECT_TRUE(fs::is_empty(one.path()));
    fs::create_directory(one.file("inner"));
    fixture::writeFile(one.file("inner/file"), fixture::Bytes(10, 1));
    kept = one.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Files, WriteAndReadFailLoudly) {
  fixture::ScratchDir dir;
  // A text-mode stream on Windows would alter these bytes: 0x0D 0x0A is folded into one newline on
  // reading, and 0x1A can end the input early.
  const fixture::Bytes bytes = {0, 1, 0x0D, 0x0A, 0x1A, 0xFF};
  fixture::writeFile(dir.file("round"), bytes);
  EXPECT_EQ(fixture::readFile(dir.file("round")), bytes) << "written and read back byte for byte";
  EXPECT_THROW(fixture::writeFile(dir.file("missing/file"), bytes), std::runtime_error);
  EXPECT_THROW(fixture::readFile(dir.file("missing")), std::runtime_error);
}

TEST(Files, AWriteThatFailsOnlyAtCloseIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here to fail a write";
  // Three bytes stay in the stream's buffer until the file is closed.
  EXPECT_THROW(fixture::writeFile("/dev/full", {1, 2, 3}), std::runtime_error);
}

TEST(FileNames, CaseSensitivityIsProbedWithoutLeavingAFile) {
  fixture::ScratchDir dir;
  const bool sensitive = fixture::fileNamesAreCaseSensitive(dir.path());
  // Checked before the two writes below, which would hide a file left by the probe. Where case is
  // ignored, the second write lands on the first file and only one remains.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  fixture::writeFile(dir.file("name"), {1});
  fixture::writeFile(dir.file("NAME"), {2});
  EXPECT_EQ(dir.files().size(), sensitive ? 2u : 1u);
}

}  // namespace
