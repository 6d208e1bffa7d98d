// Opening and positioning files the same way on every platform, where the
// C library alone does not: an exclusive create (the "x" of fopen is C11 and
// the Windows C runtime ignores it), and positions beyond 2 GiB (long, the
// offset type of fseek, has 32 bits on Windows and on 32-bit Linux).
#ifndef VORINDAL_PLATFORM_FILE_ACCESS_H
#define VORINDAL_PLATFORM_FILE_ACCESS_H

#include <cstdint>
#include <cstdio>

// Creates `path` for binary writing only if nothing has that name yet (a
// dangling symbolic link included: it is not followed); returns nullptr,
// creating nothing, if the name is taken or the file cannot be made.
std::FILE* createNewFile(const char* path);

// Moves `file` to byte `offset` from its start, any offset below 2^63 on
// every platform; false (position unspecified) where the stream cannot be
// positioned there.
bool seekFile(std::FILE* file, std::uint64_t offset);

#endif  // VORINDAL_PLATFORM_FILE_ACCESS_H
