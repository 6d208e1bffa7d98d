// What a directory can hold at an output name before a program writes it,
// shared by the tests of every program that writes files beside an input
// image (the cutter's blocks, d88convert's D88), so that each meets the same
// hard links, symbolic links, directories and the image itself.
#ifndef VORINDAL_TESTING_OUTPUT_NAME_SETUPS_H
#define VORINDAL_TESTING_OUTPUT_NAME_SETUPS_H

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"

namespace fixture {

// What the program makes of the name.
enum class OutputOutcome {
  kReplaced,      // a new regular file with the output; nothing written through
  kCannotCreate,  // left as it was, with the program's cannot-create message
  kIsTheImage,    // the image itself: left as it was, with the program's message
  kIsADevice,     // a device, a socket, or a link to one or to a pipe: left as it
                  // was, with the program's cannot-create outcome (d88convert says why)
};

struct OutputNameSetup {
  const char* what;
  // Makes what `dir` holds at `name` before the run; the image is already
  // in `dir` as `image`, and `outside` (another directory) holds "victim".
  std::function<void(const ScratchDir& dir, const std::string& name, const std::string& image,
                     const ScratchDir& outside)>
      prepare;
  OutputOutcome outcome;
  // The image itself is written under the output's name and named so.
  bool imageIsTheName = false;
  bool needsSymbolicLinks = false;
  // Device nodes can be made (mknod) only by root.
  bool needsRoot = false;
  // The permission bits (st_mode & 07777) the name has after the run; -1:
  // not looked at.
  int permissionsAfter = -1;
};

// Every setup, in a fixed order; the test leaves out those that need
// symbolic links where none can be made (see symbolicLinksCannotBeMade) and
// those that need root where it is not (see rootCannotBeUsed). A setup that
// cannot make what it says throws std::runtime_error.
const std::vector<OutputNameSetup>& outputNameSetups();

// Empty where symbolic links can be made, else why not (wine, and Windows
// without the right to make them).
std::string symbolicLinksCannotBeMade();

// Empty where the tests run as root, else why not.
std::string rootCannotBeUsed();

// The permission bits (st_mode & 07777) of `path` itself; -1 when it cannot
// be looked at or the system has none (Windows).
int permissionsOf(const std::string& path);

// Every entry directly inside `dir` that is not a regular file, links not
// followed, by name.
std::map<std::string, std::filesystem::file_type> otherEntries(const ScratchDir& dir);

}  // namespace fixture

#endif  // VORINDAL_TESTING_OUTPUT_NAME_SETUPS_H
