#include "command_line.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

bool is(const char* word, const char* option) { return std::strcmp(word, option) == 0; }
bool asksForHelp(const char* word) { return is(word, "-h") || is(word, "--help"); }
bool asksForVersion(const char* word) { return is(word, "-V") || is(word, "--version"); }

// A word that may be an option: help, version, one of the flags, or
// unknown. False when it is none of the program's (flags untouched).
bool readOption(const char* word, const OptionRules& rules, CommandLine& line) {
  if (asksForHelp(word)) {
    line.answer = CommandLine::Answer::kHelp;
    return true;
  }
  if (asksForVersion(word)) {
    line.answer = CommandLine::Answer::kVersion;
    return true;
  }
  for (std::size_t f = 0; f < rules.flags.size(); ++f) {
    if (rules.flags[f] == word) {
      line.flagsGiven[f] = true;
      return true;
    }
  }
  return false;
}

// Options wherever they stand, up to "--".
CommandLine readAnywhere(int argc, char** argv, const OptionRules& rules, CommandLine line) {
  bool options = true, unknown = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* word = argv[i];
    if (!options || !looksLikeAnOption(word)) {
      line.names.push_back(word);
    } else if (is(word, "--")) {
      options = false;
    } else if (readOption(word, rules, line)) {
      if (line.answer != CommandLine::Answer::kRun) return line;
    } else if (rules.unknown == OptionRules::Unknown::kName) {
      line.names.push_back(word);
    } else {
      unknown = true;  // a help or version word later still answers
    }
  }
  if (unknown) line.answer = CommandLine::Answer::kUsageError;
  return line;
}

// Help or version as the one word; "--" only first; no option after.
CommandLine readAlone(int argc, char** argv, const OptionRules& rules, CommandLine line) {
  int first = 1;
  if (argc == 2 && argv[1] != nullptr && (asksForHelp(argv[1]) || asksForVersion(argv[1]))) {
    readOption(argv[1], rules, line);
    return line;
  }
  if (argc >= 2 && argv[1] != nullptr && is(argv[1], "--")) first = 2;
  for (int i = first; i < argc && argv[i] != nullptr; ++i) {
    const char* word = argv[i];
    // After a first "--" every word is a name.
    const bool option = first == 1 && looksLikeAnOption(word);
    // Help or version among other words is no name, whatever the rule for
    // other option-like words.
    const bool stray =
        option && (asksForHelp(word) || asksForVersion(word) || rules.unknown == OptionRules::Unknown::kUsageError);
    if (stray) line.answer = CommandLine::Answer::kUsageError;
    line.names.push_back(word);
  }
  return line;
}

}  // namespace

bool looksLikeAnOption(const char* word) { return word[0] == '-' && word[1] != '\0'; }

bool namesStandardInputTwice(const std::vector<const char*>& images) {
  std::size_t named = 0;
  for (const char* image : images) named += is(image, "-") ? 1 : 0;
  return named > 1;
}

CommandLine readCommandLine(int argc, char** argv, const OptionRules& rules) {
  CommandLine line;
  line.flagsGiven.assign(rules.flags.size(), false);
  return rules.place == OptionRules::Place::kAnywhere ? readAnywhere(argc, argv, rules, std::move(line))
                                                      : readAlone(argc, argv, rules, std::move(line));
}
