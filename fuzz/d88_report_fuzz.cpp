// Runs d88info's whole report over an arbitrary file, output discarded:
// every track listed, every warning looked for, the plan checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "d88_image.h"
#include "d88_report.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static D88Image image;
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  const std::string path = fuzzing::writeInput("image.d88", data, size);
  if (!image.open(path.c_str())) std::abort();
  writeReport(image, path.c_str(), size, sink);
  return 0;
}
