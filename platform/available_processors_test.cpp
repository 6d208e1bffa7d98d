// The threads work is spread on follow the CPUs the process may run on and
// the CPU time its control group allows, not the machine's processor count.
#include "available_processors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "parallel_work.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

TEST(ProcessorsOfQuota, ReadsCpuMaxAndTheV1QuotaRoundingUp) {
  const struct Case {
    const char* what;
    const char* cpuMax;
    unsigned expected;
  } cpuMaxCases[] = {
      {"no quota", "max 100000\n", 0},
      {"one CPU", "100000 100000\n", 1},
      {"a share of one", "20000 100000\n", 1},
      {"one and a half", "150000 100000\n", 2},
      {"four, another period", "200000 50000\n", 4},
      {"no line end", "300000 100000", 3},
      {"empty", "", 0},
      {"one number", "100000\n", 0},
      {"a zero period", "100000 0\n", 0},
      {"a zero quota", "0 100000\n", 0},
      {"text", "lots 100000\n", 0},
      {"a sign", "-1 100000\n", 0},
      {"too many digits to hold", "99999999999999999999999 1\n", 0},
      {"the largest that holds", "9999999999999999999 1\n", 0xFFFFFFFFu},
  };
  for (const Case& c : cpuMaxCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(processorsOfCpuMax(c.cpuMax), c.expected);
  }
  const struct V1Case {
    const char* what;
    const char* quota;
    const char* period;
    unsigned expected;
  } v1Cases[] = {
      {"no quota", "-1\n", "100000\n", 0},          {"two CPUs", "200000\n", "100000\n", 2},
      {"a share of one", "50000\n", "100000\n", 1}, {"two and a bit", "200001\n", "100000\n", 3},
      {"no period file", "200000\n", "", 0},        {"no quota file", "", "100000\n", 0},
  };
  for (const V1Case& c : v1Cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(processorsOfCfsQuota(c.quota, c.period), c.expected);
  }
}

TEST(CountAvailableProcessors, IsAtLeastOne) { EXPECT_GE(countAvailableProcessors(), 1u); }

#if defined(__linux__)

// The lowest `wanted` CPUs the process may run on now; false when it may
// run on fewer.
bool firstCpus(int wanted, cpu_set_t& chosen) {
  cpu_set_t now;
  CPU_ZERO(&now);
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof now, &now) != 0) return false;
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
    if (CPU_ISSET(cpu, &now)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  return taken == wanted;
}

// In a process of its own (a death test's child): pinned
// to `cpus` CPUs, as `taskset` pins a process, it counts no more than those,
// and work spread over threads runs on no more threads than that. Ends with
// status 0 when both hold, 1 when the count is wrong, 2 when the threads
// are, 3 when the process could not be pinned.
[[noreturn]] void countPinned(int cpus) {
  cpu_set_t chosen;
  if (!firstCpus(cpus, chosen) || sched_setaffinity(0, sizeof chosen, &chosen) != 0) std::_Exit(3);
  if (countAvailableProcessors() != static_cast<unsigned>(cpus)) std::_Exit(1);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  runInParallel(64, [&](std::size_t) {
    // Long enough a piece that any thread the pool has takes a share.
    volatile unsigned spin = 0;
    for (unsigned i = 0; i < 200000; ++i) spin = spin + i;
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  std::_Exit(threads.size() <= static_cast<std::size_t>(cpus) ? 0 : 2);
}

TEST(CountAvailableProcessors, FollowsTheAffinityMask) {
  // A child forked from here: this process has started no thread (each
  // case runs in a process of its own, and those before start none), so
  // the child is a whole copy; re-running the program instead would not
  // work under an emulator that runs only the first program it is given.
  for (const int cpus : {1, 2}) {
    SCOPED_TRACE(cpus);
    cpu_set_t unused;
    if (!firstCpus(cpus, unused)) {
      // A machine (or a pinned run of the tests) with fewer CPUs than that.
      continue;
    }
    EXPECT_EXIT(countPinned(cpus), testing::ExitedWithCode(0), "");
  }
}

#endif

}  // namespace
