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
// each track length bytes:
//    0  128  64 16-bit IDAM pointers: bit 15 double density, bits 0-13 the
//            offset of the ID mark FE from the track's start; 0 ends the list
//  128       the track's bytes (the A1 sync bytes of MFM written as plain A1)
// In a double-density image every byte of a single-density field is stored
// twice. The file is 16 + tracks x sides x track length bytes: that, or
// for a file cut short or padded the first ID pointer finding its mark, is
// what tells a DMK, which has no signature.
//
// In a track's bytes, each ID field and the data field after it:
//   ID    FE C H R N CRC(2)
//   data  F8 (deleted) or FB (normal), within 53 bytes of the ID mark,
//         then 128 << N bytes and CRC(2)
// are checked with the CRC-16 a controller computes (over A1 A1 A1 and the
// mark in MFM).
#include <algorithm>

#include "crc16.h"
#include "mfm_decoder.h"
#include "readers.h"
#include "sector_reading.h"

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kWriteProtectAt = 0, kTracksAt = 1, kTrackLengthAt = 2, kFlagsAt = 4, kRealDriveAt = 12;
constexpr std::uint8_t kWritable = 0x00, kWriteProtected = 0xFF;
constexpr std::uint8_t kSingleSided = 0x10, kSingleDensityOnly = 0x40, kIgnoreDensity = 0x80;
constexpr unsigned kOneSide = 1, kTwoSides = 2;
constexpr std::uint8_t kKnownFlags = kSingleSided | kSingleDensityOnly | kIgnoreDensity;
constexpr std::uint32_t kRealDriveMark = 0x12345678;
constexpr std::size_t kPointerCount = 64;
constexpr std::size_t kPointerSize = 2;
constexpr std::size_t kPointerTableSize = kPointerCount * kPointerSize;
constexpr std::size_t kMaxTrackLength = 0x3FFF;  // offsets have 14 bits
constexpr std::uint16_t kDoubleDensityPointer = 0x8000;
constexpr std::uint16_t kPointerOffsetMask = 0x3FFF;
constexpr std::uint8_t kIdMark = kIdAddressMark, kDataMark = kDataAddressMark, kDeletedMark = kDeletedDataAddressMark,
                       kSync = kMfmSyncByte;
constexpr std::size_t kIdFieldUnits = 7;  // FE C H R N CRC CRC
constexpr std::size_t kIdCylinderUnit = 1, kIdHeadUnit = 2, kIdSectorUnit = 3, kIdSizeCodeUnit = 4;
constexpr std::size_t kCrcSize = 2;
constexpr int kSyncCount = 3;  // A1 A1 A1 before an MFM mark
// A byte stored once (MFM, or FM in an image that does not double it), or
// twice (FM in a double-density image).
constexpr std::size_t kSingleStride = 1, kDoubledStride = 2;
// How far after the end of its ID field a data mark may lie, in bytes of the
// field's density: 53 from the ID mark, as MAME's reader looks (a standard
// gap puts it at 44 in MFM, 24 in FM).
constexpr std::size_t kMaxDataMarkDistance = 46;
// A track's bytes (after the IDAM table) per turn at 300 rpm give the rate
// a drive turning so would read them at: bits per turn times five turns a
// second, in kbit/s.
constexpr std::size_t kTurnsPerSecond = 5;
constexpr std::size_t kBitsPerByte = 8, kBitsPerKbit = 1000;
constexpr unsigned kMaxTrackRateKbps = 1000;

struct Header {
  unsigned tracks = 0;
  unsigned sides = 0;
  std::size_t trackLength = 0;
  std::uint8_t flags = 0;
};

