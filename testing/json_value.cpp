/*
 * Reads a JSON text into a tree of JsonValue nodes by recursive descent and hands the tree out
 * through type-checked accessors. The parser keeps one cursor, at_, over the caller's text; each
 * step starts at the cursor and leaves it just past what it consumed, so the steps must run in
 * text order. Syntax errors leave through fail() as an exception carrying the cursor's byte
 * offset, so a caller gets either a whole tree or nothing.
 */
#include "json_value.h"

#include <stdexcept>

namespace fixture {

// Keeps a reference to the text and starts at byte 0, so an instance serves one document() call
// and must not outlive its text. Being a friend of JsonValue, it fills in the nodes' private
// fields directly.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  JsonValue document() {
    JsonValue value = parseValue(0);
    skipSpace();
    if (at_ != text_.size()) fail("text after the value");
    return value;
  }

 private:
  // Deep enough for any report, shallow enough for the test's own stack.
  static constexpr int kMaxDepth = 64;

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("not JSON: " + what + " at byte " + std::to_string(at_));
  }
  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char expected) {
    if (at_ < text_.size() && text_[at_] == expected) {
      ++at_;
      return true;
    }
    return false;
  }
  // Consumes the word as far as it matches, so the reported offset is that of the first wrong
  // character: "tru" fails at byte 3. What follows the word is left for the caller to judge.
  void expectWord(const char* word) {
    for (const char* p = word; *p != '\0'; ++p) {
      if (!take(*p)) fail(std::string("expected ") + word);
    }
  }
  // Gives 0 past the end, which is no digit, quote or UTF-8 continuation byte, so callers can look
  // ahead without a bounds check. The result is unsigned so that bytes from 0x80 up compare as
  // large values.
  unsigned char byteAt(std::size_t i) const { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; }

  JsonValue parseValue(int depth) {
    // The outermost value has depth 0, so 65 nested arrays still pass, but a value inside the 65th
    // would have depth 65 and fails.
    if (depth > kMaxDepth) fail("nesting too deep");
    skipSpace();
    JsonValue value;
    if (at_ >= text_.size()) fail("no value");
    const char first = text_[at_];
    if (first == '{') {
      ++at_;
      value.type_ = JsonValue::Type::kObject;
      skipSpace();
      // The empty object has to be settled before the loop: after a comma the loop demands another
      // member name, which is what refuses {"a":1,}.
      if (take('}')) return value;
      do {
        skipSpace();
        if (byteAt(at_) != '"') fail("expected a member name");
        const std::string key = parseString();
        // Checked before the assignment below, which would otherwise silently replace the first
        // member's value.
        if (value.members_.count(key) != 0) fail("member \"" + key + "\" twice");
        skipSpace();
        if (!take(':')) fail("expected ':'");
        value.members_[key] = parseValue(depth + 1);
        skipSpace();
      } while (take(','));
      if (!take('}')) fail("expected ',' or '}'");
    } else if (first == '[') {
      ++at_;
      value.type_ = JsonValue::Type::kArray;
      skipSpace();
      if (take(']')) return value;
      do {
        value.items_.push_back(parseValue(depth + 1));
        skipSpace();
      } while (take(','));
      if (!take(']')) fail("expected ',' or ']'");
    } else if (first == '"') {
      value.type_ = JsonValue::Type::kString;
      value.text_ = parseString();
    } else if (first == 't') {
      expectWord("true");
      value.type_ = JsonValue::Type::kBool;
      value.bool_ = true;
    } else if (first == 'f') {
      expectWord("false");
      value.type_ = JsonValue::Type::kBool;
    } else if (first == 'n') {
      // A fresh JsonValue is already kNull, so nothing needs setting.
      expectWord("null");
    } else {
      // Any other character lands here, so a stray one such as ' is reported by parseNumber as
      // "expected a value". The number stays as written, and converting it is left to asInt.
      value.type_ = JsonValue::Type::kNumber;
      value.text_ = parseNumber();
    }
    return value;
  }

  // Steps the cursor over the number's grammar and returns the slice it crossed. After a leading 0
  // no further digit is taken, so "01" yields "0" and the caller then trips over the 1.
  std::string parseNumber() {
    const std::size_t start = at_;
    const auto digit = [this] { return byteAt(at_) >= '0' && byteAt(at_) <= '9'; };
    take('-');
    if (take('0')) {
      // no leading zeros
    } else if (digit()) {
      while (digit()) ++at_;
    } else {
      fail("expected a value");
    }
    if (take('.')) {
      if (!digit()) fail("expected a digit after '.'");
      while (digit()) ++at_;
    }
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digit()) fail("expected an exponent");
      while (digit()) ++at_;
    }
    return text_.substr(start, at_ - start);
  }

  // Written out here rather than taken from the programs' own UTF-8 code:
  // the reader that checks their output must not share its mistakes.
  static void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // For example 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Each digit shifts the earlier ones up four bits, so "00e9" gives 0xE9. The end of the text
  // reads as 0 and fails like any other non-digit.
  std::uint32_t hex4() {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = byteAt(at_);
      std::uint32_t nibble = 0;
      if (c >= '0' && c <= '9') {
        nibble = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        nibble = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        nibble = c - 'A' + 10;
      } else {
        fail("expected four hex digits");
      }
      code = code << 4 | nibble;
      ++at_;
    }
    return code;
  }

  // One well-formed UTF-8 sequence, copied; anything else fails.
  void copyUtf8(std::string& out) {
    const unsigned char lead = byteAt(at_);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes, so
    // none of them may lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // Only the second byte's range depends on the lead. After 0xE0 a byte below 0xA0 would be an
      // overlong form; after 0xED one above 0x9F would encode a surrogate.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // Below 0x90 the form would be overlong; after 0xF4, above 0x8F, it would pass U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      fail("invalid UTF-8");
    }
    if (at_ + length > text_.size() || byteAt(at_ + 1) < low || byteAt(at_ + 1) > high) fail("invalid UTF-8");
    for (std::size_t i = 2; i < length; ++i) {
      if (byteAt(at_ + i) < 0x80 || byteAt(at_ + i) > 0xBF) fail("invalid UTF-8");
    }
    out.append(text_, at_, length);
    at_ += length;
  }

  // Expects the cursor on the opening quote, which both callers have checked, and leaves it after
  // the closing one.
  std::string parseString() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) fail("unterminated string");
      const unsigned char c = byteAt(at_);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) fail("control character in a string");
      if (c >= 0x80) {
        copyUtf8(out);
        continue;
      }
      ++at_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // A backslash at the very end reads as 0 and so ends in the default case.
      const char escape = static_cast<char>(byteAt(at_++));
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = hex4();
          if (code >= 0xDC00 && code <= 0xDFFF) fail("lone low surrogate");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (!take('\\') || !take('u')) fail("lone high surrogate");
            const std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone high surrogate");
            // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, code);
          break;
        }
        default: fail("unknown escape");
      }
    }
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

