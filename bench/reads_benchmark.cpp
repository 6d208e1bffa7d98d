// Several reads and stream sets, measured as whole runs of the cutter:
// `reads_benchmark CUTTER [ROUNDS]` writes into a temporary directory three
// 5-revolution SCP reads of the sample (each with other sectors spoiled in
// every revolution), the sample as an SCP and as a KryoFlux stream set, and
// prints, on all the CPUs it may use, on CPUs 0 and 1 and on CPU 0 alone
// (where it may use those), the median times with their quartiles and two
// ratios:
//   - cutting the three reads together against the sum of cutting each
//     alone (target 1.2 or less);
//   - cutting the stream set against cutting its SCP (target 1.5 or less).
// Every run is a fresh process that cuts onto new names in a new directory
// of its own (a rename over a file an earlier run left costs the file
// system's write-back of it, far more than the cut), and each round runs
// every command once, in turn, so that the machine's drift hits all alike.
#include <sched.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "kryoflux_writer.h"
#include "scp_writer.h"

namespace {

fixture::FluxOptions fiveRevolutions() {
  fixture::FluxOptions flux;
  flux.revolutions = 5;
  flux.speedOffsetPermille = 20;
  flux.driftPermille = 30;
  flux.jitterPermille = 40;
  return flux;
}

// One run of `arguments` (the program first) in `directory`, made for it,
// with its output to /dev/null; its wall time in ms, from before the
// process is started to its end.
double runOnce(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
  std::filesystem::create_directories(directory);
  std::vector<char*> argv;
  for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + arguments.front());
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(directory.c_str()) != 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) throw std::runtime_error("cannot run " + arguments.front());
  return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Spread {
  double median, lower, upper;  // the quartiles about the median
};

Spread spreadOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() / 4], times[times.size() * 3 / 4]};
}

std::string shown(const Spread& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f ms (quartiles %.1f-%.1f)", s.median, s.lower, s.upper);
  return text;
}

// The CPU sets the figures are given at: all the process may use, CPUs 0
// and 1, CPU 0; a set it may not use is left out.
struct CpuSet {
  std::string words;
  cpu_set_t set;
};

std::vector<CpuSet> cpuSets() {
  std::vector<CpuSet> sets;
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return sets;
  sets.push_back({"all " + std::to_string(CPU_COUNT(&all)) + " CPUs", all});
  const auto chosen = [&](std::initializer_list<int> cpus, const char* words) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) {
      if (!CPU_ISSET(cpu, &all)) return;
      CPU_SET(cpu, &set);
    }
    sets.push_back({words, set});
  };
  chosen({0, 1}, "2 CPUs (0 and 1, as taskset -c 0,1)");
  chosen({0}, "1 CPU (0, as taskset -c 0)");
  return sets;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s CUTTER [ROUNDS]\n", argv[0]);
    return 1;
  }
  try {
    const std::string cutter = std::filesystem::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vorindal-reads-benchmark-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "set");
    const fixture::DiskBuilder disk = fixture::toolDisk();
    const std::vector<std::vector<fixture::FluxSpoil>> spoils = {
        {{17, 0, 4, {0, 1, 2, 3, 4}}, {12, 1, 2, {0, 1, 2, 3, 4}}},
        {{17, 0, 1, {0, 1, 2, 3, 4}}, {11, 1, 3, {0, 1, 2, 3, 4}}},
        {{17, 0, 5, {0, 1, 2, 3, 4}}, {12, 1, 3, {0, 1, 2, 3, 4}}},
    };
    // What each round runs, in turn: each read alone, the three together,
    // the SCP of the whole sample, its stream set.
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> together{cutter};
    for (std::size_t k = 0; k < spoils.size(); ++k) {
      fixture::FluxOptions flux = fiveRevolutions();
      flux.seed = static_cast<unsigned>(k + 1);
      flux.spoils = spoils[k];
      const std::string path = (dir / ("read" + std::to_string(k + 1) + ".scp")).string();
      fixture::writeFile(path, fixture::scpImage(disk, {}, flux));
      commands.push_back({cutter, path});
      together.push_back(path);
    }
    commands.push_back(together);
    fixture::writeFile((dir / "sample.scp").string(), fixture::scpImage(disk, {}, fiveRevolutions()));
    fixture::StreamSetOptions set;
    set.revolutions = 5;
    fixture::writeStreamSet((dir / "set").string(), fixture::streamSetImage(disk, set));
    commands.push_back({cutter, (dir / "sample.scp").string()});
    commands.push_back({cutter, (dir / "set").string()});
    const char* const names[] = {"read 1 alone", "read 2 alone", "read 3 alone", "three reads together",
                                 "the sample's SCP", "its stream set"};

    int runs = 0;
    for (const CpuSet& cpus : cpuSets()) {
      if (sched_setaffinity(0, sizeof cpus.set, &cpus.set) != 0) continue;
      std::vector<std::vector<double>> times(commands.size());
      for (int round = 0; round < rounds; ++round) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
          times[c].push_back(runOnce(dir / ("run-" + std::to_string(runs++)), commands[c]));
        }
      }
      std::vector<Spread> spread;
      for (const auto& t : times) spread.push_back(spreadOf(t));
      std::printf("== %s: median of %d interleaved runs, each a fresh process onto new names\n", cpus.words.c_str(),
                  rounds);
      for (std::size_t c = 0; c < commands.size(); ++c) std::printf("  %s: %s\n", names[c], shown(spread[c]).c_str());
      const double alone = spread[0].median + spread[1].median + spread[2].median;
      std::printf("== three reads together / each alone, summed: %.1f / %.1f ms = %.2f (target 1.2 or less)\n",
                  spread[3].median, alone, spread[3].median / alone);
      std::printf("== stream set / its SCP: %.2f (target 1.5 or less)\n", spread[5].median / spread[4].median);
    }
    std::filesystem::remove_all(dir);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
}
