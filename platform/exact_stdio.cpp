#include "exact_stdio.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

void useExactStandardStreams() {
#ifdef _WIN32
  // The C runtime opens both in text mode, and buffers stderr when it is not
  // a console, so that `2>&1` would put every complaint after the progress
  // lines buffered on stdout.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
#endif
}