JsonValue JsonValue::parse(const std::string& text) { return JsonParser(text).document(); }

namespace {
[[noreturn]] void wrongType(const char* wanted) {
  throw std::runtime_error(std::string("JSON value is not ") + wanted);
}
}  // namespace

bool JsonValue::asBool() const {
  if (type_ != Type::kBool) wrongType("a bool");
  return bool_;
}

std::int64_t JsonValue::asInt() const {
  // The 18 characters include any minus sign, so the value stays below 10^18 and stoll cannot
  // overflow. Longer numbers are refused even if they would fit, and so is 1e2, though its value
  // is whole.
  if (type_ != Type::kNumber || text_.find_first_of(".eE") != std::string::npos || text_.size() > 18) {
    wrongType("an integer");
  }
  return std::stoll(text_);
}

const std::string& JsonValue::asString() const {
  if (type_ != Type::kString) wrongType("a string");
  return text_;
}

const std::vector<JsonValue>& JsonValue::items() const {
  if (type_ != Type::kArray) wrongType("an array");
  return items_;
}

const std::map<std::string, JsonValue>& JsonValue::members() const {
  if (type_ != Type::kObject) wrongType("an object");
  return members_;
}

const JsonValue& JsonValue::at(const std::string& key) const {
  // members() throws first when this is not an object, so the lookup below it concerns a real
  // member map.
  const auto found = members().find(key);
  if (found == members_.end()) throw std::runtime_error("JSON object has no member \"" + key + "\"");
  return found->second;
}

// Throws for a value that is not an object instead of answering false.
bool JsonValue::has(const std::string& key) const { return members().count(key) != 0; }

}  // namespace fixture
