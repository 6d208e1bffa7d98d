// Independent pieces of work spread over the processor's cores where the
// platform has threads, done one after another where it has none.
#ifndef VORINDAL_PLATFORM_PARALLEL_WORK_H
#define VORINDAL_PLATFORM_PARALLEL_WORK_H

#include <cstddef>
#include <functional>

// Calls work(i) for every i in [0, count), on up to as many threads as the
// process may keep busy at once (countAvailableProcessors, asked once, at
// the first call with more than one piece: the CPUs it may run on, not the
// machine's), the calling thread among them, and returns when every call
// has returned. The calls must not depend on each other's order; each may
// write only what belongs to its own i, or take a lock. Done on the calling
// thread alone, in order, under Emscripten (the page is built without
// threads), where the process may run on one processor only, for a call
// made while another is under way (from inside its work, or from another
// thread), and for what is left when a thread cannot be started. When a
// call throws, no call is started after it, and once every call under way
// has ended, the exception of the lowest i that threw is thrown here, as a
// loop in order would have thrown it (the calls after it that were already
// under way are the caller's to ignore).
void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work);

#endif  // VORINDAL_PLATFORM_PARALLEL_WORK_H
