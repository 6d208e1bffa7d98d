// Which file an open stream or a name is, as the file system tells it: what
// the platform's look at a file gives (file_position.h, exclusive_create.h),
// compared in standard C++ by everything above.
#ifndef VORINDAL_PLATFORM_FILE_IDENTITY_H
#define VORINDAL_PLATFORM_FILE_IDENTITY_H

#include <cstdint>

// Two names or streams with the same known identity are one file.
struct FileIdentity {
  std::uint64_t device = 0;  // POSIX st_dev; Windows: the volume serial number
  std::uint64_t file = 0;    // POSIX st_ino; Windows: the file index
  bool known = false;
};
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}

#endif  // VORINDAL_PLATFORM_FILE_IDENTITY_H
