/*
 * Runs endsDirectoryPart over a table of single characters. The backslash and colon rows take
 * their expected answer from kWindows, set by the same macro the function is compiled under, so
 * one table serves both platforms.
 */
#include "path_separators.h"

#include <gtest/gtest.h>

namespace {

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(EndsDirectoryPart, TheSlashEverywhereTheBackslashAndDriveColonOnWindows) {
  struct Case {
    const char* what;
    char c;
    bool ends;
  } cases[] = {
      {"a slash", '/', true},
      {"a backslash: part of a POSIX name", '\\', kWindows},
      {"a drive's colon: part of a POSIX name", ':', kWindows},
      {"a dot", '.', false},
      {"a letter", 'a', false},
      {"a Shift_JIS lead byte", '\x83', false},
      {"NUL", '\0', false},
  };
  for (const auto& c : cases) EXPECT_EQ(endsDirectoryPart(c.c), c.ends) << c.what;
}

}  // namespace