// The header's fields, when they are a DMK header (whatever the file's
// size).
bool readHeader(ByteRange file, Header& header) {
  const std::uint8_t* bytes = file.at(0, kHeaderSize);
  if (bytes == nullptr) return false;
  if (bytes[kWriteProtectAt] != kWritable && bytes[kWriteProtectAt] != kWriteProtected) return false;
  header.tracks = bytes[kTracksAt];
  header.trackLength = readLe16(bytes + kTrackLengthAt);
  header.flags = bytes[kFlagsAt];
  header.sides = (header.flags & kSingleSided) != 0 ? kOneSide : kTwoSides;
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

// Whether the first track's first ID pointer, within the bytes of `file`
// held, points at an ID mark: what still tells a DMK whose size is not the
// one its header gives (cut short, or padded).
bool firstIdMarkPresent(ByteRange file, const Header& header) {
  std::uint16_t pointer = 0;
  std::uint8_t mark = 0;
  if (file.at(kHeaderSize, kPointerTableSize) == nullptr || !file.le16At(kHeaderSize, pointer)) return false;
  const std::size_t offset = pointer & kPointerOffsetMask;
  return offset >= kPointerTableSize && offset < header.trackLength && file.byteAt(kHeaderSize + offset, mark) &&
         mark == kIdMark;
}

// One track's bytes, read in units of one byte (MFM) or of `stride` bytes
// (a single-density field stored doubled).
class TrackBytes {
 public:
  explicit TrackBytes(ByteRange bytes) : bytes_(bytes) {}
  // Whether `count` (at least one) units from `offset` lie inside the track:
  // whether the last of them does.
  bool holds(std::size_t offset, std::size_t stride, std::size_t count) const {
    return count > 0 && bytes_.at(offset + (count - 1) * stride, 1) != nullptr;
  }
  // Unit `unit` from `offset`, which holds() has said lies inside; 0 else.
  std::uint8_t at(std::size_t offset, std::size_t stride, std::size_t unit) const {
    std::uint8_t value = 0;
    bytes_.byteAt(offset + unit * stride, value);
    return value;
  }
  // How many units, whole or begun, lie from `offset` to the track's end.
  std::size_t unitsFrom(std::size_t offset, std::size_t stride) const {
    return (bytes_.remainingFrom(offset) + stride - 1) / stride;
  }

 private:
  ByteRange bytes_;
};

std::uint16_t fieldCrc(const TrackBytes& track, std::size_t offset, std::size_t stride, std::size_t units, bool mfm) {
  std::uint16_t crc = kCrc16Initial;
  if (mfm) {
    for (int i = 0; i < kSyncCount; ++i) crc = crc16CcittUpdate(crc, kSync);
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

// How reading one field of a track ended: read, the file ends inside it
// (a file cut short), or damage with `problem` set.
enum class FieldRead { kRead, kFileEnds, kBroken };

// One track as its fields are read: its bytes as the file holds them, and
// the ID pointers of its table.
struct TrackScan {
  TrackScan(ByteRange bytes, std::size_t trackLength) : data(bytes), cut(bytes.size() < trackLength) {}
  TrackBytes data;
  bool cut;
  std::uint16_t pointers[kPointerCount] = {};
  std::size_t ends[kPointerCount] = {};  // the offsets the pointers give
  std::size_t count = 0;
};

// Reads the pointer table (held whole) up to its first 0.
void readIdPointers(const std::uint8_t* table, TrackScan& scan) {
  for (; scan.count < kPointerCount; ++scan.count) {
    const std::uint16_t pointer = readLe16(table + kPointerSize * scan.count);
    if (pointer == 0) break;
    scan.pointers[scan.count] = pointer;
    scan.ends[scan.count] = pointer & kPointerOffsetMask;
  }
}

// Reads the ID field at `offset` into the address of `sector` and sets
// `idStatus` by its CRC.
FieldRead readIdField(const TrackScan& scan, const Header& header, std::size_t offset, std::size_t stride, bool mfm,
                      const std::string& idName, DecodedSector& sector, std::uint8_t& idStatus, std::string& problem) {
  const TrackBytes& data = scan.data;
  if (scan.cut && !data.holds(offset, 1, 1) && offset < header.trackLength) return FieldRead::kFileEnds;
  if (offset < kPointerTableSize || offset >= header.trackLength || data.at(offset, stride, 0) != kIdMark) {
    problem = idName + " points at no ID mark (offset " + std::to_string(offset) + ")";
    return FieldRead::kBroken;
  }
  if (!data.holds(offset, stride, kIdFieldUnits)) {
    if (scan.cut) return FieldRead::kFileEnds;
    problem = idName + " runs past the track's end";
    return FieldRead::kBroken;
  }
  sector.c = data.at(offset, stride, kIdCylinderUnit);
  sector.h = data.at(offset, stride, kIdHeadUnit);
  sector.r = data.at(offset, stride, kIdSectorUnit);
  sector.n = data.at(offset, stride, kIdSizeCodeUnit);
  sector.density = mfm ? kDensityDouble : kDensitySingle;
  idStatus = fieldCrc(data, offset, stride, kIdFieldUnits, mfm) == 0 ? kStatusNormal : kStatusIdCrcError;
  return FieldRead::kRead;
}

// Reads the data field whose mark is at `markAt` into `sector`, its status
// from `idStatus` and the field's CRC.
FieldRead readDataField(const TrackScan& scan, std::size_t markAt, std::size_t stride, bool mfm,
                        const std::string& idName, std::uint8_t idStatus, DecodedSector& sector,
                        DecodedBytesBudget& budget, std::string& problem) {
  const TrackBytes& data = scan.data;
  if (sector.n > kMaxFormatSizeCode) {
    problem = idName + ": size code " + std::to_string(sector.n) + " is beyond " + std::to_string(kMaxFormatSizeCode);
    return FieldRead::kBroken;
  }
  const std::size_t length = std::size_t{kBaseSectorLength} << sector.n;
  // A field that runs past the track's end is read up to it, as a drive
  // would read on into the index gap: its CRC cannot hold.
  const std::size_t fieldUnits = 1 + length + kCrcSize;  // mark, data, CRC
  const bool whole = data.holds(markAt, stride, fieldUnits);
  if (!whole && scan.cut) return FieldRead::kFileEnds;
  const std::size_t units = data.unitsFrom(markAt, stride);
  const std::size_t kept = whole ? length : std::min(length, units - 1);
  if (!budget.take(kept, problem)) return FieldRead::kBroken;
  sector.data.resize(kept);
  for (std::size_t k = 0; k < kept; ++k) sector.data[k] = data.at(markAt, stride, 1 + k);
  if (whole) {
    // The CRC as the disk held it, for rebuilding the sector from other reads.
    sector.crcCarried = true;
    sector.storedDataCrc = static_cast<std::uint16_t>((data.at(markAt, stride, 1 + length) << kBitsPerByte) |
                                                      data.at(markAt, stride, 2 + length));
  }
  sector.status = idStatus;
  if (idStatus == kStatusNormal && (!whole || fieldCrc(data, markAt, stride, fieldUnits, mfm) != 0)) {
    sector.status = kStatusDataCrcError;
  }
  if (data.at(markAt, stride, 0) == kDeletedMark) markDeleted(sector);
  return FieldRead::kRead;
}

// Reads the track of `header.trackLength` bytes of which the file holds
// `bytes` (fewer when it is cut short). False on damage, with `problem`;
// `track` then holds the records before it.
bool readTrack(ByteRange bytes, const Header& header, std::size_t at, DecodedTrack& track, DecodedBytesBudget& budget,
               std::string& problem) {
  const std::string where = "track " + trackPlace(track.cylinder, track.head) + " at offset " + std::to_string(at);
  const auto fileEnds = [&problem, &where] {
    problem = where + ": the file ends inside it";
    return false;
  };
  const std::uint8_t* table = bytes.at(0, kPointerTableSize);
  if (table == nullptr) return fileEnds();
  TrackScan scan(bytes, header.trackLength);
  readIdPointers(table, scan);
  const std::size_t fmStride =
      (header.flags & (kSingleDensityOnly | kIgnoreDensity)) != 0 ? kSingleStride : kDoubledStride;
  for (std::size_t i = 0; i < scan.count; ++i) {
    const std::size_t offset = scan.ends[i];
    const bool mfm = (scan.pointers[i] & kDoubleDensityPointer) != 0 && (header.flags & kSingleDensityOnly) == 0;
    const std::size_t stride = mfm ? kSingleStride : fmStride;
    const std::string idName = where + ": ID " + std::to_string(i);
    DecodedSector sector;
    std::uint8_t idStatus = kStatusNormal;
    FieldRead read = readIdField(scan, header, offset, stride, mfm, idName, sector, idStatus, problem);
    if (read == FieldRead::kRead) {
      std::size_t markAt = 0;
      bool reachedEnd = false;
      if (findDataMark(scan.data, scan.ends, scan.count, offset, stride, mfm, markAt, reachedEnd)) {
        read = readDataField(scan, markAt, stride, mfm, idName, idStatus, sector, budget, problem);
      } else if (reachedEnd && scan.cut) {
        read = FieldRead::kFileEnds;
      } else {
        sector.status = idStatus == kStatusNormal ? kStatusNoDataMark : idStatus;
      }
    }
    if (read == FieldRead::kFileEnds) return fileEnds();
    if (read == FieldRead::kBroken) return false;
    track.sectors.push_back(std::move(sector));
  }
  if (scan.cut) return fileEnds();
  return true;
}

}  // namespace

ClaimEvidence claimsDmk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize) {
  Header header;
  const ByteRange start(prefix, prefixSize);
  if (!readHeader(start, header)) return kNoClaim;
  // No signature: the header's fields, and the size they give or the ID
  // mark where the first track's pointer says.
  if (fileSize == imageSize(header)) return kStructureHolds | kSizeFits;
  return firstIdMarkPresent(start, header) ? kStructureHolds : kNoClaim;
}

bool decodeDmk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  Header header;
  const ByteRange file(bytes, size);
  if (!readHeader(file, header) || (size != imageSize(header) && !firstIdMarkPresent(file, header))) {
    problem = "the header's tracks, sides and track length do not give the file's size";
    return false;
  }
  disk.format = "DMK, " + std::to_string(header.tracks) + " tracks, " + std::to_string(header.sides) +
                (header.sides == 1 ? " side" : " sides");
  disk.name = "DMK";
  const unsigned rate = static_cast<unsigned>(std::min<std::size_t>(
      (header.trackLength - kPointerTableSize) * kBitsPerByte * kTurnsPerSecond / kBitsPerKbit, kMaxTrackRateKbps));
  DecodedBytesBudget budget;
  const unsigned trackCount = header.tracks * header.sides;
  for (unsigned i = 0; i < trackCount; ++i) {
    const std::size_t at = kHeaderSize + std::size_t{i} * header.trackLength;
    DecodedTrack track;
    track.cylinder = static_cast<int>(i / header.sides);
    track.head = static_cast<int>(i % header.sides);
    track.dataRateKbps = rate;
    const ByteRange held = file.window(at, header.trackLength);
    if (held.size() == 0) {
      problem = "the file ends before track " + trackPlace(track.cylinder, track.head) + " (" + std::to_string(i) +
                " of " + std::to_string(trackCount) + " tracks are there)";
      return false;
    }
    const bool read = readTrack(held, header, at, track, budget, problem);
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
