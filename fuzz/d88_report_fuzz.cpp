// Runs d88info's whole report over an arbitrary file, output discarded:
// every track listed with its sectors' marks, every warning looked for, the
// disk the cutter would cut found and checked.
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
  // The report takes the length from the reader, as d88info does; for a
  // plain file that is the input's own.
  const std::uint64_t length = image.fileSize();
  if (length != size) std::abort();
  writeReport(image, path.c_str(), length, sink);
  return 0;
}
