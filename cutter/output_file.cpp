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
char pendingTemporary[4200];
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

// "DIR/.NAME.tmp-PID-N" for "DIR/NAME": beside the name, so that the rename
// stays in one directory; the leading dot and the suffix keep it from being
// any output name, the process id from another run's.
bool temporaryName(const char* name, unsigned attempt, char* out, std::size_t room) {
  static const unsigned long processId = currentProcessId();
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p) {
#if defined(_WIN32)
    if (*p == '\\' || *p == ':') base = p + 1;
#endif
    if (*p == '/') base = p + 1;
  }
  const std::size_t directoryLength = static_cast<std::size_t>(base - name);
  if (directoryLength >= room) return false;
  const int length = std::snprintf(out, room, "%.*s.%s.tmp-%lu-%u", static_cast<int>(directoryLength), name, base,
                                   processId, attempt);
  return length > 0 && static_cast<std::size_t>(length) < room;
}

// True when `name`, which exists, is the input image itself, under this or
// another name. Replacing it would take away the image the run still reads
// (and on some systems the image open for reading cannot be replaced).
bool isInputImage(const char* name, std::filesystem::file_type type, const InputImage& input) {
  if (input.path == nullptr) return false;
  std::error_code error;
  if (input.sizeKnown && type == std::filesystem::file_type::regular) {
    // One file has one size: a name of another size is not it.
    const std::uintmax_t size = std::filesystem::file_size(name, error);
    if (error || size != input.size) return false;
  }
  return std::filesystem::equivalent(input.path, name, error) && !error;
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

OutputResult writeOutputFile(const char* name, const InputImage& input, const std::uint8_t* bytes,
                             std::size_t length) {
  // One look at the name, not following a link: in a fresh directory it is
  // all an output costs before it is written.
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::symlink_status(name, error).type();
  if (type == std::filesystem::file_type::directory) return OutputResult::kCannotCreate;
  if (type != std::filesystem::file_type::not_found && isInputImage(name, type, input)) {
    return OutputResult::kIsTheImage;
  }
  return replaceWithNewFile(name, bytes, length);
}
