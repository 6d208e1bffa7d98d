#include "parallel_work.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <atomic>
#include <thread>
#endif

namespace {

void runInOrder(std::size_t count, const std::function<void(std::size_t)>& work) {
  for (std::size_t i = 0; i < count; ++i) work(i);
}

}  // namespace

#ifdef __EMSCRIPTEN__

void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work) { runInOrder(count, work); }

#else

void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  const unsigned cores = std::thread::hardware_concurrency();  // 0 when it cannot tell
  if (count <= 1 || cores <= 1) return runInOrder(count, work);
  // The calling thread works too.
  const std::size_t wanted = std::min<std::size_t>(cores, count) - 1;
  std::vector<std::exception_ptr> failures;
  std::vector<std::thread> helpers;
  try {
    failures.resize(count);
    helpers.reserve(wanted);
  } catch (const std::bad_alloc&) {
    // No room to keep track of the threads: the work itself may still fit.
    return runInOrder(count, work);
  }
  // Each index is taken once, in order, by whichever thread comes for one
  // next. Once a call has thrown, no more are taken: every lower index was
  // taken before it, so the failure a loop would have met first is still
  // among those caught, and the work a loop would not have done is spared.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto takeWork = [&] {
    while (!failed.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
        failed.store(true);
      }
    }
  };
  while (helpers.size() < wanted) {
    try {
      helpers.emplace_back(takeWork);
    } catch (const std::exception&) {
      // The system has no thread to spare (std::system_error), or no memory
      // for one: the threads already started and this one do the rest.
      break;
    }
  }
  takeWork();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

#endif
