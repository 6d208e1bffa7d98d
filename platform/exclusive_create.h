// The platform's own calls behind writing an output file: making a file
// that did not exist before, one look at a name, and the permission bits
// of a file that is replaced.
#ifndef VORINDAL_PLATFORM_EXCLUSIVE_CREATE_H
#define VORINDAL_PLATFORM_EXCLUSIVE_CREATE_H

#include <cstddef>
#include <cstdint>

#include "file_identity.h"

// Creates `path` for binary writing only if no entry of that name exists
// (not even a dangling link, which is never followed), with `permissions`
// (POSIX mode bits, as open's third argument, less the umask; a new name
// gets what fopen gives with 0666). Returns a descriptor, or -1 with errno
// EEXIST when the name was taken.
int createNewFile(const char* path, unsigned permissions);
// Writes all `length` bytes to a descriptor from createNewFile.
bool writeNewFile(int file, const std::uint8_t* bytes, std::size_t length);
// Gives the file exactly `permissions` (of kPermissionBits only) where the
// umask took some away at its creation, then closes it. False when either
// fails. With negative permissions (nothing to keep), only closes. Windows
// keeps no bits.
bool finishNewFile(int file, int permissions);
constexpr int kNoPermissionsToKeep = -1;
// The only mode bits a replaced file passes on: read, write and execute for
// owner, group and others. Set-user-ID, set-group-ID and sticky never are:
// a file planted with them in a shared directory would otherwise come out
// owned by whoever wrote the block, and run as that user.
constexpr unsigned kPermissionBits = 0777;

// What one look at a name tells.
struct NameLook {
  enum class Kind {
    kNone,
    kRegular,
    kDirectory,
    kSymbolicLink,
    kDevice,  // a character or block device, or a socket (on Windows a console or a pipe)
    kPipe,    // a FIFO (on POSIX; an unnamed pipe is only met through a link such as /dev/stdout)
  };
  Kind kind = Kind::kNone;   // kNone also when the look failed
  unsigned permissions = 0;  // of a regular file: st_mode & kPermissionBits (0 on Windows)
  FileIdentity identity;     // of what was looked at
};
// One look at the entry itself (lstat: a link is not followed).
NameLook lookAtName(const char* name);
// One look at what a name leads to, links followed (stat), for the one kind
// of name whose own look does not tell what it stands for.
NameLook lookThroughLinks(const char* name);

// Which file standard output (`stream` 1) or standard error (2) is, for the
// names that lead to it (/dev/stdout, /dev/fd/2); unknown where it cannot
// be told, and on Windows, which has no such names.
FileIdentity identityOfStandardStream(int stream);

// The running process's id, for temporary names that no other run picks.
unsigned long currentProcessId();

#endif  // VORINDAL_PLATFORM_EXCLUSIVE_CREATE_H
