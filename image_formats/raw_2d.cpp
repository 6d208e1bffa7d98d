#include "image_format.h"

// Not built yet: claims nothing.
bool claimsRaw2d(const std::uint8_t*, std::size_t, std::uint64_t) { return false; }

bool decodeRaw2d(const std::uint8_t*, std::size_t, DecodedDisk&, std::string& problem) {
  problem = "not supported yet";
  return false;
}
