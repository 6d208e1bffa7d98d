#include "file_for_reading.h"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#endif

std::FILE* openFileForReading(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
#if defined(_WIN32)
  if (file == nullptr && errno == EACCES) {
    // The same narrow name fopen was given, so the same file.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
  }
#endif
  return file;
}
