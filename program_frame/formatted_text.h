// The programs' messages and report lines worded printf-style into a
// string. Each is one line of at most 255 bytes: what would run past that
// is cut off there, so that no value read from an image can make a message
// longer than the words around it allow.
#ifndef VORINDAL_PROGRAM_FRAME_FORMATTED_TEXT_H
#define VORINDAL_PROGRAM_FRAME_FORMATTED_TEXT_H

#include <cstddef>
#include <string>

// The longest text formatted returns, in bytes.
constexpr std::size_t kMaxFormattedLength = 255;

// `format` with its arguments as std::snprintf writes them, cut off after
// kMaxFormattedLength bytes.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Why an input could not be opened or read, in plain words: `failure`
// (the door's own words) when there are any, else the system's for the
// errno `error`, else "unreadable".
std::string failureReason(const std::string& failure, int error);

#endif  // VORINDAL_PROGRAM_FRAME_FORMATTED_TEXT_H
