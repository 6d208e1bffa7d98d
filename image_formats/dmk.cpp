// DMK: the bytes of each track as a controller reads them. A 16-byte
// header:
//    0  1  write protect: 0x00 or 0xFF
//    1  1  tracks (cylinders)
//    2  2  track length, including the 128-byte IDAM table
//    4  1  flags: bit 4 one side only, bit 6 single density only, bit 7
//          ignore density (single-density bytes not doubled)
//    5  7  0
//   12  4  0, or 0x12345678 for an image of a real drive
// then tracks x sides tracks, cylinder by cylinder, side 0 before side 1,
// each: 64 16-bit IDAM pointers (bit 15 double density, low 14 bits the
// offset of the ID mark FE from the track's start, 0 ends the list), then
// the track's bytes (the A1 sync bytes of MFM written as plain A1). In a
// double-density image every byte of a single-density field is stored
// twice. The file is 16 + tracks x sides x track length bytes: that, or
// for a file cut short or padded the first ID pointer finding its mark, is
// what tells a DMK, which has no signature.
//
// Each ID field (FE C H R N CRC) and the data field after it (F8 deleted,
// FB normal, within 53 bytes of the ID mark, then 128 << N bytes and a CRC) are checked
// with the CRC-16 a controller computes (over A1 A1 A1 and the mark in
// MFM).
#include <algorithm>

#include "crc16.h"
#include "image_format.h"
#include "mfm_decoder.h"
#include "sector_reading.h"

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kTracksAt = 1, kTrackLengthAt = 2, kFlagsAt = 4, kRealDriveAt = 12;
constexpr std::uint8_t kSingleSided = 0x10, kSingleDensityOnly = 0x40, kIgnoreDensity = 0x80;
constexpr std::uint8_t kKnownFlags = kSingleSided | kSingleDensityOnly | kIgnoreDensity;
constexpr std::uint32_t kRealDriveMark = 0x12345678;
constexpr std::size_t kPointerCount = 64;
constexpr std::size_t kPointerTableSize = kPointerCount * 2;
constexpr std::size_t kMaxTrackLength = 0x3FFF;  // offsets have 14 bits
constexpr std::uint16_t kDoubleDensityPointer = 0x8000;
constexpr std::uint16_t kPointerOffsetMask = 0x3FFF;
constexpr std::uint8_t kIdMark = kIdAddressMark, kDataMark = kDataAddressMark, kDeletedMark = kDeletedDataAddressMark,
                       kSync = kMfmSyncByte;
constexpr std::size_t kIdFieldUnits = 7;  // FE C H R N CRC CRC
// How far after the end of its ID field a data mark may lie, in bytes of the
// field's density: 53 from the ID mark, as MAME's reader looks (a standard
// gap puts it at 44 in MFM, 24 in FM).
constexpr std::size_t kMaxDataMarkDistance = 46;
// A track's bytes (after the IDAM table) per turn at 300 rpm give the rate
// a drive turning so would read them at: bits per turn times five turns a
// second, in kbit/s.
constexpr std::size_t kTurnsPerSecond = 5;
constexpr unsigned kMaxTrackRateKbps = 1000;

struct Header {
  unsigned tracks = 0;
  unsigned sides = 0;
  std::size_t trackLength = 0;
  std::uint8_t flags = 0;
};

// The header's fields, when they are a DMK header (whatever the file's
// size).
bool readHeader(const std::uint8_t* bytes, std::size_t available, Header& header) {
  if (available < kHeaderSize) return false;
  if (bytes[0] != 0x00 && bytes[0] != 0xFF) return false;
  header.tracks = bytes[kTracksAt];
  header.trackLength = readLe16(bytes + kTrackLengthAt);
  header.flags = bytes[kFlagsAt];
  header.sides = (header.flags & kSingleSided) != 0 ? 1 : 2;
  if ((header.flags & ~kKnownFlags) != 0) return false;
  for (std::size_t i = kFlagsAt + 1; i < kRealDriveAt; ++i) {
    if (bytes[i] != 0) return false;
  }
  const std::uint32_t realDrive = readLe32(bytes + kRealDriveAt);
  if (realDrive != 0 && realDrive != kRealDriveMark) return false;
  return header.tracks != 0 && header.trackLength > kPointerTableSize && header.trackLength <= kMaxTrackLength;
}

std::uint64_t imageSize(const Header& header) {
  return kHeaderSize + std::uint64_t{header.tracks} * header.sides * header.trackLength;
}

