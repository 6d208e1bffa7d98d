#include "file_position.h"

#include "file_identity_of.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#endif

#if defined(_WIN32)

FileIdentity identityFromFileInformation(const _BY_HANDLE_FILE_INFORMATION& information) {
  FileIdentity identity;
  identity.device = information.dwVolumeSerialNumber;
  identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  identity.known = true;
  return identity;
}

bool inspectOpenFile(std::FILE* file, OpenFileFacts& facts) {
  facts = OpenFileFacts{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Seeking a pipe or a console does not fail reliably on Windows; the kind
  // of handle says whether it is a file.
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  facts.positionable = true;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information)) {
    facts.directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.sizeKnown = true;
    facts.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    facts.identity = identityFromFileInformation(information);
  }
  return true;
}

std::size_t readFileAt(std::FILE* file, std::uint64_t offset, std::uint8_t* destination, std::size_t length,
                       bool& failed) {
  failed = false;
  const int fd = _fileno(file);
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return 0;
  // Windows has no pread for C descriptors: a seek and a read.
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return 0;
  std::size_t done = 0;
  while (done < length) {
    const unsigned ask = static_cast<unsigned>(std::min<std::size_t>(length - done, 1u << 30));
    const int got = _read(fd, destination + done, ask);
    if (got < 0) {
      failed = done == 0;
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool positionedReadsCanOverlap() { return false; }

void* allocateLargeBuffer(std::size_t size) { return std::malloc(size); }

void freeLargeBuffer(void* buffer) { std::free(buffer); }

void useBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }

#else

FileIdentity identityFromStat(const struct stat& status) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.file = static_cast<std::uint64_t>(status.st_ino);
  identity.known = true;
  return identity;
}

bool inspectOpenFile(std::FILE* file, OpenFileFacts& facts) {
  facts = OpenFileFacts{};
  const int fd = fileno(file);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return false;
  facts.directory = S_ISDIR(status.st_mode);
  if (S_ISREG(status.st_mode)) {
    facts.positionable = true;
    facts.sizeKnown = status.st_size >= 0;
    facts.size = static_cast<std::uint64_t>(status.st_size);
    facts.identity = identityFromStat(status);
    return true;
  }
  // A character device (a terminal, /dev/zero, /dev/urandom) has no length
  // to read up to, even where a seek on it succeeds: it is read as a pipe
  // is. A block device may or may not be positionable; only a seek tells,
  // and the seek to its end tells its length as well. (off_t is 64 bits
  // wherever the build asks for large files, _FILE_OFFSET_BITS.)
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)) return true;
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return true;
  facts.positionable = true;
  facts.sizeKnown = true;
  facts.size = static_cast<std::uint64_t>(end);
  return true;
}

std::size_t readFileAt(std::FILE* file, std::uint64_t offset, std::uint8_t* destination, std::size_t length,
                       bool& failed) {
  failed = false;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  const int fd = fileno(file);
  // One call: on a file, a read returns fewer bytes than asked only at its
  // end. Interrupted before anything arrived, it is asked again.
  for (;;) {
    const ssize_t got = pread(fd, destination, length, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      failed = true;
      return 0;
    }
  }
}

bool positionedReadsCanOverlap() { return true; }

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

// The large page of x86-64, arm64 (with 4 KiB pages) and s390x.
constexpr std::size_t kLargePageSize = std::size_t{2} << 20;

}  // namespace

void* allocateLargeBuffer(std::size_t size) {
  if (size == 0 || size > std::numeric_limits<std::size_t>::max() - kLargePageSize) return nullptr;
  const std::size_t rounded = (size + kLargePageSize - 1) / kLargePageSize * kLargePageSize;
  void* buffer = nullptr;
  if (posix_memalign(&buffer, kLargePageSize, rounded) != 0) return nullptr;
  // Only advice: where large pages are off, the block is as good as any.
  madvise(buffer, rounded, MADV_HUGEPAGE);
  return buffer;
}

#else

void* allocateLargeBuffer(std::size_t size) { return std::malloc(size); }

#endif

void freeLargeBuffer(void* buffer) { std::free(buffer); }

void useBinaryStandardInput() {}

#endif
