// Starting a program and waiting for it: the one place where the test
// support depends on the operating system (fork and exec on POSIX,
// CreateProcess on Windows).
#ifndef VORINDAL_TESTING_CHILD_PROCESS_H
#define VORINDAL_TESTING_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace fixture {

// Runs `program` with exactly `arguments` as its argument vector (argv[0]
// included, which need not name the program) in directory `cwd`, with its
// standard output written to the file `outPath` and its standard error to
// `errPath`, or to the same file when errPath is empty, and waits for it.
// `environment` holds NAME=value entries added to the inherited environment.
// A program given without a directory is looked up in PATH.
// Returns the exit status, or -1 if the program did not exit by itself (a
// signal). Throws std::runtime_error, naming the program, when it cannot be
// started at all: no such program, no such cwd, an output file that cannot
// be created.
int runChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
                    const std::string& outPath, const std::string& errPath,
                    const std::vector<std::string>& environment);

}  // namespace fixture

#endif  // VORINDAL_TESTING_CHILD_PROCESS_H
