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
#include <sched.h>

#include <cstdio>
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

// A small file's text, empty when it cannot be read.
std::string readSmallFile(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return text;
  char buffer[4096];
  // Bounded: the files read here are a line or a few hundred lines.
  for (int reads = 0; reads < 256; ++reads) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0) break;
    text.append(buffer, got);
  }
  std::fclose(file);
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

// A mount point as mountinfo writes it, with \ooo escapes for white space.
std::string unescapeMountField(const std::string& field) {
  std::string plain;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      plain += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      plain += field[i];
    }
  }
  return plain;
}

// Where the process's group of one hierarchy lies: cgroup v2's (`v2`), or
// v1's that holds the cpu controller; `mountPoint` is where the hierarchy
// is seen. Empty when there is none.
std::string groupDirectory(const std::string& cgroups, const std::string& mountinfo, bool v2, std::string& mountPoint) {
  std::string group;
  for (const std::string& line : splitOn(cgroups, '\n')) {
    // "ID:CONTROLLERS:PATH"; v2's line is "0::PATH".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    bool wanted = v2 ? controllers.empty() : false;
    if (!v2) {
      for (const std::string& controller : splitOn(controllers, ',')) wanted = wanted || controller == "cpu";
    }
    if (wanted) {
      group = line.substr(second + 1);
      break;
    }
  }
  if (group.empty() || group[0] != '/') return {};
  for (const std::string& line : splitOn(mountinfo, '\n')) {
    // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS"
    const std::vector<std::string> fields = splitOn(line, ' ');
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size() || fields.size() < 5) continue;
    const std::string& type = fields[dash + 1];
    if (v2 ? type != "cgroup2" : type != "cgroup") continue;
    if (!v2) {
      bool hasCpu = false;
      for (const std::string& option : splitOn(fields[dash + 3], ',')) hasCpu = hasCpu || option == "cpu";
      if (!hasCpu) continue;
    }
    // The group's path is from the hierarchy's root; the mount shows the
    // hierarchy from `root` on (a container sees its own group as "/").
    const std::string root = unescapeMountField(fields[3]);
    std::string below = group;
    if (root != "/") {
      if (group.compare(0, root.size(), root) != 0 || (group.size() > root.size() && group[root.size()] != '/')) {
        continue;
      }
      below = group.substr(root.size());
    }
    mountPoint = unescapeMountField(fields[4]);
    return below == "/" || below.empty() ? mountPoint : mountPoint + below;
  }
  return {};
}

// The fewest processors the quota of `directory` or any group above it up
// to `top` allows; 0 when none sets one.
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
  const std::string mountinfo = readSmallFile("/proc/self/mountinfo");
  unsigned fewest = 0;
  const auto keep = [&fewest](unsigned processors) {
    if (processors != 0 && (fewest == 0 || processors < fewest)) fewest = processors;
  };
  for (const bool v2 : {true, false}) {
    std::string mountPoint;
    const std::string directory = groupDirectory(cgroups, mountinfo, v2, mountPoint);
    if (directory.empty()) continue;
    keep(tightestQuota(directory, mountPoint, [v2](const std::string& at) {
      return v2 ? processorsOfCpuMax(readSmallFile(at + "/cpu.max"))
                : processorsOfCfsQuota(readSmallFile(at + "/cpu.cfs_quota_us"),
                                       readSmallFile(at + "/cpu.cfs_period_us"));
    }));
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
