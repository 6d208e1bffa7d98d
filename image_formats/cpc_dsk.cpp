#include "image_format.h"

// Not built yet: claims nothing.
bool claimsCpcDsk(const std::uint8_t*, std::size_t, std::uint64_t) { return false; }

bool decodeCpcDsk(const std::uint8_t*, std::size_t, DecodedDisk&, std::string& problem) {
  problem = "not supported yet";
  return false;
}
