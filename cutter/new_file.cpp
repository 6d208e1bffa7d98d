/*
 * Creates a file only under a free name, leaving check and creation to one system call, and
 * supplies the process id.
 */
#include "new_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

// The C runtime MinGW links by default does not know fopen's "x".
std::FILE* createNewFile(const char* path) {
  // _O_EXCL makes _O_CREAT fail on an existing name.
  const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  // No stream owns fd here, so it is closed directly.
  if (file == nullptr) _close(fd);
  return file;
}

unsigned long currentProcessId() { return static_cast<unsigned long>(_getpid()); }
#else
#include <unistd.h>

std::FILE* createNewFile(const char* path) { return std::fopen(path, "wbx"); }

unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }
#endif
