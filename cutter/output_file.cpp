#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "new_file.h"

namespace {

// The temporary file being written, if any, so that an interrupted run can
// still remove it. Long enough for any of our names; see temporaryName.
char pendingTemporary[96];
volatile std::sig_atomic_t pendingSet = 0;

extern "C" void removePendingAndDie(int signal) {
  if (pendingSet) std::remove(pendingTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void removeTemporaryOnInterrupt() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::signal(SIGINT, removePendingAndDie);
  std::signal(SIGTERM, removePendingAndDie);
#ifdef SIGHUP
  std::signal(SIGHUP, removePendingAndDie);
#endif
}

// ".NAME.tmp-PID-N": the leading dot and the suffix keep it from being any
// output name, the process id from another run's.
bool temporaryName(const char* name, unsigned attempt, char* out, std::size_t room) {
  static const unsigned long processId = currentProcessId();
  const int length = std::snprintf(out, room, ".%s.tmp-%lu-%u", name, processId, attempt);
  return length > 0 && static_cast<std::size_t>(length) < room;
}

void forgetTemporary(bool remove) {
  if (remove) std::remove(pendingTemporary);
  pendingSet = 0;
}

}  // namespace

OutputResult replaceWithNewFile(const char* name, const std::uint8_t* bytes, std::size_t length) {
  removeTemporaryOnInterrupt();
  // Exclusive creation: a name someone placed in the way is never opened;
  // a left-over of our own process id is stepped over.
  constexpr unsigned kAttempts = 100;
  std::FILE* out = nullptr;
  for (unsigned attempt = 0; attempt < kAttempts && out == nullptr; ++attempt) {
    if (!temporaryName(name, attempt, pendingTemporary, sizeof pendingTemporary)) return OutputResult::kCannotCreate;
    errno = 0;
    out = createNewFile(pendingTemporary);
    if (out == nullptr && errno != EEXIST) return OutputResult::kCannotCreate;
  }
  if (out == nullptr) return OutputResult::kCannotCreate;
  pendingSet = 1;

  // Unbuffered: the block goes out in one write, with no buffer allocated.
  std::setvbuf(out, nullptr, _IONBF, 0);
  const bool written = length == 0 || std::fwrite(bytes, 1, length, out) == length;
  if (std::fclose(out) != 0 || !written) {
    forgetTemporary(true);
    return OutputResult::kCannotWrite;
  }
  std::error_code error;
  std::filesystem::rename(pendingTemporary, name, error);
  if (error) {
    forgetTemporary(true);
    return OutputResult::kCannotWrite;
  }
  forgetTemporary(false);
  return OutputResult::kWritten;
}
