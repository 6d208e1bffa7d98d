// A file name as the programs show it in their messages and one-line
// reports: every byte that would move the cursor, clear the screen or end
// the line (the C0 controls and DEL) is shown as \xNN, and a backslash as
// \\, so that what is shown can be told back into the bytes. Every other
// byte (UTF-8, Shift_JIS, plain ASCII) is shown as it is.
#ifndef VORINDAL_PROGRAM_FRAME_SHOWN_NAME_H
#define VORINDAL_PROGRAM_FRAME_SHOWN_NAME_H

#include <string>

std::string shownName(const char* name);

#endif  // VORINDAL_PROGRAM_FRAME_SHOWN_NAME_H
