// Which language the user reads the programs' words in, and in which
// encoding the terminal takes them: the locale variables as POSIX orders
// them (LC_ALL, then LC_MESSAGES, then LANG; an empty one counts as unset),
// and on Windows, where none is set, the user's display language and the
// console's code page.
#ifndef VORINDAL_PLATFORM_USER_LANGUAGE_H
#define VORINDAL_PLATFORM_USER_LANGUAGE_H

struct UserLanguage {
  bool japanese = false;
  // Japanese text in Shift_JIS (code page 932) rather than UTF-8.
  bool shiftJis = false;
  // Whether the locale value named its codeset.
  bool codesetGiven = false;
};

// The first locale value of `lcAll`, `lcMessages`, `lang` that is set and
// not empty decides: a value starting "ja" asks for Japanese, in Shift_JIS
// when its codeset (after the ".") is SJIS, Shift_JIS, CP932 or one of
// their other names, in UTF-8 when it is UTF-8 or not given. A Japanese
// value with any other codeset (EUC-JP, say) gets English, which every
// terminal shows. `found` tells whether any was set.
UserLanguage languageOfLocale(const char* lcAll, const char* lcMessages, const char* lang, bool& found);

// What this process's user asks for: the environment's locale values, and
// on Windows, when none is set, the system's.
UserLanguage userLanguage();

#endif  // VORINDAL_PLATFORM_USER_LANGUAGE_H
