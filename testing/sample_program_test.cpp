// The sample generator's command line: --help answers instead of writing a
// sample called "--help", and "--" lets a sample be named like an option.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "program_run.h"

namespace {

const std::string kProgram = VORINDAL_SAMPLE_PATH;

TEST(SampleProgram, HelpUsageAndNames) {
  const std::string usage =
      "Usage: vorindal-sample [--format FORMAT] [--] OUTPUT\n"
      "FORMAT is one of: d88 imd td0 dmk dsk hfe mfm scp (d88 when not given)\n";
  // The expected bytes for every case that writes a file: d88 is the default format, so naming it
  // explicitly must change nothing.
  const fixture::Bytes sample = fixture::toolDisk().build();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // Usage that was asked for goes to standard output with status 0; the same text after a
    // mistake goes to standard error with status 1.
    std::string out, err;
    int status;
    std::vector<std::string> written;  // names of the samples left
  } cases[] = {
      {"--help", {"vorindal-sample", "--help"}, usage, "", 0, {}},
      {"-h", {"vorindal-sample", "-h"}, usage, "", 0, {}},
      {"no argument", {"vorindal-sample"}, "", usage, 1, {}},
      {"another option", {"vorindal-sample", "-x"}, "", usage, 1, {}},
      {"an unknown format", {"vorindal-sample", "--format", "zip", "a"}, "", usage, 1, {}},
      {"a name", {"vorindal-sample", "s.d88"}, "", "", 0, {"s.d88"}},
      {"a name like an option after --", {"vorindal-sample", "--", "--help"}, "", "", 0, {"--help"}},
      {"with a format and --", {"vorindal-sample", "--format", "d88", "--", "-h"}, "", "", 0, {"-h"}},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps one case's sample from being counted in the next.
    fixture::ScratchDir dir;
    const fixture::RunResult result = fixture::runProgram(kProgram, c.arguments, dir.path());
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    std::map<std::string, fixture::Bytes> expected;
    for (const std::string& name : c.written) expected[name] = sample;
    // Comparing whole maps checks names, contents and the absence of extra files at once. For the
    // unknown format the expected map is empty, so even an empty file "a" left behind would fail.
    EXPECT_EQ(dir.files(), expected) << c.what;
  }
}

}  // namespace
