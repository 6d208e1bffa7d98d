#include "scratch_directory.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fixture {

namespace fs = std::filesystem;

namespace {

// Seeded from the device and the clock, so that processes started in the
// same instant (ctest -j, parallel fuzzing) still draw different names.
std::uint64_t randomSuffix() {
  static std::mt19937_64 generator = [] {
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
    return std::mt19937_64(seed);
  }();
  return generator();
}

}  // namespace

std::string makeScratchDirectory(const std::string& prefix) {
  const fs::path base = fs::temp_directory_path();
  // A name taken by someone else is drawn again; create_directory reports
  // whether it made the directory, so no existing one is ever reused.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(randomSuffix()));
    const fs::path candidate = base / (prefix + suffix);
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate.string();
    if (error) throw std::runtime_error("cannot create a directory in " + base.string() + ": " + error.message());
  }
  throw std::runtime_error("no free directory name in " + base.string());
}

bool fileNamesAreCaseSensitive(const std::string& directory) {
  const fs::path lower = fs::path(directory) / "case-probe";
  const fs::path upper = fs::path(directory) / "CASE-PROBE";
  {
    std::ofstream probe(lower, std::ios::binary);
    probe.close();
    if (!probe) throw std::runtime_error("cannot create " + lower.string());
  }
  const bool sensitive = !fs::exists(upper);
  fs::remove(lower);
  return sensitive;
}

}  // namespace fixture
