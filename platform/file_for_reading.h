// An image named on the command line may name a directory, and the reason
// a program gives for not reading it must be the same everywhere.
#ifndef VORINDAL_PLATFORM_FILE_FOR_READING_H
#define VORINDAL_PLATFORM_FILE_FOR_READING_H

#include <cstdio>

// Opens `path` for reading bytes, as fopen(path, "rb") does. Null when it
// cannot, with errno as POSIX gives it: EISDIR for a directory, where the
// Windows C runtime refuses to open one and says EACCES.
std::FILE* openFileForReading(const char* path);

#endif  // VORINDAL_PLATFORM_FILE_FOR_READING_H
