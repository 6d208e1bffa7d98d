#include "shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownName, ControlBytesAndTheBackslashAreShownEscaped) {
  struct Case {
    const char* what;
    std::string name, shown;
  } cases[] = {
      {"plain", "disk.d88", "disk.d88"},
      {"a newline", "a\nb.d88", "a\\x0ab.d88"},
      {"clear screen", "\x1b[2J.d88", "\\x1b[2J.d88"},
      {"a tab and DEL", "\t\x7f", "\\x09\\x7f"},
      {"a carriage return", "x\r", "x\\x0d"},
      {"a backslash", "a\\b", "a\\\\b"},
      {"what an escape looks like", "\\x41", "\\\\x41"},
      {"Shift_JIS bytes", "\x83\x66\x83\x42.d88", "\x83\x66\x83\x42.d88"},
      {"UTF-8", "\xe5\xa4\xa9.d88", "\xe5\xa4\xa9.d88"},
      {"space and tilde", " ~", " ~"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shownName(c.name.c_str()), c.shown) << c.what;
  EXPECT_EQ(shownName(nullptr), "");
}

}  // namespace
