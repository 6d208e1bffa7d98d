/*
 * Tests one character against the separators of the platform built for.
 */
#include "path_separators.h"

bool endsDirectoryPart(char c) {
#if defined(_WIN32)
  if (c == '\\' || c == ':') return true;
#endif
  return c == '/';
}
