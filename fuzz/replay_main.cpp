// A plain main() for the fuzz targets: runs each file named on the command
// line (or each file inside a named directory) through the target once, so a
// finding can be replayed under a debugger or valgrind without libFuzzer.
// Inside a directory, files whose names start with "." (the seeds' stamp) and
// README files are notes, not inputs. Any path that cannot be read ends the
// replay with status 1, naming it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool isInput(const fs::path& file) {
  const std::string name = file.filename().string();
  return !name.empty() && name[0] != '.' && name.rfind("README", 0) != 0;
}

bool readInput(const fs::path& file, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "replay";
  // Every input is found and made absolute before the first runs, because
  // a target may change the working directory (the cutter's does).
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const fs::path path = fs::absolute(argv[i], error);
    if (error || !fs::exists(path, error)) {
      std::fprintf(stderr, "%s: cannot read %s\n", program, argv[i]);
      return 1;
    }
    if (!fs::is_directory(path, error)) {
      inputs.push_back(path);
      continue;
    }
    std::vector<fs::path> found;
    for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
      if (isInput(entry->path()) && !entry->is_directory(error)) found.push_back(entry->path());
    }
    if (error) {
      std::fprintf(stderr, "%s: cannot read %s\n", program, argv[i]);
      return 1;
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
  }
  std::vector<std::uint8_t> bytes;
  for (const auto& input : inputs) {
    if (!readInput(input, bytes)) {
      std::fprintf(stderr, "%s: cannot read %s\n", program, input.string().c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::fprintf(stdout, "replayed %llu inputs\n", static_cast<unsigned long long>(inputs.size()));
  return inputs.empty() ? 1 : 0;
}
