#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

std::FILE* createNewFile(const char* path) {
#ifdef _WIN32
  const int descriptor = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
#else
  // O_EXCL with O_CREAT fails on any existing name and never follows a
  // symbolic link at it.
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) close(descriptor);
#endif
  return file;
}

bool seekFile(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  // off_t has 64 bits here: the library is built with _FILE_OFFSET_BITS=64.
  static_assert(sizeof(off_t) == 8, "64-bit file offsets");
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}
