// Positioning an open C stream with 64-bit offsets. The standard fseek takes
// a long, which is 32 bits on 32-bit builds and on Windows, so the one place
// that needs the platform's own call is here.
#ifndef VORINDAL_DISK_IMAGE_FILE_POSITION_H
#define VORINDAL_DISK_IMAGE_FILE_POSITION_H

#include <cstdint>
#include <cstdio>

// Moves the stream to `offset` from the start. False when the platform's
// seek cannot reach the offset or the stream cannot be positioned.
bool seekStreamTo(std::FILE* file, std::uint64_t offset);

// Whether the stream can be positioned at all: false for a pipe, a FIFO, a
// terminal or another device that only streams. Costs one system call.
bool streamCanSeek(std::FILE* file);

// The length of the stream's file (for a block device, of the device);
// false when it cannot be found. Leaves the stream at an unspecified place.
bool streamLength(std::FILE* file, std::uint64_t& length);

// The length of the stream's file when it is a regular file, from its status,
// without moving the stream; false for anything else (a device, a pipe) or
// when the status cannot be read.
bool regularFileLength(std::FILE* file, std::uint64_t& length);

#endif  // VORINDAL_DISK_IMAGE_FILE_POSITION_H
