// Inside platform/ only: a file's identity as the platform's look at it
// gives it, the one place that says which of its fields are the device and
// the file.
#ifndef VORINDAL_PLATFORM_FILE_IDENTITY_OF_H
#define VORINDAL_PLATFORM_FILE_IDENTITY_OF_H

#include "file_identity.h"

#if defined(_WIN32)
struct _BY_HANDLE_FILE_INFORMATION;
FileIdentity identityFromFileInformation(const _BY_HANDLE_FILE_INFORMATION& information);
#else
struct stat;
FileIdentity identityFromStat(const struct stat& status);
#endif

#endif  // VORINDAL_PLATFORM_FILE_IDENTITY_OF_H
