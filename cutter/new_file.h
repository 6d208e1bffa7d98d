// Making a file that did not exist before: the one place where the cutter
// needs the platform's own calls.
#ifndef VORINDAL_CUTTER_NEW_FILE_H
#define VORINDAL_CUTTER_NEW_FILE_H

#include <cstdio>

// Creates `path` for binary writing only if no entry of that name exists
// (not even a dangling link, which is never followed); null otherwise, with
// errno EEXIST when the name was taken.
std::FILE* createNewFile(const char* path);

// The running process's id, for temporary names that no other run picks.
unsigned long currentProcessId();

#endif  // VORINDAL_CUTTER_NEW_FILE_H
