// Runs the whole program, recognition and cutting, on an arbitrary file in a
// scratch directory, and checks what it leaves: a known status, and every
// output file exactly as long as its block (an archive that cannot be read
// leaves none).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "archive_members.h"
#include "cutter.h"
#include "cutting_plan.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string path = fuzzing::writeInput("image.d88", data, size);
  const PlannedBlock* blocks = kCuttingPlan;
  const int count = kPlannedBlockCount;
  std::error_code ignored;
  for (int i = 0; i < count; ++i) fs::remove(fuzzing::scratchDirectory() + "/" + blocks[i].name, ignored);

  // As a fresh process would find it.
  startFreshRun();
  fs::current_path(fuzzing::scratchDirectory());
  char program[] = "vorindal-cut";
  char image[] = "image.d88";
  char* argv[] = {program, image, nullptr};
  const int status = runCutter(2, argv);
  // An archive that cannot be unpacked (or that this build does not read)
  // cannot be read, and nothing is cut from it.
  ImageInput input;
  if (!input.openMemory(std::vector<std::uint8_t>(data, data + size))) std::abort();
  const bool archive = archiveKindOf(input) != ArchiveKind::kNone;
  if (status != kExitDone && status != kExitIncomplete && !(archive && status == kExitCannotStart)) std::abort();

  for (int i = 0; i < count; ++i) {
    const std::string output = fuzzing::scratchDirectory() + "/" + blocks[i].name;
    if (!fs::exists(output)) continue;
    if (status == kExitCannotStart) std::abort();
    if (fs::file_size(output) != static_cast<std::uintmax_t>(blocks[i].length)) std::abort();
  }
  if (fs::file_size(path) != size) std::abort();  // the image is never written
  // Nothing but the image and the outputs: no temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(fuzzing::scratchDirectory())) {
    const std::string name = entry.path().filename().string();
    bool known = name == "image.d88";
    for (int i = 0; i < count && !known; ++i) known = name == blocks[i].name;
    if (!known || !entry.is_regular_file()) std::abort();
  }
  return 0;
}
