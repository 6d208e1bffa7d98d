// What the page calls: the two programs run in-process with the words a
// command line would give them, on an image the page has put into the
// current (in-memory) directory. Everything else, every rule and message,
// is the programs' own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cutter.h"
#include "d88info.h"

namespace {

// Runs `entry` as `program [OPTION] IMAGE` and flushes both streams, so
// that the page has every byte of the run before the call returns.
int runAsCommand(int (*entry)(int, char**), const char* program, const char* option, const char* image) {
  std::vector<std::string> words{program};
  if (option != nullptr) words.emplace_back(option);
  // A file called "--help" is named "./--help", as on a command line.
  words.push_back(image[0] == '-' ? std::string("./") + image : std::string(image));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const int status = entry(static_cast<int>(words.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace

extern "C" {

// vorindal-cut IMAGE; returns its exit status.
int vorindal_web_cut(const char* image) {
  // The transfer buffer as a fresh process would find it: the page runs the
  // cutter once per image in one module instance.
  std::memset(transferBuffer, 0, sizeof transferBuffer);
  return runAsCommand(runCutter, "vorindal-cut", nullptr, image);
}

// d88info IMAGE; returns its exit status.
int vorindal_web_d88info(const char* image) { return runAsCommand(runD88info, "d88info", nullptr, image); }

// d88info --json IMAGE: the facts the page reads each block's outcome from.
int vorindal_web_d88info_json(const char* image) { return runAsCommand(runD88info, "d88info", "--json", image); }

}  // extern "C"
