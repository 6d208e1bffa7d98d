#include "shift_jis_text.h"

#include <cstddef>

#include "utf8.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

// Bytes that start a two-byte character in code page 932; the second byte
// is checked by the system's decoder.
bool isLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

#ifdef _WIN32
// The character of `length` bytes at `bytes` in UTF-8, or false.
bool decodeOne(const char* bytes, int length, std::string& out) {
  wchar_t wide[2];
  const int units = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, length, wide, 2);
  if (units == 1 && !(wide[0] >= 0xD800 && wide[0] <= 0xDFFF)) {
    appendUtf8(out, static_cast<std::uint32_t>(wide[0]));
    return true;
  }
  if (units == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
    appendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(wide[0]) - 0xD800) << 10) +
                        (static_cast<std::uint32_t>(wide[1]) - 0xDC00));
    return true;
  }
  return false;
}
#endif

}  // namespace

std::string shiftJisToUtf8(const std::string& bytes) {
  std::string out;
#ifndef _WIN32
  // CP932 first, which Windows' code page is; plain SHIFT_JIS where a system
  // lacks it. Opened for each call: nothing is kept between calls.
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", "SHIFT_JIS");
  const bool haveConverter = converter != reinterpret_cast<iconv_t>(-1);
#endif
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t length = isLeadByte(byte) && i + 1 < bytes.size() ? 2 : 1;
    bool decoded = false;
#ifdef _WIN32
    decoded = decodeOne(bytes.data() + i, static_cast<int>(length), out);
#else
    if (haveConverter) {
      char input[2] = {bytes[i], length == 2 ? bytes[i + 1] : '\0'};
      char output[16];
      char* in = input;
      char* result = output;
      std::size_t inLeft = length;
      std::size_t outLeft = sizeof output;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh start for each character
      decoded = iconv(converter, &in, &inLeft, &result, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0 &&
                result > output;
      if (decoded) out.append(output, static_cast<std::size_t>(result - output));
    }
#endif
    if (decoded) {
      i += length;
    } else {
      // Only the byte that cannot start a character is lost: the next one
      // may begin a good one.
      out += kUtf8Replacement;
      ++i;
    }
  }
#ifndef _WIN32
  if (haveConverter) iconv_close(converter);
#endif
  return out;
}

bool utf8ToShiftJis(const std::string& text, std::string& out) {
  if (text.empty()) {
    out.clear();
    return true;
  }
#ifdef _WIN32
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &wide[0], units);
  BOOL defaulted = FALSE;
  const int bytes = WideCharToMultiByte(932, 0, wide.data(), units, nullptr, 0, nullptr, &defaulted);
  if (bytes <= 0 || defaulted) return false;
  std::string encoded(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(932, 0, wide.data(), units, &encoded[0], bytes, nullptr, &defaulted);
  if (defaulted) return false;
  out = std::move(encoded);
  return true;
#else
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("SHIFT_JIS", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // Shift_JIS never takes more bytes than UTF-8 for the same text.
  std::string encoded(text.size(), '\0');
  std::string input = text;
  char* in = &input[0];
  char* result = &encoded[0];
  std::size_t inLeft = input.size();
  std::size_t outLeft = encoded.size();
  const bool converted = iconv(converter, &in, &inLeft, &result, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(converter);
  if (!converted) return false;
  encoded.resize(encoded.size() - outLeft);
  out = std::move(encoded);
  return true;
#endif
}
