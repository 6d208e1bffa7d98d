// The programs' words in the user's language: English as the code writes
// it, or its translation from the catalog kept in po/ (gettext's .po form,
// the translators' source, built into the program as a table). A message is
// looked up by its English words, the msgid; one the catalog lacks stays
// English. --brief and --json never go through here: scripts read them.
#ifndef VORINDAL_PROGRAM_FRAME_MESSAGE_CATALOG_H
#define VORINDAL_PROGRAM_FRAME_MESSAGE_CATALOG_H

#include <string>

// Marks English words worded in one place and translated where they are
// shown (through trText), so that the catalog check finds them.
#define N_(text) text

enum class Language { kEnglish, kJapanese };

// The language of every later tr and trText, and for Japanese the
// encoding its words are given in (UTF-8, or Shift_JIS for a terminal that
// takes it). English until called.
void useLanguage(Language language, bool shiftJis = false);
// The language the user asks for (platform's userLanguage): what a
// program's main calls before it says anything.
void useUserLanguage();
Language languageInUse();

// The words of `msgid` in the language in use, in its encoding: msgid
// itself in English, and where the catalog has no translation or the
// encoding cannot hold it. A translated printf format takes the same
// arguments in the same order (the catalog check holds it to that). Valid
// for as long as the program runs.
const char* tr(const char* msgid);

// An English text worded elsewhere, a warning or a decoder's note made with
// formatted() from an N_ msgid, in the language in use: the catalog entry
// whose msgid it is, or whose printf format worded it, its arguments carried
// over (a string argument translated in turn). Text that no entry words
// stays English.
std::string trText(const std::string& english);

// `format` with its arguments as printf writes them, however long (a
// message that names a file holds the whole name): for a translated format.
std::string wordsWith(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // VORINDAL_PROGRAM_FRAME_MESSAGE_CATALOG_H
