#include "formatted_text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <string>

namespace {

TEST(FormattedText, WordsItsArgumentsAsPrintfDoes) {
  struct Case {
    const char* what;
    std::string text, expected;
  } cases[] = {
      {"no arguments", formatted("plain"), "plain"},
      {"an ID", formatted("%u/%u/%u/%u", 17u, 0u, 4u, 3u), "17/0/4/3"},
      {"a status byte", formatted("status 0x%02x", 0xb0u), "status 0xb0"},
      {"a 64-bit count", formatted("%" PRIu64 " bytes", UINT64_MAX), "18446744073709551615 bytes"},
      {"a 32-bit offset in hex", formatted("0x%" PRIx32, UINT32_C(0xdeadbeef)), "0xdeadbeef"},
      {"a string", formatted(", matches %s", "disk 1"), ", matches disk 1"},
      {"Shift_JIS bytes pass as they are", formatted("%s.", "\x83\x5a\x83\x4e"), "\x83\x5a\x83\x4e."},
      {"empty", formatted("%s", ""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(FormattedText, TextPastTheBoundIsCutOff) {
  const std::string longWord(400, 'x');
  const std::string exact(kMaxFormattedLength, 'y');
  EXPECT_EQ(formatted("%s", longWord.c_str()), std::string(kMaxFormattedLength, 'x'));
  EXPECT_EQ(formatted("%s", exact.c_str()), exact);
  EXPECT_EQ(formatted("ab%s", exact.c_str()), "ab" + exact.substr(0, kMaxFormattedLength - 2));
}

}  // namespace
