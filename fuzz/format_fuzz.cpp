// Drives one image format's decoder over arbitrary bytes, without the door:
// the format is chosen when the target is built (VORINDAL_FUZZ_FORMAT, a
// decoder's name below), so each decoder gets its own corpus and its own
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

using Decoder = bool (*)(const std::uint8_t*, std::size_t, DecodedDisk&, std::string&);
using Claim = bool (*)(const std::uint8_t*, std::size_t, std::uint64_t);

struct Target {
  const char* name;
  Claim claims;
  Decoder decode;
};

constexpr Target kTargets[] = {
    {"imd", claimsImd, decodeImd},           {"teledisk", claimsTeledisk, decodeTeledisk},
    {"cpc_dsk", claimsCpcDsk, decodeCpcDsk}, {"hfe", claimsHfe, decodeHfe},
    {"hxc_mfm", claimsHxcMfm, decodeHxcMfm}, {"scp", claimsScp, decodeScp},
    {"dmk", claimsDmk, decodeDmk},           {"raw_2d", claimsRaw2d, decodeRaw2d},
};

const Target& chosen() {
  for (const Target& target : kTargets) {
    if (std::strcmp(target.name, VORINDAL_FUZZ_FORMAT) == 0) return target;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Target& target = chosen();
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
