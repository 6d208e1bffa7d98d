#include "program_run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "child_process.h"
#include "scratch_directory.h"

#ifndef VORINDAL_TEST_EMULATOR
#define VORINDAL_TEST_EMULATOR ""
#endif

namespace fixture {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : path_(makeScratchDirectory("vorindal-")) {}

ScratchDir::~ScratchDir() {
  // A failed removal is ignored, since an exception leaving a destructor would end the whole test
  // program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::map<std::string, Bytes> ScratchDir::files() const {
  std::map<std::string, Bytes> found;
  for (const auto& entry : fs::directory_iterator(path_)) {
    // is_regular_file follows symbolic links, so a link to a regular file appears under the link's
    // name with the target's contents. Subdirectories and dangling links are left out.
    if (entry.is_regular_file()) found[entry.path().filename().string()] = readFile(entry.path().string());
  }
  return found;
}

std::vector<std::string> testEmulator() {
  std::vector<std::string> words;
  std::istringstream emulator(VORINDAL_TEST_EMULATOR);
  // Words are split at whitespace alone, with no quoting, so a path holding a space would become
  // two words.
  for (std::string word; emulator >> word;) words.push_back(word);
  return words;
}

namespace {

RunResult runCaptured(const std::string& executable, const std::vector<std::string>& command, const std::string& cwd,
                      bool mergeStreams, const std::vector<std::string>& environment) {
  // Captured into files outside cwd, so that cwd holds only what the program
  // itself leaves there.
  ScratchDir capture;
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");
  RunResult result;
  // When the streams are merged, an empty path replaces errPath and stderr's file is not read
  // below; everything is expected in outPath.
  result.status =
      runChildProcess(executable, command, cwd, outPath, mergeStreams ? std::string() : errPath, environment);
  const Bytes out = readFile(outPath);
  const Bytes err = mergeStreams ? Bytes{} : readFile(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

}  // namespace

// The locale variables a program is run with: English unless `locale` says
// otherwise (C.UTF-8), never what the tests themselves run under.
std::vector<std::string> localeEntries(const std::vector<std::string>& locale) {
  // C.UTF-8, not C: an emulator such as wine takes its own file-name
  // encoding from the locale, and the programs' English is the same.
  if (locale.empty()) return {"LC_ALL=C.UTF-8", "LC_MESSAGES=", "LANG="};
  std::vector<std::string> entries{"LC_ALL=", "LC_MESSAGES=", "LANG="};
  entries.insert(entries.end(), locale.begin(), locale.end());
  return entries;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
                     bool mergeStreams, const std::vector<std::string>& locale) {
  // Under an emulator the program becomes its argument, and the emulator
  // decides what the program sees as argv[0]: qemu-user takes it from
  // QEMU_ARGV0 (other emulators ignore the variable).
  const std::vector<std::string> emulator = testEmulator();
  std::string executable = program;
  std::vector<std::string> command = arguments;
  std::vector<std::string> environment = localeEntries(locale);
  if (!emulator.empty()) {
    // The emulator would start and then fail on its own terms; a missing
    // program must fail here as an exec would.
    if (!fs::is_regular_file(program)) throw std::runtime_error("cannot start " + program + ": no such file");
    executable = emulator.front();
    command = emulator;
    command.push_back(program);
    if (!arguments.empty()) {
      command.insert(command.end(), arguments.begin() + 1, arguments.end());
      environment.push_back("QEMU_ARGV0=" + arguments.front());
    }
  }
  return runCaptured(executable, command, cwd, mergeStreams, environment);
}

RunResult runShellCommand(const std::string& command, const std::string& cwd) {
  if (!fs::exists("/bin/sh")) throw std::runtime_error("no /bin/sh to run: " + command);
  return runCaptured("/bin/sh", {"sh", "-c", command}, cwd, false, localeEntries({}));
}

std::string missingControlByteNameReason() {
#if defined(_WIN32)
  return std::strerror(EINVAL);
#else
  return std::strerror(ENOENT);
#endif
}

std::string shellWordFor(const std::string& program) {
  std::string words;
  // Each emulator word is quoted separately; quoting them together would make the shell look for
  // one program with spaces in its name.
  for (const auto& word : testEmulator()) words += shellQuoted(word) + " ";
  return words + shellQuoted(program);
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string hexBytes(const std::string& hex) {
  std::string bytes;
  std::string digits;
  for (char ch : hex) {
    if (ch == ' ') continue;
    digits += ch;
    // Digits pair up by count, not by the spaces between them, so "8374" and "83 74" give the same
    // two bytes.
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  return bytes;
}

RunAndFiles runOnImages(const std::string& program, const std::string& name,
                        const std::vector<std::pair<std::string, Bytes>>& images) {
  const ScratchDir inputs;
  std::vector<std::string> arguments = {name};
  for (const auto& image : images) {
    arguments.push_back(inputs.file(image.first));
    // arguments.back() is the path pushed just above, so the file is written exactly where the
    // program will be told to look.
    writeFile(arguments.back(), image.second);
  }
  const ScratchDir out;
  RunAndFiles left;
  left.run = runProgram(program, arguments, out.path());
  // The files are read after the run and while `out` still exists; its destructor removes them on
  // return.
  left.files = out.files();
  return left;
}

}  // namespace fixture
