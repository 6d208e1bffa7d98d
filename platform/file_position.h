// What the reader asks of the platform about an open image: one look at the
// open file (its kind, length and identity) and positioned reads with
// 64-bit offsets. The standard C library has neither (fseek takes a long,
// which is 32 bits on 32-bit builds and on Windows), so the one place that
// needs the platform's own calls is here.
#ifndef VORINDAL_PLATFORM_FILE_POSITION_H
#define VORINDAL_PLATFORM_FILE_POSITION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "file_identity.h"

// What one look at an open stream tells.
struct OpenFileFacts {
  bool directory = false;     // a directory: no image at all
  bool positionable = false;  // false for a pipe, a FIFO, a socket, a character device
  bool sizeKnown = false;
  std::uint64_t size = 0;  // of a file, or of a block device
  FileIdentity identity;   // known for a regular file
};
// Looks at the open stream's file: one fstat on POSIX (a device costs one
// seek more, to tell whether it can be positioned and how long it is).
// False when the platform cannot tell anything.
bool inspectOpenFile(std::FILE* file, OpenFileFacts& facts);

// Reads up to `length` bytes at `offset` from the start of the stream's
// file with one positioned read (pread on POSIX), never moving or using the
// stream's own position. Returns the bytes delivered; fewer than asked only
// at the end of the file. `failed` is set on a read error (0 bytes then).
std::size_t readFileAt(std::FILE* file, std::uint64_t offset, std::uint8_t* destination, std::size_t length,
                       bool& failed);

// Whether readFileAt may be called on one file from several threads at
// once: pread on POSIX keeps no position; the seek and read on Windows do.
bool positionedReadsCanOverlap();

// A block of `size` bytes, not zeroed, for holding a large file read whole:
// on Linux aligned to and advised for the system's large pages, so that
// the read fills a few of them instead of faulting in (and zeroing) a small
// page at a time; elsewhere plain malloc. nullptr when there is no memory.
// Freed with freeLargeBuffer only.
void* allocateLargeBuffer(std::size_t size);
void freeLargeBuffer(void* buffer);

// Puts the process's standard input in binary mode, so that the bytes read
// are the bytes sent (Windows would turn "\r\n" into "\n" and stop at ^Z);
// nothing to do on POSIX.
void useBinaryStandardInput();

#endif  // VORINDAL_PLATFORM_FILE_POSITION_H
