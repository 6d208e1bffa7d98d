// How many processors the process may keep busy at once: the ones it is
// allowed to run on, not the ones the machine has. A process pinned to one
// core (taskset, a container's cpuset) or held to a share of the machine by
// its control group gains nothing from more threads than that, and loses
// the time their starting and switching costs.
#ifndef VORINDAL_PLATFORM_AVAILABLE_PROCESSORS_H
#define VORINDAL_PLATFORM_AVAILABLE_PROCESSORS_H

#include <string>

// Asks the system afresh, at least 1: on Linux the CPUs of the process's
// affinity mask (sched_getaffinity), held to the CPU time its control
// group's quota allows (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us, at its own group and every group above it), rounded
// up; on Windows the CPUs of the process affinity mask; 1 under Emscripten
// (the page has no threads); elsewhere the processor count the C++ library
// gives. Costs a few system calls: callers that ask often keep the answer.
unsigned countAvailableProcessors();

// The processors a quota allows, rounded up: 0 when the text sets none
// ("max" for a cgroup v2 cpu.max, a negative quota for v1) or cannot be
// read as one, so that the caller goes by the affinity alone.
// `cpuMax` is a cpu.max file's text ("QUOTA PERIOD" or "max PERIOD").
unsigned processorsOfCpuMax(const std::string& cpuMax);
// `quota` and `period` are the texts of cpu.cfs_quota_us and cpu.cfs_period_us.
unsigned processorsOfCfsQuota(const std::string& quota, const std::string& period);

#endif  // VORINDAL_PLATFORM_AVAILABLE_PROCESSORS_H
