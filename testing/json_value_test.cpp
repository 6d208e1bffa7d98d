// The tests' JSON reader: what it takes and what it refuses, since the
// report tests trust it to hold d88info's output to the standard.
#include "json_value.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using fixture::JsonValue;

TEST(JsonValue, ReadsEachKindOfValue) {
  const JsonValue value = JsonValue::parse(
      " {\"a\":[1,-2,0,3.5e2,true,false,null],\"s\":\"q\\\"\\\\\\/"
      "\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\xE5\xA4\xA9\"} ");
  const auto& items = value.at("a").items();
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].asInt(), 1);
  EXPECT_EQ(items[1].asInt(), -2);
  EXPECT_EQ(items[2].asInt(), 0);
  EXPECT_THROW(items[3].asInt(), std::runtime_error);
  EXPECT_TRUE(items[4].asBool());
  EXPECT_FALSE(items[5].asBool());
  EXPECT_TRUE(items[6].isNull());
  EXPECT_EQ(value.at("s").asString(), "q\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xE5\xA4\xA9");
  EXPECT_FALSE(value.has("b"));
  EXPECT_THROW(value.at("b"), std::runtime_error);
}

TEST(JsonValue, RefusesWhatIsNotJson) {
  const char* const cases[] = {
      "",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{\"a\":1,\"a\":2}",
      "01",
      "1.",
      "-",
      "1e",
      "tru",
      "\"\\x\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\t\"",
      "\"abc",
      "1 2",
      "'a'",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE5\xA4\"",
      "\"\xFF\"",
      // One string: nested past the parser's depth.
      ("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
       "]"
       "]]]]]]]]]]]]]]]]]]]]"),
  };
  for (const char* text : cases) EXPECT_THROW(JsonValue::parse(text), std::runtime_error) << text;
}

}  // namespace
