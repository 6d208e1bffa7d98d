#include "hxc_mfm.h"

#include <cstring>

#include "bitstream_disk.h"
#include "d88_image.h"
#include "readers.h"
#include "sector_reading.h"
#include "track_listing.h"

namespace {

// What the disk is called, decoded whole or a track at a time.
constexpr char kDiskName[] = "HxC MFM image";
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

ClaimEvidence claimsHxcMfm(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t) {
  return prefixSize >= kSignatureSize && std::memcmp(prefix, kSignature, kSignatureSize) == 0 ? kSignatureFound
                                                                                              : kNoClaim;
}

bool unpackHxcMfm(const std::uint8_t* bytes, std::size_t size, HxcMfmImage& image, std::string& problem) {
  if (!headerPresent(size, kHeaderSize, problem)) return false;
  image = HxcMfmImage{};
  image.cylinders = readLe16(bytes + kCylindersAt);
  image.sides = bytes[kSidesAt];
  image.rpm = readLe16(bytes + kRpmAt);
  image.bitRateKbps = readLe16(bytes + kBitRateAt);
  const std::uint32_t listAt = readLe32(bytes + kTrackListAt);
  if (!geometryInRange(image.cylinders, image.sides, problem)) return false;
  const std::size_t entries = std::size_t{image.cylinders} * image.sides;
  if (!ByteRange(bytes, size).holds(listAt, entries, kEntrySize)) {
    problem = "the track list (" + std::to_string(entries) + " entries at " + std::to_string(listAt) +
              ") passes the end of the file";
    return false;
  }
  const std::size_t zeros = zeroPaddingFrom(bytes, size);
  bool seen[kMaxPhysicalCylinders][kMaxSides] = {};
  // Every byte of cells is read once: tracks that share cells (which no
  // writer makes) would let a small file ask for much work.
  std::uint64_t cellBytesLeft = size;
  image.tracks.reserve(entries);
  for (std::size_t e = 0; e < entries; ++e) {
    const std::uint8_t* entry = bytes + listAt + e * kEntrySize;
    const unsigned cylinder = readLe16(entry + kEntryCylinderAt);
    const unsigned side = entry[kEntrySideAt];
    const std::uint32_t length = readLe32(entry + kEntryLengthAt);
    const std::uint32_t offset = readLe32(entry + kEntryOffsetAt);
    const std::string which = "track " + std::to_string(cylinder) + " side " + std::to_string(side);
    if (cylinder >= kMaxPhysicalCylinders || side >= kMaxSides) {
      image.damage = "track list entry " + std::to_string(e) + " names " + which;
      return true;
    }
    if (seen[cylinder][side]) {
      image.damage = "the track list names " + which + " twice";
      return true;
    }
    seen[cylinder][side] = true;
    if (!ByteRange(bytes, size).holds(offset, length)) {
      image.damage = "the cells of " + which + " (" + std::to_string(length) + " bytes at " + std::to_string(offset) +
                     ") pass the end of the file";
      return true;
    }
    if (length > cellBytesLeft) {
      image.damage = "the cells of " + which + " and the tracks before it are more than the file holds";
      return true;
    }
    cellBytesLeft -= length;
    // Cells are counted in a size_t; a track no larger than the spool bound
    // has fewer than 2^31 of them, which even a 32-bit build can count.
    if (length > kMaxSpoolSize) {
      image.damage = "the cells of " + which + " (" + std::to_string(length) + " bytes) are more than a track can hold";
      return true;
    }
    if (runsIntoZeros(offset, length, zeros, "the cells of " + which, image.damage)) return true;
    image.tracks.push_back({cylinder, side, bytes + offset, std::size_t{length} * 8});
  }
  return true;
}

bool decodeHxcMfm(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  HxcMfmImage image;
  if (!unpackHxcMfm(bytes, size, image, problem)) return false;
  disk = DecodedDisk{};
  disk.name = kDiskName;
  for (const auto& track : image.tracks) {
    disk.tracks.push_back(
        decodeTrack(static_cast<int>(track.cylinder), static_cast<int>(track.head), track.cells, track.cellCount));
  }
  disk.format = "HxC MFM, " + describeGeometry(image.bitRateKbps, image.rpm, image.cylinders, image.sides);
  if (!image.damage.empty()) {
    endAtDamage(disk, image.bitRateKbps, image.damage, problem, nullptr);
  } else if (!placeBitstreamTracks(disk, image.bitRateKbps, problem, nullptr)) {
    return false;
  }
  return image.damage.empty();
}

bool listHxcMfm(const std::uint8_t* bytes, std::size_t size, TrackListing& listing, std::string& problem) {
  listing = TrackListing{};
  HxcMfmImage image;
  if (!unpackHxcMfm(bytes, size, image, problem)) return false;
  if (!image.damage.empty()) {
    problem = image.damage;
    return false;
  }
  listing.name = kDiskName;
  for (const auto& track : image.tracks) {
    ListedTrack listed;
    listed.cylinder = static_cast<int>(track.cylinder);
    listed.head = static_cast<int>(track.head);
    listed.decode = [track] {
      return decodeTrack(static_cast<int>(track.cylinder), static_cast<int>(track.head), track.cells, track.cellCount);
    };
    listing.tracks.push_back(std::move(listed));
  }
  return true;
}
