// Raw 2D (the Sharp X1's plain sector dump): 327,680 bytes, the sectors
// back to back with no header:
//   offset ((C x 2 + H) x 16 + R - 1) x 256   256 bytes   sector C, H, R, N = 1
// for C 0 to 39, H 0 and 1, R 1 to 16. It is known by its size, and only
// when its first bytes are no plausible D88 header, so that a damaged D88
// cut to this length is still read as a D88.
#include "image_format.h"
#include "sector_reading.h"

namespace {

constexpr int kCylinders = 40;
constexpr int kHeads = 2;
constexpr int kSectors = 16;
constexpr int kFirstSector = 1;
constexpr std::uint8_t kSizeCode = 1;
constexpr std::size_t kSectorBytes = 256;
constexpr std::uint64_t kImageSize = std::uint64_t{kCylinders} * kHeads * kSectors * kSectorBytes;

// A D88 disk of any media is a few MiB at most; a cut file keeps its own
// size field, so the field is not bounded by the file's length.
constexpr std::uint32_t kMaxPlausibleDiskSize = std::uint32_t{1} << 24;
constexpr std::uint8_t kD88MediaTypes[] = {kMedia2D, kMedia2DD, kMedia2HD, kMedia1D, kMedia1DD};
// The first track lies after a table of 160 entries at the earliest.
constexpr std::uint32_t kShortestTrackTable = 160;
constexpr std::uint32_t kEarliestTrack = kTrackTableOffset + kShortestTrackTable * kTrackEntrySize;

// Whether `header` (the file's first bytes) reads as the start of a D88 disk: a
// size field a disk can have, a known media byte, and a track table (as
// far as it is there) whose entries are 0 or inside the disk, one of them
// not 0. A sector dump's boot sector holds code and text there.
bool plausibleD88Header(ByteRange header) {
  std::uint32_t size = 0;
  std::uint8_t media = 0;
  std::uint32_t entry = 0;
  if (!header.le32At(kTrackTableOffset, entry) || !header.le32At(kDiskSizeOffset, size) ||
      !header.byteAt(kMediaTypeOffset, media)) {
    return false;
  }
  if (size < static_cast<std::uint32_t>(kDiskHeaderSize) || size > kMaxPlausibleDiskSize) return false;
  bool known = false;
  for (std::uint8_t type : kD88MediaTypes) known |= media == type;
  if (!known) return false;
  bool anyTrack = false;
  for (int track = 0; track < kTrackCount; ++track) {
    if (!header.le32At(kTrackTableOffset + static_cast<std::size_t>(track) * kTrackEntrySize, entry)) break;
    if (entry == 0) continue;
    if (entry < kEarliestTrack || entry >= size) return false;
    anyTrack = true;
  }
  return anyTrack;
}

}  // namespace

bool claimsRaw2d(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize) {
  return fileSize == kImageSize && !plausibleD88Header(ByteRange(prefix, prefixSize));
}

bool decodeRaw2d(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  if (size != kImageSize) {
    problem = "a raw 2D image is " + std::to_string(kImageSize) + " bytes, not " + std::to_string(size);
    return false;
  }
  if (plausibleD88Header(ByteRange(bytes, size))) {
    problem = "it starts with a D88 disk header";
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