// Whether the first track's first ID pointer, within the `available`
// bytes, points at an ID mark: what still tells a DMK whose size is not
// the one its header gives (cut short, or padded).
bool firstIdMarkPresent(const std::uint8_t* bytes, std::size_t available, const Header& header) {
  if (available < kHeaderSize + kPointerTableSize) return false;
  const std::size_t offset = readLe16(bytes + kHeaderSize) & kPointerOffsetMask;
  return offset >= kPointerTableSize && offset < header.trackLength && offset < available - kHeaderSize &&
         bytes[kHeaderSize + offset] == kIdMark;
}

// One track's bytes, read in units of one byte (MFM) or of `stride` bytes
// (a single-density field stored doubled).
class TrackBytes {
 public:
  TrackBytes(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}
  // Whether `count` units from `offset` lie inside the track.
  bool holds(std::size_t offset, std::size_t stride, std::size_t count) const {
    return offset < length_ && count <= (length_ - offset + stride - 1) / stride;
  }
  std::uint8_t at(std::size_t offset, std::size_t stride, std::size_t unit) const { return bytes_[offset + unit * stride]; }

 private:
  const std::uint8_t* bytes_;
  std::size_t length_;
};

std::uint16_t fieldCrc(const TrackBytes& track, std::size_t offset, std::size_t stride, std::size_t units, bool mfm) {
  std::uint16_t crc = kCrc16Initial;
  if (mfm) {
    for (int i = 0; i < 3; ++i) crc = crc16CcittUpdate(crc, kSync);
  }
  for (std::size_t i = 0; i < units; ++i) crc = crc16CcittUpdate(crc, track.at(offset, stride, i));
  return crc;
}

// Where a data mark lies after the ID field at `offset`: before the next
// ID (`ends` are the IDs' offsets) and within reach. Sets `reachedEnd` when
// the search met the end of the bytes held before its reach.
bool findDataMark(const TrackBytes& data, const std::size_t* ends, std::size_t count, std::size_t offset,
                  std::size_t stride, bool mfm, std::size_t& markAt, bool& reachedEnd) {
  std::size_t limit = offset + (kIdFieldUnits + kMaxDataMarkDistance) * stride;
  for (std::size_t j = 0; j < count; ++j) {
    if (ends[j] > offset && ends[j] < limit) limit = ends[j];
  }
  reachedEnd = false;
  for (std::size_t unit = kIdFieldUnits; offset + unit * stride < limit; ++unit) {
    if (!data.holds(offset, stride, unit + 1)) {
      reachedEnd = true;
      return false;
    }
    const std::uint8_t value = data.at(offset, stride, unit);
    if (value != kDataMark && value != kDeletedMark) continue;
    if (mfm && (data.at(offset, stride, unit - 1) != kSync || data.at(offset, stride, unit - 2) != kSync)) continue;
    markAt = offset + unit * stride;
    return true;
  }
  return false;
}

