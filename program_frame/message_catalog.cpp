#include "message_catalog.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "catalog_table.h"
#include "shift_jis_text.h"
#include "user_language.h"

namespace {

Language inUse = Language::kEnglish;
bool inShiftJis = false;

// One piece of a printf format: words, or a conversion that stands for a
// number (%d, %u, %02x, %<PRIu64> as the .po writes a macro's) or a string.
struct Piece {
  enum class Kind { kWords, kNumber, kString } kind;
  std::string words;
};

std::vector<Piece> piecesOf(const char* format) {
  std::vector<Piece> pieces;
  std::string words;
  auto flush = [&]() {
    if (!words.empty()) pieces.push_back({Piece::Kind::kWords, words});
    words.clear();
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      words += *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      words += '%';
      continue;
    }
    if (*p == '\0') break;
    flush();
    if (*p == '<') {
      while (*p != '\0' && *p != '>') ++p;
      pieces.push_back({Piece::Kind::kNumber, ""});
      if (*p == '\0') break;
      continue;
    }
    while (*p != '\0' && std::strchr("-+ #0123456789.hlLqjzt", *p) != nullptr) ++p;
    if (*p == '\0') break;
    pieces.push_back({*p == 's' || *p == 'c' ? Piece::Kind::kString : Piece::Kind::kNumber, ""});
  }
  flush();
  return pieces;
}

struct Pattern {
  std::vector<Piece> english;
  std::vector<Piece> translation;
  const char* msgstr;
};

struct Catalog {
  std::unordered_map<std::string, const char*> byMsgid;
  // Those with conversions, for trText.
  std::vector<Pattern> patterns;
};

const Catalog& japanese() {
  static const Catalog catalog = [] {
    Catalog made;
    for (std::size_t i = 0; i < kJapaneseCatalogSize; ++i) {
      const CatalogEntry& entry = kJapaneseCatalog[i];
      made.byMsgid.emplace(entry.msgid, entry.msgstr);
      std::vector<Piece> english = piecesOf(entry.msgid);
      bool converts = false;
      for (const Piece& piece : english) converts = converts || piece.kind != Piece::Kind::kWords;
      if (converts) made.patterns.push_back({std::move(english), piecesOf(entry.msgstr), entry.msgstr});
    }
    // The most particular first: "%d sectors%s" before "%d sector%s", and
    // "track %d: the file ends before record %d" before "... ends %s record %d".
    auto wordsIn = [](const Pattern& pattern) {
      std::size_t length = 0;
      for (const Piece& piece : pattern.english) length += piece.words.size();
      return length;
    };
    std::stable_sort(made.patterns.begin(), made.patterns.end(),
                     [&wordsIn](const Pattern& a, const Pattern& b) { return wordsIn(a) > wordsIn(b); });
    return made;
  }();
  return catalog;
}

// Whether text[at...] is worded by pieces[piece...], each conversion's text
// pushed onto `arguments`. `steps` bounds the search: a hostile note must
// not make it long.
bool matches(const std::vector<Piece>& pieces, std::size_t piece, const std::string& text, std::size_t at,
             std::vector<std::string>& arguments, long& steps) {
  if (--steps < 0) return false;
  if (piece == pieces.size()) return at == text.size();
  const Piece& p = pieces[piece];
  switch (p.kind) {
    case Piece::Kind::kWords:
      return text.compare(at, p.words.size(), p.words) == 0 &&
             matches(pieces, piece + 1, text, at + p.words.size(), arguments, steps);
    case Piece::Kind::kNumber: {
      std::size_t end = at;
      if (end < text.size() && text[end] == '-') ++end;
      while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
      for (; end > at && std::isxdigit(static_cast<unsigned char>(text[end - 1])); --end) {
        arguments.push_back(text.substr(at, end - at));
        if (matches(pieces, piece + 1, text, end, arguments, steps)) return true;
        arguments.pop_back();
      }
      return false;
    }
    case Piece::Kind::kString: {
      const std::string* next =
          piece + 1 < pieces.size() && pieces[piece + 1].kind == Piece::Kind::kWords ? &pieces[piece + 1].words : nullptr;
      for (std::size_t end = at; end <= text.size(); ++end) {
        if (next != nullptr) {
          end = text.find(*next, end);
          if (end == std::string::npos) return false;
        } else if (piece + 1 == pieces.size()) {
          end = text.size();
        }
        arguments.push_back(text.substr(at, end - at));
        if (matches(pieces, piece + 1, text, end, arguments, steps)) return true;
        arguments.pop_back();
        if (--steps < 0) return false;
      }
      return false;
    }
  }
  return false;
}

