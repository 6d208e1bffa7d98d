#include "user_language.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// `codeset` lowered, with "-" and "_" dropped: "Shift_JIS" -> "shiftjis".
std::string plainCodeset(const std::string& codeset) {
  std::string plain;
  for (const char ch : codeset) {
    if (ch == '-' || ch == '_') continue;
    plain += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return plain;
}

}  // namespace

UserLanguage languageOfLocale(const char* lcAll, const char* lcMessages, const char* lang, bool& found) {
  const char* value = nullptr;
  for (const char* candidate : {lcAll, lcMessages, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      value = candidate;
      break;
    }
  }
  found = value != nullptr;
  UserLanguage language;
  if (!found || std::strncmp(value, "ja", 2) != 0) return language;
  // language[_territory][.codeset][@modifier]
  const std::string locale = value;
  const std::size_t dot = locale.find('.');
  const std::string codeset =
      dot == std::string::npos ? std::string() : plainCodeset(locale.substr(dot + 1, locale.find('@', dot) - dot - 1));
  language.codesetGiven = !codeset.empty();
  if (codeset.empty() || codeset == "utf8") {
    language.japanese = true;
  } else if (codeset == "sjis" || codeset == "shiftjis" || codeset == "cp932" || codeset == "ms932" ||
             codeset == "windows31j" || codeset == "pck" || codeset == "mskanji") {
    language.japanese = true;
    language.shiftJis = true;
  }
  return language;
}

UserLanguage userLanguage() {
  bool found = false;
  UserLanguage language =
      languageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"), found);
#ifdef _WIN32
  // A console that takes UTF-8 gets it, whatever the variables said.
  const bool utf8Console = GetConsoleOutputCP() == CP_UTF8;
  if (!found) {
    // No variables, as in cmd.exe and PowerShell: the user's display
    // language, in the console's code page when it is UTF-8, else in the
    // code page Japanese Windows uses (932).
    language.japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
    language.shiftJis = !utf8Console;
  } else if (language.japanese && !language.codesetGiven) {
    // "ja_JP" alone: in what the console shows.
    language.shiftJis = !utf8Console;
  }
#endif
  return language;
}
