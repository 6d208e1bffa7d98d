#include "exclusive_create.h"

#include "file_identity_of.h"

#include <algorithm>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

// The C runtime MinGW links by default does not know fopen's "x".
int createNewFile(const char* path, unsigned) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool writeNewFile(int file, const std::uint8_t* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const unsigned ask = static_cast<unsigned>(std::min<std::size_t>(length - done, 1u << 30));
    const int wrote = _write(file, bytes + done, ask);
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool finishNewFile(int file, int) { return _close(file) == 0; }

namespace {

// Opens the entry itself (a reparse point is not followed unless asked) for
// no access at all, which is enough to ask what it is; the kind of object
// comes with it, since a console or a pipe is no file.
bool informationAbout(const char* name, bool followLinks, BY_HANDLE_FILE_INFORMATION& information, DWORD& type) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  type = GetFileType(handle);
  const bool found = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  return found;
}

NameLook lookAt(const char* name, bool followLinks) {
  NameLook look;
  BY_HANDLE_FILE_INFORMATION information;
  DWORD type = FILE_TYPE_UNKNOWN;
  if (!informationAbout(name, followLinks, information, type)) {
    // NUL, CON and named pipes open but have no file information.
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) look.kind = NameLook::Kind::kDevice;
    return look;
  }
  const DWORD attributes = information.dwFileAttributes;
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    look.kind = NameLook::Kind::kDevice;
  } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    look.kind = NameLook::Kind::kSymbolicLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    look.kind = NameLook::Kind::kDirectory;
  } else {
    look.kind = NameLook::Kind::kRegular;
  }
  look.identity = identityFromFileInformation(information);
  return look;
}

}  // namespace

NameLook lookAtName(const char* name) { return lookAt(name, false); }

NameLook lookThroughLinks(const char* name) { return lookAt(name, true); }

FileIdentity identityOfStandardStream(int) { return FileIdentity{}; }

unsigned long currentProcessId() { return static_cast<unsigned long>(_getpid()); }

#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int createNewFile(const char* path, unsigned permissions) {
  // O_EXCL with O_CREAT never follows a link at the name, dangling or not.
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions & kPermissionBits));
}

bool writeNewFile(int file, const std::uint8_t* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t wrote = write(file, bytes + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

namespace {

// The process's umask, read once (reading it means setting it, twice).
mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t found = umask(077);
    umask(found);
    return found;
  }();
  return mask;
}

NameLook lookAt(const struct stat& status) {
  NameLook look;
  if (S_ISREG(status.st_mode)) {
    look.kind = NameLook::Kind::kRegular;
    look.permissions = static_cast<unsigned>(status.st_mode) & kPermissionBits;
  } else if (S_ISDIR(status.st_mode)) {
    look.kind = NameLook::Kind::kDirectory;
  } else if (S_ISLNK(status.st_mode)) {
    look.kind = NameLook::Kind::kSymbolicLink;
  } else if (S_ISFIFO(status.st_mode)) {
    look.kind = NameLook::Kind::kPipe;
  } else {
    // Character and block devices, sockets, and whatever else a system has.
    look.kind = NameLook::Kind::kDevice;
  }
  look.identity = identityFromStat(status);
  return look;
}

}  // namespace

bool finishNewFile(int file, int permissions) {
  // The creation already gave the bits the umask let through; only a file
  // that lost some needs them given again.
  const mode_t mode = static_cast<mode_t>(static_cast<unsigned>(permissions) & kPermissionBits);
  const bool given = permissions < 0 || (mode & processUmask()) == 0 || fchmod(file, mode) == 0;
  return close(file) == 0 && given;
}

NameLook lookAtName(const char* name) {
  struct stat status;
  return lstat(name, &status) == 0 ? lookAt(status) : NameLook{};
}

NameLook lookThroughLinks(const char* name) {
  struct stat status;
  return stat(name, &status) == 0 ? lookAt(status) : NameLook{};
}

FileIdentity identityOfStandardStream(int stream) {
  struct stat status;
  return fstat(stream, &status) == 0 ? identityFromStat(status) : FileIdentity{};
}

unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }
#endif
