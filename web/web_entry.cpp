// What the page calls: the two programs run in-process with the words a
// command line would give them, on an image the page has put into the
// current (in-memory) directory. Everything else, every rule and message,
// is the programs' own.
#include <cstdio>
#include <cstring>
#include <string>

#include "cutter.h"
#include "d88info.h"

namespace {

// Runs `entry` as `program IMAGE` and flushes both streams, so that the page
// has every byte of the run before the call returns.
int runAsCommand(int (*entry)(int, char**), const char* program, const char* image) {
  std::string programWord = program;
  // A file called "--help" is named "./--help", as on a command line.
  std::string imageWord = image[0] == '-' ? std::string("./") + image : std::string(image);
  char* argv[] = {&programWord[0], &imageWord[0], nullptr};
  const int status = entry(2, argv);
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
  return runAsCommand(runCutter, "vorindal-cut", image);
}

// d88info IMAGE; returns its exit status.
int vorindal_web_d88info(const char* image) { return runAsCommand(runD88info, "d88info", image); }

}  // extern "C"
