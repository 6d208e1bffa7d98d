/*
 * Gives Windows and POSIX one signed 64-bit-capable Offset with a matching seek and tell, so most
 * of the public functions need no platform branch. Each one returns false on failure, and the two
 * length functions write `length` only on success.
 */
#include "file_position.h"

#include <limits>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)
using Offset = __int64;
int seekTo(std::FILE* file, Offset offset, int whence) { return _fseeki64(file, offset, whence); }
Offset tell(std::FILE* file) { return _ftelli64(file); }
#else
// off_t is 64 bits wherever the build asks for large files (_FILE_OFFSET_BITS).
using Offset = off_t;
int seekTo(std::FILE* file, Offset offset, int whence) { return fseeko(file, offset, whence); }
Offset tell(std::FILE* file) { return ftello(file); }
#endif

}  // namespace

bool seekStreamTo(std::FILE* file, std::uint64_t offset) {
  // Offset is signed, so a larger value could turn negative in the cast. With a 32-bit off_t the
  // limit is 2147483647, and an offset of exactly 2 GiB is refused here.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<Offset>::max())) return false;
  return seekTo(file, static_cast<Offset>(offset), SEEK_SET) == 0;
}

bool streamCanSeek(std::FILE* file) {
#if defined(_WIN32)
  // Seeking a pipe or a console does not fail reliably on Windows; the kind
  // of handle says whether it is a file.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
#else
  // Moving by zero keeps the position, yet still fails on a pipe.
  return seekTo(file, 0, SEEK_CUR) == 0;
#endif
}

bool streamLength(std::FILE* file, std::uint64_t& length) {
  if (seekTo(file, 0, SEEK_END) != 0) return false;
  const Offset end = tell(file);
  // A failed tell gives -1, which the cast would turn into a huge length.
  if (end < 0) return false;
  length = static_cast<std::uint64_t>(end);
  return true;
}

bool regularFileLength(std::FILE* file, std::uint64_t& length) {
#if defined(_WIN32)
  struct _stat64 status;
  if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG || status.st_size < 0) {
    return false;
  }
#else
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return false;
#endif
  length = static_cast<std::uint64_t>(status.st_size);
  return true;
}
