// The programs' messages are exact bytes (Shift_JIS text, "\n" line ends),
// and a complaint must follow the progress line it belongs to even when both
// streams share one file, as with `2>&1`.
#ifndef VORINDAL_PLATFORM_EXACT_STDIO_H
#define VORINDAL_PLATFORM_EXACT_STDIO_H

// Makes stdout and stderr write exactly the bytes given, in the order given:
// on Windows it puts both in binary mode (no "\n" to "\r\n") and makes
// stderr unbuffered, as it is on POSIX. Call it first in main, before any
// output. Does nothing where the streams already behave so.
void useExactStandardStreams();

#endif  // VORINDAL_PLATFORM_EXACT_STDIO_H
