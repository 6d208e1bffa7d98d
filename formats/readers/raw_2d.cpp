// Raw 2D (the Sharp X1's plain sector dump): 327,680 bytes, the sectors
// back to back with no header:
//   offset ((C x 2 + H) x 16 + R - 1) x 256   256 bytes   sector C, H, R, N = 1
// for C 0 to 39, H 0 and 1, R 1 to 16. It is known by its size alone, the
// weakest evidence there is: a damaged D88 cut to this length shows more
// (its header's structure) and is read as the D88 it is.
#include "readers.h"
#include "sector_reading.h"

namespace {

constexpr int kCylinders = 40;
constexpr int kHeads = 2;
constexpr int kSectors = 16;
constexpr int kFirstSector = 1;
constexpr std::uint8_t kSizeCode = 1;
constexpr std::size_t kSectorBytes = 256;
constexpr std::uint64_t kImageSize = std::uint64_t{kCylinders} * kHeads * kSectors * kSectorBytes;

}  // namespace

ClaimEvidence claimsRaw2d(const std::uint8_t*, std::size_t, std::uint64_t fileSize) {
  return fileSize == kImageSize ? kSizeFits : kNoClaim;
}

bool decodeRaw2d(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  if (size != kImageSize) {
    problem = "a raw 2D image is " + std::to_string(kImageSize) + " bytes, not " + std::to_string(size);
    return false;
  }
  disk.format = "raw 2D";
  disk.name = "raw 2D";
  ByteCursor file(bytes, size);
  for (int cylinder = 0; cylinder < kCylinders; ++cylinder) {
    for (int head = 0; head < kHeads; ++head) {
      DecodedTrack track;
      track.cylinder = cylinder;
      track.head = head;
      for (int r = kFirstSector; r < kFirstSector + kSectors; ++r) {
        DecodedSector sector;
        sector.c = static_cast<std::uint8_t>(cylinder);
        sector.h = static_cast<std::uint8_t>(head);
        sector.r = static_cast<std::uint8_t>(r);
        sector.n = kSizeCode;
        // The size was checked to hold every sector: this take never fails.
        const std::uint8_t* data = file.take(kSectorBytes);
        if (data != nullptr) sector.data.assign(data, data + kSectorBytes);
        track.sectors.push_back(std::move(sector));
      }
      disk.tracks.push_back(std::move(track));
    }
  }
  return true;
}
