// HxC MFM: the cells of every track side, as HxC's tools and MAME's
// floptool write them.
//
//   0x00  7  "HXCMFM\0"
//   0x07  2  cylinders
//   0x09  1  sides
//   0x0A  2  rpm (0: not said)
//   0x0C  2  bit rate, kbit/s
//   0x0E  1  interface type
//   0x0F  4  offset of the track list
// The track list has cylinders x sides entries of 11 bytes: cylinder (2),
// side (1), length of the cells in bytes (4), offset of the cells (4). The
// cells are packed MSB first, as the MFM decoder takes them.
#include <cstring>

#include "bitstream_disk.h"
#include "d88_image.h"
#include "image_format.h"

namespace {

constexpr char kSignature[] = "HXCMFM";  // with its terminating 0: 7 bytes
constexpr std::size_t kSignatureSize = sizeof kSignature;
constexpr std::size_t kCylindersAt = 0x07;
constexpr std::size_t kSidesAt = 0x09;
constexpr std::size_t kRpmAt = 0x0A;
constexpr std::size_t kBitRateAt = 0x0C;
constexpr std::size_t kTrackListAt = 0x0F;
constexpr std::size_t kHeaderSize = 0x13;
constexpr std::size_t kEntrySize = 11;
constexpr std::size_t kEntryCylinderAt = 0;
constexpr std::size_t kEntrySideAt = 2;
constexpr std::size_t kEntryLengthAt = 3;
constexpr std::size_t kEntryOffsetAt = 7;

}  // namespace

// The length is tested before memcmp reads, and the comparison includes the terminating 0, so a
// prefix of 6 bytes is refused.
bool claimsHxcMfm(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t) {
  return prefixSize >= kSignatureSize && std::memcmp(prefix, kSignature, kSignatureSize) == 0;
}

bool decodeHxcMfm(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  if (size < kHeaderSize) {
    problem = "the header is cut short (" + std::to_string(size) + " of " + std::to_string(kHeaderSize) + " bytes)";
    return false;
  }
  const unsigned cylinders = readLe16(bytes + kCylindersAt);
  const unsigned sides = bytes[kSidesAt];
  const unsigned rpm = readLe16(bytes + kRpmAt);
  const unsigned bitRate = readLe16(bytes + kBitRateAt);
  const std::uint32_t listAt = readLe32(bytes + kTrackListAt);
  if (cylinders > kMaxPhysicalCylinders) {
    problem = "the header says " + std::to_string(cylinders) + " cylinders, more than " +
              std::to_string(kMaxPhysicalCylinders);
    return false;
  }
  if (sides < 1 || sides > kMaxSides) {
    problem = "the header says " + std::to_string(sides) + " sides";
    return false;
  }
  const std::size_t entries = std::size_t{cylinders} * sides;
  if (listAt > size || entries > (size - listAt) / kEntrySize) {
    problem = "the track list (" + std::to_string(entries) + " entries at " + std::to_string(listAt) +
              ") passes the end of the file";
    return false;
  }
  disk = DecodedDisk{};
  disk.name = "HxC MFM image";
  for (std::size_t e = 0; e < entries; ++e) {
    const std::uint8_t* entry = bytes + listAt + e * kEntrySize;
    const unsigned cylinder = readLe16(entry + kEntryCylinderAt);
    const unsigned side = entry[kEntrySideAt];
    const std::uint32_t length = readLe32(entry + kEntryLengthAt);
    const std::uint32_t offset = readLe32(entry + kEntryOffsetAt);
    const std::string which = "track " + std::to_string(cylinder) + " side " + std::to_string(side);
    if (cylinder >= kMaxPhysicalCylinders || side >= kMaxSides) {
      problem = "track list entry " + std::to_string(e) + " names " + which;
      return false;
    }
    if (offset > size || length > size - offset) {
      problem = "the cells of " + which + " (" + std::to_string(length) + " bytes at " + std::to_string(offset) +
                ") pass the end of the file";
      return false;
    }
    disk.tracks.push_back(decodeTrack(static_cast<int>(cylinder), static_cast<int>(side), bytes + offset,
                                      std::size_t{length} * 8));
  }
  bool doubleStep = false;
  if (!placeBitstreamTracks(disk, bitRate, problem, &doubleStep)) return false;
  disk.format = "HxC MFM, " + describeGeometry(bitRate, rpm, cylinders, sides);
  if (doubleStep) disk.format += ", double step";
  return true;
}
