#include "formatted_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::string formatted(const char* format, ...) {
  char line[kMaxFormattedLength + 1];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  return line;
}

std::string failureReason(const std::string& failure, int error) {
  if (!failure.empty()) return failure;
  return error != 0 ? std::strerror(error) : "unreadable";
}
