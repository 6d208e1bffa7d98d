// Work spread over threads is done once for every index, and what a piece
// of it throws reaches the caller as a loop in order would have thrown it.
#include "parallel_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(RunInParallel, CallsTheWorkOnceForEveryIndex) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{500}}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> calls(count);
    runInParallel(count, [&](std::size_t i) {
      ASSERT_LT(i, count);
      ++calls[i];
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
  }
}

TEST(RunInParallel, TheLowestIndexThatThrowsIsWhatTheCallerCatches) {
  const struct Case {
    const char* what;
    std::vector<std::size_t> throwing;  // in the order they are given
    std::size_t expected;
  } cases[] = {
      {"one piece", {5}, 5},
      {"the first piece", {0}, 0},
      {"the last piece", {39}, 39},
      {"several, a later one listed first", {30, 3, 17}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> running{0};
    try {
      runInParallel(40, [&](std::size_t i) {
        ++running;
        for (std::size_t t : c.throwing) {
          if (t == i) {
            --running;
            throw std::runtime_error("piece " + std::to_string(i));
          }
        }
        --running;
      });
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "piece " + std::to_string(c.expected));
      // Thrown only once every piece had ended.
      EXPECT_EQ(running.load(), 0);
    }
  }
}

// Out of memory is how a decode says it could not read: it stays that.
TEST(RunInParallel, OutOfMemoryInOnePieceStaysOutOfMemory) {
  EXPECT_THROW(runInParallel(12,
                             [](std::size_t i) {
                               if (i == 6) throw std::bad_alloc();
                             }),
               std::bad_alloc);
}

}  // namespace
