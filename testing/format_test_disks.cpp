/*
 * Builds disks with known read errors and deleted marks by altering toolDisk(), and runs a decoder
 * over good, changed and shortened files. The checking functions collect failures as text instead
 * of stopping at the first, so an empty string means success; decodedOrThrow is the exception and
 * throws.
 */
#include "format_test_disks.h"

#include <stdexcept>

#include "sample_disks.h"

namespace fixture {

DiskBuilder readErrorsDisk() {
  DiskBuilder disk = toolDisk();
  disk.removeSector(35, 1);
  disk.sector(24, 3).status = 0xB0;
  disk.sector(34, 4).status = 0xB0;
  disk.sector(26, 2).status = 0xA0;
  disk.sector(2, 5).status = 0xF0;
  return disk;
}

DiskBuilder deletedMarksDisk() {
  DiskBuilder disk = toolDisk();
  disk.sector(23, 2).deleted = 0x10;
  disk.sector(0, 3).deleted = 0x10;
  disk.sector(35, 5).deleted = 0x10;
  return disk;
}

std::vector<std::pair<std::string, DiskBuilder>> formatTestDisks() {
  auto disks = sampleDisks();
  disks.emplace_back("read errors", readErrorsDisk());
  disks.emplace_back("deleted marks", deletedMarksDisk());
  return disks;
}

std::string brokenContainerMisses(const FormatDecoder& decode, const Bytes& good,
                                  const std::vector<BrokenContainer>& cases) {
  std::string misses;
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so one change cannot carry over into the next.
    Bytes file = good;
    c.change(file);
    DecodedDisk disk;
    std::string problem;
    if (decode(file.data(), file.size(), disk, problem)) {
      // Only the beginning has to match, so an expected "bad list" accepts "bad list at 12".
      misses += std::string(c.what) + ": decoded\n";
    } else if (problem.compare(0, std::string(c.problem).size(), c.problem) != 0) {
      misses += std::string(c.what) + ": \"" + problem + "\"\n";
    }
  }
  return misses;
}

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  // Low byte first: 0x01020304 is stored as 04 03 02 01. at() throws std::out_of_range past the
  // end.
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

DecodedDisk decodedOrThrow(const FormatDecoder& decode, const Bytes& file) {
  DecodedDisk disk;
  std::string problem;
  if (!decode(file.data(), file.size(), disk, problem)) throw std::runtime_error("does not decode: " + problem);
  return disk;
}

std::string cutsThatDecode(const FormatDecoder& decode, const Bytes& good, std::size_t denseUpTo, std::size_t step) {
  std::string decoded;
  // With denseUpTo 4, step 10 and 30 bytes, the lengths are 0, 1, 2, 3, 4, 14 and 24. `step` must
  // not be 0, or the loop would stand still once past the dense part.
  for (std::size_t length = 0; length < good.size(); length += length < denseUpTo ? 1 : step) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    DecodedDisk disk;
    std::string problem;
    if (decode(cut.data(), cut.size(), disk, problem)) decoded += std::to_string(length) + " ";
  }
  return decoded;
}

}  // namespace fixture
