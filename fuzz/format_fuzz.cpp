// Drives one image format's decoder over arbitrary bytes, without the door:
// the format is chosen when the target is built (VORINDAL_FUZZ_FORMAT, a
// row's fuzzTarget in the table of formats), so each decoder gets its own corpus and its own
// count of executions. Checks what every decoder promises
// (decoded_disk_checks.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d88_image.h"
#include "decoded_disk.h"
#include "decoded_disk_checks.h"
#include "image_format.h"

#ifndef VORINDAL_FUZZ_FORMAT
#error "VORINDAL_FUZZ_FORMAT names the decoder this target drives"
#endif

namespace {

// The row of the table whose fuzz target this is.
const ImageFormat& chosen() {
  for (const ImageFormat& format : kImageFormats) {
    if (format.decode != nullptr && format.fuzzTarget != nullptr &&
        std::strcmp(format.fuzzTarget, VORINDAL_FUZZ_FORMAT) == 0) {
      return format;
    }
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ImageFormat& target = chosen();
  if (size > kMaxSpoolSize) return 0;
  // The claim sees what the door shows it; its answer must not matter to
  // the decoder, which is driven either way.
  target.claims(data, size < kClaimPrefixSize ? size : kClaimPrefixSize, size);
  DecodedDisk disk;
  std::string problem;
  const bool decoded = target.decode(data, size, disk, problem);
  fuzzing::checkDecodedDisk(decoded, problem, disk);
  return 0;
}
