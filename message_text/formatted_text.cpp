/*
 * Formats into a stack buffer of 256 bytes, the last kept for the terminating NUL.
 */
#include "formatted_text.h"

#include <cstdarg>
#include <cstdio>

std::string formatted(const char* format, ...) {
  char line[kMaxFormattedLength + 1];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  return line;
}
