#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>
#include <functional>
#include <string>

#include "d88_builder.h"
#include "cutting_plan.h"
#include "d88_image.h"
#include "opened_image_test_fixture.h"
#include "program_run.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// Spare bytes behind the run's total, so that a write past the end lands in memory the test owns
// and can inspect.
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kUntouched = 0xEE;

// The statuses as the help text states them: 0 when every block is cut
// whole or the disk is not the one cut, 2 when a recognised disk's block is not.
TEST(CutStatus, AsTheHelpTextStatesThem) {
  // An unrecognised disk yields 0 even when no block was whole; only a recognised one can yield 2.
  struct Case {
    bool recognised, everyBlockWhole;
    int status;
  } cases[] = {
      {true, true, 0},
      {true, false, 2},
      {false, true, 0},
      {false, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cutStatus(c.recognised, c.everyBlockWhole), c.status) << c.recognised << " " << c.everyBlockWhole;
  }
}

}  // namespace
