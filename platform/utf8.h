// UTF-8, as the JSON report writes it and the Shift_JIS decoder yields it.
#ifndef VORINDAL_PLATFORM_UTF8_H
#define VORINDAL_PLATFORM_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>

// What stands for bytes that cannot be shown: U+FFFD as UTF-8.
constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";

// Appends code point `code` (at most U+10FFFF, no surrogate) as UTF-8.
void appendUtf8(std::string& out, std::uint32_t code);

// Length of the well-formed UTF-8 sequence at bytes[0] (of `left` bytes
// there), or 0 when there is none: a stray continuation byte, an overlong
// form, a surrogate, a code point above U+10FFFF, a sequence cut short.
std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t left);

#endif  // VORINDAL_PLATFORM_UTF8_H
