#include "program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fixture {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "vorindal-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::map<std::string, Bytes> ScratchDir::files() const {
  std::map<std::string, Bytes> found;
  for (const auto& entry : fs::directory_iterator(path_)) {
    if (entry.is_regular_file()) found[entry.path().filename().string()] = readFile(entry.path().string());
  }
  return found;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
                     bool mergeStreams) {
  // Captured into files outside cwd, so that cwd holds only what the program
  // itself leaves there.
  ScratchDir capture;
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");

  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = mergeStreams ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");

  RunResult result;
  const Bytes out = readFile(outPath);
  const Bytes err = mergeStreams ? Bytes{} : readFile(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string hexBytes(const std::string& hex) {
  std::string bytes;
  std::string digits;
  for (char ch : hex) {
    if (ch == ' ') continue;
    digits += ch;
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  return bytes;
}

}  // namespace fixture
