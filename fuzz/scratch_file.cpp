#include "scratch_file.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "scratch_directory.h"

namespace fuzzing {

namespace {

// The directory lives as long as the process: made on first use, removed
// with everything in it when the process exits normally (a crash leaves it,
// beside the artifact that explains the crash).
class ProcessScratch {
 public:
  ProcessScratch() {
    try {
      path_ = fixture::makeScratchDirectory("vorindal-fuzz-");
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      std::abort();
    }
  }
  ~ProcessScratch() {
    std::error_code ignored;
    // The cutter target works inside it, and a working directory cannot be
    // removed everywhere.
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ProcessScratch(const ProcessScratch&) = delete;
  ProcessScratch& operator=(const ProcessScratch&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& scratchDirectory() {
  static const ProcessScratch directory;
  return directory.path();
}

std::string writeInput(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = scratchDirectory() + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
  return path;
}

}  // namespace fuzzing