// Reads the track of `header.trackLength` bytes at `bytes`, of which the
// file holds `available` (fewer when it is cut short). False on damage,
// with `problem`; `track` then holds the records before it.
bool readTrack(const std::uint8_t* bytes, std::size_t available, const Header& header, std::size_t at,
               DecodedTrack& track, DecodedBytesBudget& budget, std::string& problem) {
  const std::string where = "track " + trackPlace(track.cylinder, track.head) + " at offset " + std::to_string(at);
  const auto fileEnds = [&problem, &where] {
    problem = where + ": the file ends inside it";
    return false;
  };
  if (available < kPointerTableSize) return fileEnds();
  const TrackBytes data(bytes, available);
  const bool cut = available < header.trackLength;
  const std::size_t fmStride = (header.flags & (kSingleDensityOnly | kIgnoreDensity)) != 0 ? 1 : 2;
  std::size_t ends[kPointerCount] = {};
  std::size_t count = 0;
  for (; count < kPointerCount; ++count) {
    const std::uint16_t pointer = readLe16(bytes + 2 * count);
    if (pointer == 0) break;
    ends[count] = pointer & kPointerOffsetMask;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t pointer = readLe16(bytes + 2 * i);
    const std::size_t offset = pointer & kPointerOffsetMask;
    const bool mfm = (pointer & kDoubleDensityPointer) != 0 && (header.flags & kSingleDensityOnly) == 0;
    const std::size_t stride = mfm ? 1 : fmStride;
    const std::string idName = where + ": ID " + std::to_string(i);
    if (cut && offset >= available && offset < header.trackLength) return fileEnds();
    if (offset < kPointerTableSize || offset >= header.trackLength || bytes[offset] != kIdMark) {
      problem = idName + " points at no ID mark (offset " + std::to_string(offset) + ")";
      return false;
    }
    if (!data.holds(offset, stride, kIdFieldUnits)) {
      if (cut) return fileEnds();
      problem = idName + " runs past the track's end";
      return false;
    }
    DecodedSector sector;
    sector.c = data.at(offset, stride, 1);
    sector.h = data.at(offset, stride, 2);
    sector.r = data.at(offset, stride, 3);
    sector.n = data.at(offset, stride, 4);
    sector.density = mfm ? kDensityDouble : kDensitySingle;
    const std::uint8_t idStatus = fieldCrc(data, offset, stride, kIdFieldUnits, mfm) == 0 ? kStatusNormal : kStatusIdCrcError;
    std::size_t markAt = 0;
    bool reachedEnd = false;
    if (!findDataMark(data, ends, count, offset, stride, mfm, markAt, reachedEnd)) {
      if (reachedEnd && cut) return fileEnds();
      sector.status = idStatus == kStatusNormal ? kStatusNoDataMark : idStatus;
      track.sectors.push_back(std::move(sector));
      continue;
    }
    if (sector.n > kMaxFormatSizeCode) {
      problem = idName + ": size code " + std::to_string(sector.n) + " is beyond " + std::to_string(kMaxFormatSizeCode);
      return false;
    }
    const std::size_t length = std::size_t{kBaseSectorLength} << sector.n;
    // A field that runs past the track's end is read up to it, as a drive
    // would read on into the index gap: its CRC cannot hold.
    const bool whole = data.holds(markAt, stride, 1 + length + 2);
    if (!whole && cut) return fileEnds();
    const std::size_t units = (available - markAt + stride - 1) / stride;
    const std::size_t kept = whole ? length : std::min(length, units - 1);
    if (!budget.take(kept, problem)) return false;
    sector.data.resize(kept);
    for (std::size_t k = 0; k < kept; ++k) sector.data[k] = data.at(markAt, stride, 1 + k);
    if (whole) {
      // The CRC as the disk held it, for rebuilding the sector from other reads.
      sector.crcCarried = true;
      sector.storedDataCrc = static_cast<std::uint16_t>((data.at(markAt, stride, 1 + length) << 8) |
                                                        data.at(markAt, stride, 2 + length));
    }
    sector.status = idStatus;
    if (idStatus == kStatusNormal && (!whole || fieldCrc(data, markAt, stride, 1 + length + 2, mfm) != 0)) {
      sector.status = kStatusDataCrcError;
    }
    if (bytes[markAt] == kDeletedMark) markDeleted(sector);
    track.sectors.push_back(std::move(sector));
  }
  if (cut) return fileEnds();
  return true;
}

}  // namespace

bool claimsDmk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize) {
  Header header;
  if (!readHeader(prefix, prefixSize, header)) return false;
  return fileSize == imageSize(header) || firstIdMarkPresent(prefix, prefixSize, header);
}

bool decodeDmk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  Header header;
  if (!readHeader(bytes, size, header) || (size != imageSize(header) && !firstIdMarkPresent(bytes, size, header))) {
    problem = "the header's tracks, sides and track length do not give the file's size";
    return false;
  }
  disk.format = "DMK, " + std::to_string(header.tracks) + " tracks, " + std::to_string(header.sides) +
                (header.sides == 1 ? " side" : " sides");
  disk.name = "DMK";
  const unsigned rate = static_cast<unsigned>(
      std::min<std::size_t>((header.trackLength - kPointerTableSize) * 8 * kTurnsPerSecond / 1000, kMaxTrackRateKbps));
  DecodedBytesBudget budget;
  const unsigned trackCount = header.tracks * header.sides;
  for (unsigned i = 0; i < trackCount; ++i) {
    const std::size_t at = kHeaderSize + std::size_t{i} * header.trackLength;
    DecodedTrack track;
    track.cylinder = static_cast<int>(i / header.sides);
    track.head = static_cast<int>(i % header.sides);
    track.dataRateKbps = rate;
    if (at >= size) {
      problem = "the file ends before track " + trackPlace(track.cylinder, track.head) + " (" + std::to_string(i) +
                " of " + std::to_string(trackCount) + " tracks are there)";
      return false;
    }
    const bool read = readTrack(bytes + at, std::min(size - at, header.trackLength), header, at, track, budget, problem);
    std::string unused;
    if (!read) {
      addDecodedTrack(disk, std::move(track), unused);
      return false;
    }
    if (!addDecodedTrack(disk, std::move(track), problem)) return false;
  }
  if (size > imageSize(header)) {
    problem = "the file holds " + std::to_string(size - imageSize(header)) + " bytes past its last track";
    return false;
  }
  return true;
}
