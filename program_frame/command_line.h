// The programs' command lines: which words are options, which are the names
// they work on, and what a word that looks like an option but is none of
// theirs means. Each program states its rules; the reading is the same.
#ifndef VORINDAL_PROGRAM_FRAME_COMMAND_LINE_H
#define VORINDAL_PROGRAM_FRAME_COMMAND_LINE_H

#include <string>
#include <vector>

struct OptionRules {
  // The options the program takes besides -h/--help and -V/--version.
  std::vector<std::string> flags;
  // Where options are read. kAnywhere: every word up to "--", help and
  // version wherever they stand (the first of them answers). kAlone: help
  // and version only as the one word, "--" only as the first; after the
  // first word nothing else is an option.
  enum class Place { kAnywhere, kAlone } place = Place::kAnywhere;
  // What a word that looks like an option (a "-" and more) but is none of
  // the program's means: a usage error, or a name like any other.
  enum class Unknown { kUsageError, kName } unknown = Unknown::kUsageError;
};

struct CommandLine {
  enum class Answer { kRun, kHelp, kVersion, kUsageError } answer = Answer::kRun;
  std::vector<const char*> names;  // the words that are no options, in order
  std::vector<bool> flagsGiven;    // one for each of the rules' flags
};

// Reads argv[1] to argv[argc - 1] (stopping at a null one) by `rules`.
CommandLine readCommandLine(int argc, char** argv, const OptionRules& rules);

// Whether a word looks like an option: "-" and at least one more byte
// ("-" alone names standard input or output).
bool looksLikeAnOption(const char* word);

// Whether `images` name standard input ("-") more than once. It can be
// read only once, so every program takes that as a usage error rather than
// as a second, empty read.
bool namesStandardInputTwice(const std::vector<const char*>& images);

#endif  // VORINDAL_PROGRAM_FRAME_COMMAND_LINE_H
