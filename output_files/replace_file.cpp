#include "replace_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "path_separators.h"
#include "termination_signals.h"

namespace {

// The batch open now, if any: named only while it exists.
OutputBatch* openBatch = nullptr;

}  // namespace

// The hold of the termination signals for one replacement, from before its
// temporary file is created until its name is in order again: its own, or
// the open batch's, which lasts until the batch ends.
class SignalHold {
 public:
  SignalHold() {
    if (openBatch != nullptr && openBatch->holding_) return;
    ignoreFileSizeLimitSignal();
    holdTerminationSignals();
    if (openBatch != nullptr) {
      openBatch->holding_ = true;
    } else {
      own_ = true;
    }
  }
  // After the rename or removal: outside a batch, a signal that came
  // meanwhile may end the process now.
  ~SignalHold() {
    if (own_) releaseTerminationSignals();
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  bool own_ = false;
};

namespace {

// ".NAME.tmp-PID-N" beside NAME, in the same directory so that the rename
// cannot cross file systems: the leading dot and the suffix keep it from
// being any output name, the process id from another run's. A NAME so long
// that the suffix would take it past what the file system allows gets the
// short form ".tmp-PID-N" (shortForm) instead.
bool temporaryName(const char* name, unsigned attempt, bool shortForm, char* out, std::size_t room) {
  static const unsigned long processId = currentProcessId();
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (endsDirectoryPart(*p)) base = p + 1;
  }
  const int directoryLength = static_cast<int>(base - name);
  const int length =
      shortForm ? std::snprintf(out, room, "%.*s.tmp-%lu-%u", directoryLength, name, processId, attempt)
                : std::snprintf(out, room, "%.*s.%s.tmp-%lu-%u", directoryLength, name, base, processId, attempt);
  return length > 0 && static_cast<std::size_t>(length) < room;
}

// Creates the first free temporary name for `name` into `temporary`:
// exclusive creation, so that a name someone placed in the way is never
// opened, and a left-over of our own process id is stepped over. A
// descriptor, or -1 with errno as the last creation left it.
int createTemporary(const char* name, bool shortForm, unsigned permissions, char* temporary, std::size_t room) {
  constexpr unsigned kAttempts = 100;
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    if (!temporaryName(name, attempt, shortForm, temporary, room)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    errno = 0;
    const int out = createNewFile(temporary, permissions);
    if (out >= 0 || errno != EEXIST) return out;
  }
  return -1;
}

OutputResult removeAndFail(const char* temporary) {
  std::remove(temporary);
  return OutputResult::kCannotWrite;
}

}  // namespace

OutputBatch::OutputBatch() : outer_(openBatch) { openBatch = this; }

OutputBatch::~OutputBatch() {
  openBatch = outer_;
  if (!holding_) return;
  // A batch inside another joins it: its hold lasts until the outer one ends.
  if (outer_ != nullptr) {
    outer_->holding_ = true;
  } else {
    releaseTerminationSignals();
  }
}

OutputResult replaceWithNewFile(const char* name, const std::uint8_t* bytes, std::size_t length, int permissions) {
  // Long enough for any path a system takes, with the suffix; a longer one
  // cannot be created (kCannotCreate).
  char temporary[4200];
  constexpr unsigned kNewFilePermissions = 0666;  // what fopen gives, less the umask
  const unsigned createWith = permissions >= 0 ? static_cast<unsigned>(permissions) : kNewFilePermissions;
  const SignalHold hold;
  int out = createTemporary(name, false, createWith, temporary, sizeof temporary);
  // A name of up to the file system's limit fits where its suffixed
  // temporary name does not.
  if (out < 0 && errno == ENAMETOOLONG) out = createTemporary(name, true, createWith, temporary, sizeof temporary);
  if (out < 0) return OutputResult::kCannotCreate;
  // The block goes out in one write, with no buffer allocated.
  const bool written = writeNewFile(out, bytes, length);
  if (!finishNewFile(out, permissions) || !written) return removeAndFail(temporary);
  std::error_code error;
  std::filesystem::rename(temporary, name, error);
  if (error) return removeAndFail(temporary);
  return OutputResult::kWritten;
}

OutputResult writeOutputFile(const char* name, const std::uint8_t* bytes, std::size_t length,
                             const FileIdentity& image) {
  // One look at the name, not following a link: in a fresh directory it is
  // all a block costs before it is written.
  const NameLook look = lookAtName(name);
  switch (look.kind) {
    case NameLook::Kind::kNone: return replaceWithNewFile(name, bytes, length);
    case NameLook::Kind::kDirectory: return OutputResult::kIsDirectory;
    case NameLook::Kind::kDevice: return OutputResult::kIsDevice;
    case NameLook::Kind::kSymbolicLink: {
      const NameLook target = lookThroughLinks(name);
      // /dev/stdout and /dev/fd/N lead to the terminal, a pipe or the file
      // the output was redirected to: replacing the link would take it from
      // everyone and send the bytes nowhere.
      if (target.kind == NameLook::Kind::kDevice || target.kind == NameLook::Kind::kPipe ||
          sameFile(target.identity, identityOfStandardStream(1)) ||
          sameFile(target.identity, identityOfStandardStream(2))) {
        return OutputResult::kIsDevice;
      }
      // Replacing the image would take away what is still being read (and
      // on some systems the image open for reading cannot be replaced).
      if (sameFile(target.identity, image)) return OutputResult::kIsImage;
      return replaceWithNewFile(name, bytes, length);
    }
    case NameLook::Kind::kRegular:
      if (sameFile(look.identity, image)) return OutputResult::kIsImage;
      return replaceWithNewFile(name, bytes, length, static_cast<int>(look.permissions));
    case NameLook::Kind::kPipe:
      // A FIFO is only a name: it is replaced, never opened (which would
      // wait for a reader).
      break;
  }
  return replaceWithNewFile(name, bytes, length);
}