std::string translatedUtf8(const std::string& english, int depth);

// The translation's pieces with the arguments put in, in order.
std::string worded(const Pattern& pattern, const std::vector<std::string>& arguments, int depth) {
  std::string out;
  std::size_t next = 0;
  for (const Piece& piece : pattern.translation) {
    if (piece.kind == Piece::Kind::kWords) {
      out += piece.words;
    } else if (next < arguments.size()) {
      const std::string& argument = arguments[next++];
      out += piece.kind == Piece::Kind::kString ? translatedUtf8(argument, depth + 1) : argument;
    }
  }
  return out;
}

bool startsWithWords(const std::vector<Piece>& pieces, const std::string& text) {
  if (pieces.empty() || pieces.front().kind != Piece::Kind::kWords) return true;
  return text.compare(0, pieces.front().words.size(), pieces.front().words) == 0;
}

bool endsWithWords(const std::vector<Piece>& pieces, const std::string& text) {
  if (pieces.empty() || pieces.back().kind != Piece::Kind::kWords) return true;
  const std::string& words = pieces.back().words;
  return text.size() >= words.size() && text.compare(text.size() - words.size(), words.size(), words) == 0;
}

// Arguments within arguments: a decoder's tally is one count after another
// ("5 sectors, 1 data CRC error, 2 without data"), each the argument of the one before.
constexpr int kMaxDepth = 8;
constexpr long kMaxSteps = 20000;

std::string translatedUtf8(const std::string& english, int depth) {
  const Catalog& catalog = japanese();
  const auto exact = catalog.byMsgid.find(english);
  if (exact != catalog.byMsgid.end()) return exact->second;
  if (depth >= kMaxDepth) return english;
  for (const Pattern& pattern : catalog.patterns) {
    if (!startsWithWords(pattern.english, english) || !endsWithWords(pattern.english, english)) continue;
    std::vector<std::string> arguments;
    long steps = kMaxSteps;
    if (matches(pattern.english, 0, english, 0, arguments, steps)) return worded(pattern, arguments, depth);
  }
  return english;
}

// The UTF-8 text in the encoding in use, or empty when it cannot be.
bool encoded(const std::string& utf8, std::string& out) {
  if (!inShiftJis) {
    out = utf8;
    return true;
  }
  return utf8ToShiftJis(utf8, out);
}

}  // namespace

void useLanguage(Language language, bool shiftJis) {
  inUse = language;
  inShiftJis = language == Language::kJapanese && shiftJis;
}

void useUserLanguage() {
  const UserLanguage user = userLanguage();
  useLanguage(user.japanese ? Language::kJapanese : Language::kEnglish, user.shiftJis);
}

Language languageInUse() { return inUse; }

const char* tr(const char* msgid) {
  if (inUse == Language::kEnglish) return msgid;
  const Catalog& catalog = japanese();
  const auto found = catalog.byMsgid.find(msgid);
  if (found == catalog.byMsgid.end()) return msgid;
  if (!inShiftJis) return found->second;
  // Each translation once in Shift_JIS, kept for the program's life.
  static std::mutex guard;
  static std::unordered_map<const char*, std::string> inShiftJisText;
  const std::lock_guard<std::mutex> lock(guard);
  const auto kept = inShiftJisText.find(found->second);
  if (kept != inShiftJisText.end()) return kept->second.empty() ? msgid : kept->second.c_str();
  std::string text;
  if (!utf8ToShiftJis(found->second, text) || text.empty()) text.clear();
  const std::string& stored = inShiftJisText.emplace(found->second, std::move(text)).first->second;
  return stored.empty() ? msgid : stored.c_str();
}

std::string trText(const std::string& english) {
  if (inUse == Language::kEnglish) return english;
  std::string out;
  return encoded(translatedUtf8(english, 0), out) ? out : english;
}

std::string wordsWith(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}
