#include "shown_name.h"

std::string shownName(const char* name) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char* p = name; p != nullptr && *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 0x0F];
    } else {
      shown += *p;
    }
  }
  return shown;
}
