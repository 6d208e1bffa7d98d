// Disk names in D88 headers are Shift_JIS bytes as the machines of the day
// wrote them; the JSON report gives them as text.
#ifndef VORINDAL_PLATFORM_SHIFT_JIS_TEXT_H
#define VORINDAL_PLATFORM_SHIFT_JIS_TEXT_H

#include <string>

// Decodes `bytes` as Shift_JIS (code page 932, the form Windows and most
// D88 tools use) into UTF-8: with iconv on POSIX, MultiByteToWideChar on
// Windows. A byte that does not begin a character the system can decode
// becomes U+FFFD and decoding goes on with the next byte, so the result is
// always UTF-8 and never longer than 3 bytes per input byte. Where the
// system has no converter for the code page, every byte above 0x7F is
// U+FFFD.
std::string shiftJisToUtf8(const std::string& bytes);

// Encodes UTF-8 `text` as Shift_JIS (code page 932), for a terminal that
// shows Japanese in it. False, with `out` untouched, when the system has no
// converter or some character has no Shift_JIS form: the caller then keeps
// to words every terminal shows.
bool utf8ToShiftJis(const std::string& text, std::string& out);

#endif  // VORINDAL_PLATFORM_SHIFT_JIS_TEXT_H
