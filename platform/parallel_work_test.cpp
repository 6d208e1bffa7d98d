// Work spread over threads is done once for every index, and what a piece
// of it throws reaches the caller as a loop in order would have thrown it.
#include "parallel_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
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

// The threads are kept from call to call: a call made from inside the
// work, or from another thread while one is under way, still does all its
// work and returns (it cannot wait for threads busy with the other).
TEST(RunInParallel, CallsMadeWhileOthersAreUnderWayDoAllTheirWork) {
  constexpr std::size_t kOuter = 9, kInner = 13;
  std::vector<std::atomic<int>> calls(kOuter * kInner);
  runInParallel(kOuter, [&](std::size_t i) { runInParallel(kInner, [&](std::size_t j) { ++calls[i * kInner + j]; }); });
  for (std::size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(calls[k].load(), 1) << "call " << k;

  std::vector<std::atomic<int>> fromThreads(4 * 200);
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (std::size_t round = 0; round < 20; ++round) {
        runInParallel(10, [&](std::size_t i) { ++fromThreads[t * 200 + round * 10 + i]; });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t k = 0; k < fromThreads.size(); ++k) EXPECT_EQ(fromThreads[k].load(), 1) << "call " << k;
}

// One call after another on the kept threads: each sees only its own work,
// and a failure in one is not met again by the next.
TEST(RunInParallel, EachCallOnTheKeptThreadsIsItsOwn) {
  for (std::size_t round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const std::size_t count = 1 + round % 17;
    std::vector<std::atomic<int>> calls(count);
    if (round % 5 == 0) {
      EXPECT_THROW(runInParallel(count,
                                 [&](std::size_t i) {
                                   ++calls[i];
                                   if (i == count - 1) throw std::runtime_error("last");
                                 }),
                   std::runtime_error);
      continue;
    }
    runInParallel(count, [&](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
  }
}

}  // namespace
