// Several reads and stream sets, measured as whole runs of the cutter:
// `reads_benchmark CUTTER [ROUNDS]` writes into a temporary directory three
// 5-revolution SCP reads of the sample (each with other sectors spoiled in
// every revolution), the sample as an SCP and as a KryoFlux stream set, and
// prints the median times and two ratios:
//   - cutting the three reads together against the sum of cutting each
//     alone (target 1.2 or less);
//   - cutting the stream set against cutting its SCP (target 1.5 or less).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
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

// Median wall time of `command` (run by the shell in `directory`), in ms.
double medianMs(const std::string& directory, const std::string& command, int rounds) {
  std::vector<double> times;
  const std::string line = "cd '" + directory + "' && " + command + " >/dev/null 2>&1";
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(line.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status == -1) throw std::runtime_error("cannot run " + command);
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s CUTTER [ROUNDS]\n", argv[0]);
    return 1;
  }
  try {
    const std::string cutter = std::filesystem::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vorindal-reads-benchmark";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "set");
    std::filesystem::create_directories(dir / "out");
    const fixture::DiskBuilder disk = fixture::toolDisk();
    const std::vector<std::vector<fixture::FluxSpoil>> spoils = {
        {{17, 0, 4, {0, 1, 2, 3, 4}}, {12, 1, 2, {0, 1, 2, 3, 4}}},
        {{17, 0, 1, {0, 1, 2, 3, 4}}, {11, 1, 3, {0, 1, 2, 3, 4}}},
        {{17, 0, 5, {0, 1, 2, 3, 4}}, {12, 1, 3, {0, 1, 2, 3, 4}}},
    };
    std::string reads;
    for (std::size_t k = 0; k < spoils.size(); ++k) {
      fixture::FluxOptions flux = fiveRevolutions();
      flux.seed = static_cast<unsigned>(k + 1);
      flux.spoils = spoils[k];
      const std::string name = "read" + std::to_string(k + 1) + ".scp";
      fixture::writeFile((dir / name).string(), fixture::scpImage(disk, {}, flux));
      reads += " ../" + name;
    }
    fixture::writeFile((dir / "sample.scp").string(), fixture::scpImage(disk, {}, fiveRevolutions()));
    fixture::StreamSetOptions set;
    set.revolutions = 5;
    fixture::writeStreamSet((dir / "set").string(), fixture::streamSetImage(disk, set));

    const std::string out = (dir / "out").string();
    const std::string cut = "'" + cutter + "'";
    double alone = 0;
    for (std::size_t k = 0; k < spoils.size(); ++k) {
      const double ms = medianMs(out, cut + " ../read" + std::to_string(k + 1) + ".scp", rounds);
      std::printf("read %zu alone: %.1f ms\n", k + 1, ms);
      alone += ms;
    }
    const double together = medianMs(out, cut + reads, rounds);
    std::printf("three reads together: %.1f ms; each alone, summed: %.1f ms; ratio %.2f (target 1.2 or less)\n",
                together, alone, together / alone);
    const double scp = medianMs(out, cut + " ../sample.scp", rounds);
    const double stream = medianMs(out, cut + " ../set", rounds);
    std::printf("stream set: %.1f ms; its SCP: %.1f ms; ratio %.2f (target 1.5 or less)\n", stream, scp, stream / scp);
    std::filesystem::remove_all(dir);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
}
