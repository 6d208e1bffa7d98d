// A small, strict JSON reader for tests: parses one JSON text (RFC 8259)
// into a tree, and refuses anything else, invalid UTF-8 in a string
// included, so that a test can hold a program's JSON to the standard without
// a tool that may be missing.
#ifndef VORINDAL_TESTING_JSON_VALUE_H
#define VORINDAL_TESTING_JSON_VALUE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fixture {

class JsonValue {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  // The whole of `text` as one value (white space around it allowed).
  // Throws std::runtime_error saying what and where when it is not JSON.
  static JsonValue parse(const std::string& text);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::kNull; }
  // Each throws std::runtime_error when the value is of another type (or,
  // for asInt, not an integer that fits).
  bool asBool() const;
  std::int64_t asInt() const;
  const std::string& asString() const;  // decoded: escapes resolved, UTF-8
  const std::vector<JsonValue>& items() const;
  const std::map<std::string, JsonValue>& members() const;
  // The member `key` of an object; throws when there is none.
  const JsonValue& at(const std::string& key) const;
  bool has(const std::string& key) const;

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  std::string text_;  // a string's decoded bytes, or a number as written
  std::vector<JsonValue> items_;
  std::map<std::string, JsonValue> members_;
  friend class JsonParser;
};

}  // namespace fixture

#endif  // VORINDAL_TESTING_JSON_VALUE_H
