#include "shared_library.h"

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>

void* openSharedLibrary(const char* name) { return name != nullptr ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr; }

void* sharedLibrarySymbol(void* library, const char* symbol) {
  return library != nullptr && symbol != nullptr ? dlsym(library, symbol) : nullptr;
}

#else

// The builds for other platforms open no library this way.
void* openSharedLibrary(const char*) { return nullptr; }
void* sharedLibrarySymbol(void*, const char*) { return nullptr; }

#endif
