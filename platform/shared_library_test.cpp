#include "shared_library.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedLibrary, OpensALibraryByItsNameAndFindsItsSymbolsOrSaysNo) {
#if defined(__linux__)
  void* c = openSharedLibrary("libc.so.6");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(sharedLibrarySymbol(c, "strlen"), nullptr);
  EXPECT_EQ(sharedLibrarySymbol(c, "no_such_function_in_any_library"), nullptr);
#endif
  EXPECT_EQ(openSharedLibrary("libno-such-library.so.0"), nullptr);
  EXPECT_EQ(openSharedLibrary(nullptr), nullptr);
  EXPECT_EQ(sharedLibrarySymbol(nullptr, "strlen"), nullptr);
}

}  // namespace
