// Runs a built program in a scratch directory and captures everything it
// leaves behind, for end-to-end tests that compare exact bytes.
#ifndef VORINDAL_TESTING_PROGRAM_RUN_H
#define VORINDAL_TESTING_PROGRAM_RUN_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"

namespace fixture {

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
  int status = -1;  // exit status; -1 if the program did not exit normally
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Every regular file directly inside, by name.
  std::map<std::string, Bytes> files() const;

 private:
  std::string path_;
};

// The words that run a built program on this machine, from
// VORINDAL_TEST_EMULATOR (the build's cross-compiling emulator, such as
// qemu-user); empty when the programs run directly.
std::vector<std::string> testEmulator();

// Runs `program` with argv[0] = arguments[0] (argv exactly as given) in
// directory `cwd`, through the test emulator if there is one, with stdout
// and stderr captured separately, or both into `out` (as `2>&1` would) when
// mergeStreams is set. Throws std::runtime_error when the program cannot be
// started or its output cannot be read back.
// The program's locale is fixed, whatever the tests run under: English
// (LC_ALL=C.UTF-8), or with `locale` (such as {"LANG=ja_JP.UTF-8"}) exactly those
// of LC_ALL, LC_MESSAGES and LANG set, the others empty.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
                     bool mergeStreams = false, const std::vector<std::string>& locale = {});

// What a program left: its run, and every file in the directory it ran in.
struct RunAndFiles {
  RunResult run;
  std::map<std::string, Bytes> files;
};

// Writes `images` into one fresh directory under their names, then runs
// `program` in another, empty one with argv[0] = `name` and the images'
// paths in the order given. Throws like runProgram and writeFile.
RunAndFiles runOnImages(const std::string& program, const std::string& name,
                        const std::vector<std::pair<std::string, Bytes>>& images);

// POSIX shells only. `command` run by this machine's /bin/sh in `cwd`,
// never through the test emulator (the shell is not a built program); name
// a built program inside it with shellWordFor. Throws like runProgram, and
// when there is no /bin/sh.
RunResult runShellCommand(const std::string& command, const std::string& cwd);
// A built program as a word of a shell command: quoted, and behind the test
// emulator if there is one.
std::string shellWordFor(const std::string& program);

// What the system says (strerror) when a program opens a missing file whose
// name holds control bytes such as "\n" and ESC: that it does not exist on
// POSIX; Windows can hold no such name and says the argument is invalid.
std::string missingControlByteNameReason();

Bytes toBytes(const std::string& text);
// "83 74 2e" -> the bytes 0x83 0x74 0x2e; spaces are ignored.
std::string hexBytes(const std::string& hex);

}  // namespace fixture

#endif  // VORINDAL_TESTING_PROGRAM_RUN_H
