#include "child_process.h"

#include <cstring>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace fixture {

#ifdef _WIN32

namespace {

// One argument as the C runtime's command-line parser will split it again:
// quoted when empty or holding a space, tab or quote; a run of backslashes
// is doubled only where a quote follows it.
std::string quoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char ch : argument) {
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    if (ch == '"') backslashes = 2 * backslashes + 1;
    quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += ch;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

HANDLE openForChild(const std::string& path) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create " + path + ": error " + std::to_string(GetLastError()));
  }
  return handle;
}

// The inherited environment with `additions` appended, as the block
// CreateProcess takes: NAME=value entries each ended by a NUL, then a NUL.
std::string environmentBlock(const std::vector<std::string>& additions) {
  std::string block;
  char* inherited = GetEnvironmentStringsA();
  if (inherited == nullptr) throw std::runtime_error("cannot read the environment");
  // An addition replaces an inherited entry of its name, and a later
  // addition an earlier one, as putenv does on POSIX.
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=', 1)); };
  auto replacedLater = [&](const std::string& entry, std::size_t from) {
    for (std::size_t k = from; k < additions.size(); ++k) {
      if (nameOf(additions[k]) == nameOf(entry)) return true;
    }
    return false;
  };
  for (const char* entry = inherited; *entry != '\0'; entry += std::strlen(entry) + 1) {
    if (!replacedLater(entry, 0)) block.append(entry, std::strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(inherited);
  for (std::size_t k = 0; k < additions.size(); ++k) {
    if (!replacedLater(additions[k], k + 1)) block.append(additions[k].c_str(), additions[k].size() + 1);
  }
  block += '\0';
  return block;
}

// CreateProcess takes the application by path and searches nothing, so a
// bare name is looked up in PATH here, as execvp does on POSIX.
std::string resolveProgram(const std::string& program) {
  if (program.find_first_of("/\\:") != std::string::npos) return program;
  char found[MAX_PATH];
  const DWORD length = SearchPathA(nullptr, program.c_str(), ".exe", MAX_PATH, found, nullptr);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("cannot find " + program + " in PATH");
  return found;
}

}  // namespace

int runChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
                    const std::string& outPath, const std::string& errPath,
                    const std::vector<std::string>& environment) {
  std::string commandLine;
  for (const auto& argument : arguments) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += quoteArgument(argument);
  }
  HANDLE out = openForChild(outPath);
  HANDLE err = errPath.empty() ? out : openForChild(errPath);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::string block = environment.empty() ? std::string() : environmentBlock(environment);
  PROCESS_INFORMATION child{};
  const std::string application = resolveProgram(program);
  // wine, with many processes starting at once (ctest -j), now and then
  // fails a start with ERROR_INTERNAL_ERROR before anything ran; that one
  // error is tried again, a few times. Any other failure is final.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    started = CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                             block.empty() ? nullptr : block.data(), cwd.c_str(), &startup, &child);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    if (!started) Sleep(100);
  }
  const DWORD startError = GetLastError();
  CloseHandle(out);
  if (err != out) CloseHandle(err);
  if (!started) {
    throw std::runtime_error("cannot start " + program + " in " + cwd + ": error " + std::to_string(startError));
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  const BOOL known = GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (!known) throw std::runtime_error("cannot get the exit status of " + program);
  return static_cast<int>(status);
}

#else

namespace {

// What the child reports through the pipe when it cannot get as far as exec.
struct StartFailure {
  int step;  // 0: open outPath, 1: open errPath, 2: redirect, 3: chdir, 4: exec
  int error;
};

}  // namespace

int runChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
                    const std::string& outPath, const std::string& errPath,
                    const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> entries(environment);

  // A close-on-exec pipe: it reads as empty once exec succeeded, and carries
  // the failed step otherwise, so that a program that could not be started
  // is never mistaken for one that exited with some status.
  int report[2];
  if (pipe(report) != 0) throw std::runtime_error("pipe failed");
  fcntl(report[1], F_SETFD, FD_CLOEXEC);
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    close(report[0]);
    auto fail = [&](int step) {
      const StartFailure failure{step, errno};
      ssize_t ignored = write(report[1], &failure, sizeof failure);
      (void)ignored;
      _exit(127);
    };
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) fail(0);
    const int err = errPath.empty() ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0) fail(1);
    if (dup2(out, 1) < 0 || dup2(err, 2) < 0) fail(2);
    if (chdir(cwd.c_str()) != 0) fail(3);
    for (auto& entry : entries) putenv(entry.data());
    execvp(program.c_str(), argv.data());
    fail(4);
  }
  close(report[1]);
  StartFailure failure{};
  ssize_t got;
  do { got = read(report[0], &failure, sizeof failure); } while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  pid_t waited;
  do { waited = waitpid(child, &status, 0); } while (waited < 0 && errno == EINTR);
  if (waited != child) throw std::runtime_error("waitpid failed for " + program);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    const std::string what = failure.step == 0   ? "cannot create " + outPath
                             : failure.step == 1 ? "cannot create " + errPath
                             : failure.step == 2 ? "cannot redirect the output of " + program
                             : failure.step == 3 ? "cannot enter " + cwd + " to run " + program
                                                 : "cannot start " + program;
    throw std::runtime_error(what + ": " + std::strerror(failure.error));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace fixture
