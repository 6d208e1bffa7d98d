#include "parallel_work.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "available_processors.h"
#endif

namespace {

void runInOrder(std::size_t count, const std::function<void(std::size_t)>& work) {
  for (std::size_t i = 0; i < count; ++i) work(i);
}

}  // namespace

#ifdef __EMSCRIPTEN__

void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work) { runInOrder(count, work); }

#else

namespace {

// What one call hands out: each index is taken once, in order, by whichever
// thread comes for one next. Once a call has thrown, no more are taken:
// every lower index was taken before it, so the failure a loop would have
// met first is still among those caught, and the work a loop would not
// have done is spared.
struct Job {
  Job(std::size_t count, const std::function<void(std::size_t)>& work) : count(count), work(work), failures(count) {}
  void take() {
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
  }
  void rethrowFirstFailure() const {
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
  }
  const std::size_t count;
  const std::function<void(std::size_t)>& work;
  std::vector<std::exception_ptr> failures;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
};

// Threads started when a call first wants them and kept, asleep, for the
// process's life: starting a thread costs far more than waking one (tens of
// microseconds each, more under a hypervisor), and one cut asks for work at
// once several times. The caller starts the first two and each new thread
// two more while the caller works, and each joins the work under way when
// it comes up. One call uses the pool at a time; a call made meanwhile
// (from another thread, or from inside the work) is done on its own thread
// alone, in order.
class WorkerPool {
 public:
  // Never destroyed: its threads may still be asleep in it when the
  // process ends.
  static WorkerPool& instance() {
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
  }

  // Runs `job` on the calling thread and up to `helpers` of the pool's;
  // false, with nothing run, when another call has the pool.
  bool run(Job& job, std::size_t helpers) {
    if (inUse_.exchange(true)) return false;
    // Given back however the call ends.
    struct GiveBack {
      std::atomic<bool>& inUse;
      ~GiveBack() { inUse.store(false); }
    } giveBack{inUse_};
    bool startOne = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      wanted_ = helpers;
      joined_ = 0;
      ++round_;
      if (helpers > target_) target_ = helpers;
      startOne = starting_ == 0 && threads_ < target_;
      if (startOne) ++starting_;
    }
    if (startOne) startMore();
    wake_.notify_all();
    job.take();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return working_ == 0; });
    // A thread that comes for work from now on finds none.
    job_ = nullptr;
    return true;
  }

 private:
  WorkerPool() = default;

  // One more thread, counted in starting_ by the caller. When the system
  // has none to spare (std::system_error) or no memory for one, the pool
  // stays as it is.
  void start() {
    try {
      std::thread(&WorkerPool::serve, this).detach();
    } catch (const std::exception&) {
      std::lock_guard<std::mutex> lock(mutex_);
      --starting_;
      target_ = threads_ + starting_;
    }
  }

  // The thread counted in starting_ by the caller, and one more while the
  // pool is short of its target: each new thread starts two, so that the
  // pool is full after a few starts' time, not after one start per thread.
  void startMore() {
    start();
    bool another = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      another = threads_ + starting_ < target_;
      if (another) ++starting_;
    }
    if (another) start();
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    ++threads_;
    if (threads_ + starting_ < target_) {
      ++starting_;
      lock.unlock();
      startMore();
      lock.lock();
    }
    std::uint64_t seen = 0;
    for (;;) {
      wake_.wait(lock, [&] { return job_ != nullptr && round_ != seen; });
      seen = round_;
      if (joined_ >= wanted_) continue;
      ++joined_;
      ++working_;
      Job& job = *job_;
      lock.unlock();
      job.take();
      lock.lock();
      if (--working_ == 0) finished_.notify_one();
    }
  }

  std::atomic<bool> inUse_{false};
  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_, finished_;
  std::size_t threads_ = 0, starting_ = 0, target_ = 0;
  Job* job_ = nullptr;                   // the work under way, if any
  std::uint64_t round_ = 0;              // counts the calls: a thread joins each once
  std::size_t wanted_ = 0, joined_ = 0;  // helpers the call wants, and has had
  std::size_t working_ = 0;              // helpers on the work now
};

}  // namespace

void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  // Asked only once there is work to share: a run that never has any (a
  // D88 cut) never looks.
  if (count <= 1) return runInOrder(count, work);
  static const unsigned cores = countAvailableProcessors();
  if (cores <= 1) return runInOrder(count, work);
  // The calling thread works too.
  const std::size_t wanted = std::min<std::size_t>(cores, count) - 1;
  std::unique_ptr<Job> job;
  WorkerPool* pool = nullptr;
  try {
    job = std::make_unique<Job>(count, work);
    pool = &WorkerPool::instance();
  } catch (const std::bad_alloc&) {
    // No room to keep track of the work: the work itself may still fit.
    if (!job) return runInOrder(count, work);
  }
  // A call made while another has the threads is done here alone.
  if (pool == nullptr || !pool->run(*job, wanted)) job->take();
  job->rethrowFirstFailure();
}

#endif
