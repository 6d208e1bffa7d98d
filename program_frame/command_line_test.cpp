#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

using Answer = CommandLine::Answer;

const OptionRules kCutterRules{{}, OptionRules::Place::kAlone, OptionRules::Unknown::kName};
const OptionRules kConvertRules{{}, OptionRules::Place::kAlone, OptionRules::Unknown::kUsageError};
const OptionRules kInfoRules{{"--brief", "--json"}, OptionRules::Place::kAnywhere, OptionRules::Unknown::kUsageError};

// What the rules made of the words, the names copied out while they last.
struct Read {
  Answer answer;
  std::vector<std::string> names;
  std::vector<bool> flagsGiven;
};

Read read(std::vector<std::string> words, const OptionRules& rules) {
  words.insert(words.begin(), "program");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const CommandLine line = readCommandLine(static_cast<int>(words.size()), argv.data(), rules);
  return Read{line.answer, {line.names.begin(), line.names.end()}, line.flagsGiven};
}

TEST(CommandLine, EachProgramsRulesForEveryKindOfWord) {
  struct Case {
    const char* what;
    const OptionRules* rules;
    std::vector<std::string> words;
    Answer answer;
    std::vector<std::string> names;
  } cases[] = {
      {"cutter: one image", &kCutterRules, {"a.d88"}, Answer::kRun, {"a.d88"}},
      {"cutter: -h alone", &kCutterRules, {"-h"}, Answer::kHelp, {}},
      {"cutter: --version alone", &kCutterRules, {"--version"}, Answer::kVersion, {}},
      {"cutter: any other word is an image", &kCutterRules, {"-x"}, Answer::kRun, {"-x"}},
      {"cutter: -h among images", &kCutterRules, {"a.d88", "-h"}, Answer::kUsageError, {"a.d88", "-h"}},
      {"cutter: -h before an image", &kCutterRules, {"-h", "a.d88"}, Answer::kUsageError, {"-h", "a.d88"}},
      {"cutter: -- first, then -h is an image", &kCutterRules, {"--", "-h"}, Answer::kRun, {"-h"}},
      {"cutter: -- later is an image", &kCutterRules, {"a.d88", "--"}, Answer::kRun, {"a.d88", "--"}},
      {"cutter: - is standard input", &kCutterRules, {"-"}, Answer::kRun, {"-"}},
      {"convert: -x is a mistake", &kConvertRules, {"-x", "out.d88"}, Answer::kUsageError, {"-x", "out.d88"}},
      {"convert: -- first", &kConvertRules, {"--", "-x", "out.d88"}, Answer::kRun, {"-x", "out.d88"}},
      {"convert: -- later", &kConvertRules, {"a", "--", "b"}, Answer::kUsageError, {"a", "--", "b"}},
      {"convert: - both ways", &kConvertRules, {"-", "-"}, Answer::kRun, {"-", "-"}},
      {"info: flags anywhere", &kInfoRules, {"a", "--brief", "b"}, Answer::kRun, {"a", "b"}},
      {"info: unknown option", &kInfoRules, {"a", "-x"}, Answer::kUsageError, {"a"}},
      {"info: help after an unknown option answers", &kInfoRules, {"-x", "--help"}, Answer::kHelp, {}},
      {"info: help before an unknown option answers", &kInfoRules, {"--help", "-x"}, Answer::kHelp, {}},
      {"info: the first of help and version answers", &kInfoRules, {"-V", "a", "-h"}, Answer::kVersion, {}},
      {"info: after -- every word is a name", &kInfoRules, {"--", "-h", "--json"}, Answer::kRun, {"-h", "--json"}},
  };
  for (const Case& c : cases) {
    const Read line = read(c.words, *c.rules);
    EXPECT_EQ(line.answer, c.answer) << c.what;
    EXPECT_EQ(line.names, c.names) << c.what;
  }
  const Read flags = read({"--json", "a"}, kInfoRules);
  EXPECT_EQ(flags.flagsGiven, (std::vector<bool>{false, true}));
}

TEST(CommandLine, StandardInputIsNamedOnceAtMost) {
  const struct {
    std::vector<const char*> images;
    bool twice;
  } cases[] = {
      {{}, false}, {{"-"}, false}, {{"a", "-", "b"}, false}, {{"-", "-"}, true}, {{"-", "a", "-"}, true},
      {{"./-", "-"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(namesStandardInputTwice(c.images), c.twice) << c.images.size();
}

}  // namespace
