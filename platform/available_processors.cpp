#include "available_processors.h"

#include <cstdint>
#include <limits>

#if defined(_WIN32)
// Not its min and max macros: std::numeric_limits is used below.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <vector>
#endif

#if !defined(_WIN32) && !defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <thread>
#endif

namespace {

// A decimal number of up to 19 digits (so that it cannot wrap), with
// nothing but white space around it; false for anything else.
bool readDecimal(const std::string& text, std::uint64_t& value) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  const std::size_t first = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 19) {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    ++at;
  }
  if (at == first) return false;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  return at == text.size();
}

// Quota over period, rounded up: a quota of 1.5 CPUs keeps two busy part of
// the time. 0 for no quota.
unsigned processorsOfQuota(std::uint64_t quota, std::uint64_t period) {
  if (quota == 0 || period == 0) return 0;
  const std::uint64_t processors = quota / period + (quota % period != 0 ? 1 : 0);
  return processors > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                           : static_cast<unsigned>(processors);
}

}  // namespace

unsigned processorsOfCpuMax(const std::string& cpuMax) {
  const std::size_t space = cpuMax.find(' ');
  if (space == std::string::npos) return 0;
  std::uint64_t quota = 0, period = 0;
  if (!readDecimal(cpuMax.substr(0, space), quota) || !readDecimal(cpuMax.substr(space + 1), period)) return 0;
  return processorsOfQuota(quota, period);
}

unsigned processorsOfCfsQuota(const std::string& quota, const std::string& period) {
  std::uint64_t q = 0, p = 0;
  // "-1" for none fails as a decimal, as it should.
  if (!readDecimal(quota, q) || !readDecimal(period, p)) return 0;
  return processorsOfQuota(q, p);
}

#if defined(__EMSCRIPTEN__)

unsigned countAvailableProcessors() { return 1; }

#elif defined(_WIN32)

unsigned countAvailableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  // A process spread over several processor groups has a mask of none.
  return count > 0 ? count : 1;
}

#elif defined(__linux__)

namespace {

// A small file's text, empty when it cannot be read. The system's own
// calls, not a stream's: one open, a read or two and a close.
std::string readSmallFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  // Bounded: the files read here are a line or a few hundred lines.
  for (int reads = 0; reads < 64; ++reads) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// Where the process's group of one hierarchy is seen: cgroup v2's (`v2`),
// or v1's that holds the cpu controller, under the mount point every
// distribution and container runtime uses for it (`mountPoint`). Empty when
// the process is in none.
std::string groupDirectory(const std::string& cgroups, bool v2, std::string& mountPoint) {
  for (const std::string& line : splitOn(cgroups, '\n')) {
    // "ID:CONTROLLERS:PATH"; v2's line is "0::PATH".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    bool wanted = v2 && controllers.empty();
    if (!v2) {
      for (const std::string& controller : splitOn(controllers, ',')) wanted = wanted || controller == "cpu";
    }
    const std::string group = line.substr(second + 1);
    if (!wanted || group.empty() || group[0] != '/') continue;
    // v1's is named after its controllers, as the line lists them.
    mountPoint = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
    return group == "/" ? mountPoint : mountPoint + group;
  }
  return {};
}

// The fewest processors the quota of `directory` or any group above it up
// to `top` allows; 0 when none sets one. A container that sees its own
// group as the top of the hierarchy, though its path names the group on
// the host, finds it there: the directories the path names below the top
// do not exist, and the walk goes on up.
template <typename QuotaAt>
unsigned tightestQuota(std::string directory, const std::string& top, QuotaAt quotaAt) {
  unsigned fewest = 0;
  // Bounded by the path's length: each turn takes off one component.
  for (;;) {
    const unsigned here = quotaAt(directory);
    if (here != 0 && (fewest == 0 || here < fewest)) fewest = here;
    if (directory.size() <= top.size()) return fewest;
    const std::size_t slash = directory.rfind('/');
    if (slash == std::string::npos || slash < top.size()) return fewest;
    directory.erase(slash);
  }
}

unsigned processorsOfQuotas() {
  const std::string cgroups = readSmallFile("/proc/self/cgroup");
  if (cgroups.empty()) return 0;
  unsigned fewest = 0;
  for (const bool v2 : {true, false}) {
    std::string mountPoint;
    const std::string directory = groupDirectory(cgroups, v2, mountPoint);
    if (directory.empty()) continue;
    const unsigned processors = tightestQuota(directory, mountPoint, [v2](const std::string& at) {
      if (v2) return processorsOfCpuMax(readSmallFile(at + "/cpu.max"));
      // The period only where a quota is set: most groups have none (-1).
      const std::string quota = readSmallFile(at + "/cpu.cfs_quota_us");
      if (quota.empty() || quota[0] == '-') return 0u;
      return processorsOfCfsQuota(quota, readSmallFile(at + "/cpu.cfs_period_us"));
    });
    if (processors != 0 && (fewest == 0 || processors < fewest)) fewest = processors;
  }
  return fewest;
}

// The CPUs of the affinity mask; 0 when it cannot be had.
unsigned processorsOfAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  // A machine of more CPUs than a cpu_set_t holds needs a larger mask.
  for (int cpus = 2 * CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    std::vector<unsigned char> room(size);
    cpu_set_t* larger = reinterpret_cast<cpu_set_t*>(room.data());
    if (sched_getaffinity(0, size, larger) == 0) return static_cast<unsigned>(CPU_COUNT_S(size, larger));
  }
  return 0;
}

}  // namespace

unsigned countAvailableProcessors() {
  unsigned processors = processorsOfAffinity();
  // No quota makes fewer than one.
  if (processors == 1) return 1;
  const unsigned quota = processorsOfQuotas();
  if (quota != 0 && (processors == 0 || quota < processors)) processors = quota;
  return processors > 0 ? processors : 1;
}

#else

unsigned countAvailableProcessors() {
  const unsigned processors = std::thread::hardware_concurrency();  // 0 when it cannot tell
  return processors > 0 ? processors : 1;
}

#endif
