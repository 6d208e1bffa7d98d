// A shared library opened by its file name when a program first needs it,
// rather than loaded with the program: a library used by few runs (one
// that unpacks archives, with its own chain of libraries) then costs the
// other runs nothing at start-up.
#ifndef VORINDAL_PLATFORM_SHARED_LIBRARY_H
#define VORINDAL_PLATFORM_SHARED_LIBRARY_H

// The library `name` (a file name as the system's loader looks it up, such
// as "libarchive.so.13"), opened for the rest of the process; nullptr when
// it cannot be, or the platform opens none this way.
void* openSharedLibrary(const char* name);

// The address of `symbol` in `library` (from openSharedLibrary); nullptr
// when it holds none.
void* sharedLibrarySymbol(void* library, const char* symbol);

#endif  // VORINDAL_PLATFORM_SHARED_LIBRARY_H
