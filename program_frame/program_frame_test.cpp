#include "program_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What each of a frame's words was asked for, by whom.
struct Asked {
  std::string help, usage, cannotWrite;
};

ProgramFrame frameTelling(Asked& asked) {
  ProgramFrame frame;
  frame.ownName = "tool";
  frame.rules = OptionRules{{"--flag"}, OptionRules::Place::kAnywhere, OptionRules::Unknown::kUsageError};
  frame.help = [&asked](const char* program) { asked.help += program; };
  frame.usage = [&asked](const char* program) { asked.usage += program; };
  frame.cannotWriteOutput = [&asked](const char* program) { asked.cannotWrite += program; };
  frame.lineFits = [](const CommandLine& line) { return line.names.size() == 1; };
  frame.done = 7;
  frame.cannotStart = 3;
  return frame;
}

TEST(ProgramFrame, AnswersHelpVersionAndUsageAndLeavesTheRestToTheProgram) {
  struct Case {
    std::vector<const char*> words;
    bool answered;
    int status;
    const char* help;
    const char* usage;
  } cases[] = {
      {{"prog", "-h"}, true, 7, "prog", ""},
      {{"prog", "a", "--help"}, true, 7, "prog", ""},
      {{"prog", "-V"}, true, 7, "", ""},
      {{"prog", "--nope", "a"}, true, 3, "", "prog"},
      {{"prog"}, true, 3, "", "prog"},              // no name: the program's rule says no
      {{"prog", "a", "b"}, true, 3, "", "prog"},    // two: no either
      {{"prog", "a", "--flag"}, false, 0, "", ""},  // the program's own to run
      {{nullptr}, true, 3, "", "tool"},             // no argv[0]: the frame's own name
  };
  for (const Case& c : cases) {
    Asked asked;
    std::vector<char*> argv;
    for (const char* word : c.words) argv.push_back(const_cast<char*>(word));
    const int argc = c.words.front() == nullptr ? 0 : static_cast<int>(argv.size());
    const FramedRun run = frameRun(argc, argv.data(), frameTelling(asked));
    SCOPED_TRACE(argc > 0 ? std::string(c.words.back() ? c.words.back() : "") : "no words");
    EXPECT_EQ(run.answered, c.answered);
    if (c.answered) {
      EXPECT_EQ(run.status, c.status);
    }
    EXPECT_EQ(asked.help, c.help);
    EXPECT_EQ(asked.usage, c.usage);
    EXPECT_EQ(asked.cannotWrite, "");
    if (!c.answered) {
      ASSERT_EQ(run.line.names.size(), 1u);
      EXPECT_TRUE(run.line.flagsGiven[0]);
    }
  }
}

}  // namespace
