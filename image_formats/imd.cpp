// IMD (ImageDisk). An ASCII line "IMD v.vv: dd/mm/yyyy hh:mm:ss", a comment,
// the byte 0x1A; then the tracks to the end of the file, each:
//   mode      0..2 FM at 500/300/250 kbit/s, 3..5 MFM at the same rates
//   cylinder
//   head      bit 7: a cylinder map follows, bit 6: a head map follows
//   count     sectors in the track
//   size      code 0..6 (128 << code bytes), or 0xFF: a table of 16-bit
//             sizes follows the maps
//   the sector numbers (count bytes), the optional cylinder and head maps
//   (count bytes each), the optional size table (count 16-bit values), then
//   one record per sector in the track's order: a type byte, then
//   the sector's bytes (types 1, 3, 5, 7) or one byte repeated (2, 4, 6, 8),
//   nothing for type 0 (no data could be read). Types 3/4 deleted data, 5/6
//   data error, 7/8 both.
#include <cstring>

#include "image_format.h"
#include "sector_reading.h"

namespace {

constexpr char kSignature[] = "IMD ";
constexpr std::size_t kSignatureSize = 4;
constexpr std::uint8_t kCommentEnd = 0x1A;
constexpr std::uint8_t kModeCount = 6;
constexpr std::uint8_t kFirstMfmMode = 3;
constexpr std::uint8_t kHighRateModes[] = {0, 3};  // 500 kbit/s
constexpr std::uint8_t kCylinderMapFlag = 0x80;
constexpr std::uint8_t kHeadMapFlag = 0x40;
constexpr std::uint8_t kHeadMask = 0x3F;
constexpr std::uint8_t kMaxSizeCode = 6;
constexpr std::uint8_t kSizeTable = 0xFF;
constexpr std::uint8_t kMaxRecordType = 8;
constexpr std::size_t kMaxVersionLength = 8;
constexpr std::size_t kMaxCommentNote = 200;

// The size code whose nominal length is `length`, or -1.
int sizeCodeOf(std::uint16_t length) {
  for (int n = 0; n <= kMaxSizeCode; ++n) {
    if (length == (kBaseSectorLength << n)) return n;
  }
  return -1;
}

bool readTrack(ByteCursor& cursor, DecodedDisk& disk, DecodedBytesBudget& budget, std::string& problem) {
  const std::size_t at = cursor.position();
  const std::uint8_t* header = cursor.take(5);
  if (header == nullptr) {
    problem = "track header at offset " + std::to_string(at) + " is cut short";
    return false;
  }
  const std::uint8_t mode = header[0], cylinder = header[1], headByte = header[2], count = header[3],
                     sizeCode = header[4];
  const int head = headByte & kHeadMask;
  const std::string where = "track " + trackPlace(cylinder, head) + " at offset " + std::to_string(at);
  if (mode >= kModeCount) {
    problem = where + ": mode " + std::to_string(mode) + " is none of 0 to 5";
    return false;
  }
  if (sizeCode > kMaxSizeCode && sizeCode != kSizeTable) {
    problem = where + ": sector size code " + std::to_string(sizeCode) + " is none of 0 to 6";
    return false;
  }
  const std::uint8_t* numbers = cursor.take(count);
  const std::uint8_t* cylinders = (headByte & kCylinderMapFlag) != 0 ? cursor.take(count) : nullptr;
  const std::uint8_t* heads = (headByte & kHeadMapFlag) != 0 ? cursor.take(count) : nullptr;
  const std::uint8_t* sizes = sizeCode == kSizeTable ? cursor.take(std::size_t{count} * 2) : nullptr;
  if (numbers == nullptr || ((headByte & kCylinderMapFlag) != 0 && cylinders == nullptr) ||
      ((headByte & kHeadMapFlag) != 0 && heads == nullptr) || (sizeCode == kSizeTable && sizes == nullptr)) {
    problem = where + ": its sector maps are cut short";
    return false;
  }
  for (int i = 0; sizes != nullptr && i < count; ++i) {
    const std::uint16_t size = readLe16(sizes + 2 * i);
    if (sizeCodeOf(size) < 0) {
      problem = where + ": sector size " + std::to_string(size) + " in its size table is not 128 << N";
      return false;
    }
  }
  for (std::uint8_t highRate : kHighRateModes) {
    if (mode == highRate) disk.mediaType = kMedia2HD;
  }
  DecodedTrack track;
  track.cylinder = cylinder;
  track.head = head;
  for (int i = 0; i < count; ++i) {
    DecodedSector sector;
    sector.c = cylinders != nullptr ? cylinders[i] : cylinder;
    sector.h = heads != nullptr ? heads[i] : static_cast<std::uint8_t>(head);
    sector.r = numbers[i];
    sector.density = mode < kFirstMfmMode ? kDensitySingle : kDensityDouble;
    std::size_t length = 0;
    if (sizes != nullptr) {
      const std::uint16_t size = readLe16(sizes + 2 * i);
      sector.n = static_cast<std::uint8_t>(sizeCodeOf(size));
      length = size;
    } else {
      sector.n = sizeCode;
      length = std::size_t{kBaseSectorLength} << sizeCode;
    }
    std::uint8_t type = 0;
    if (!cursor.byte(type)) {
      problem = where + ": record of sector " + std::to_string(sector.r) + " is missing";
      return false;
    }
    if (type > kMaxRecordType) {
      problem = where + ": record type " + std::to_string(type) + " of sector " + std::to_string(sector.r) +
                " is none of 0 to 8";
      return false;
    }
    if (type == 0) {
      sector.status = kStatusNoDataMark;
    } else {
      const bool compressed = type % 2 == 0;
      const bool deleted = type == 3 || type == 4 || type == 7 || type == 8;
      const bool error = type >= 5;
      const std::uint8_t* data = cursor.take(compressed ? 1 : length);
      if (data == nullptr) {
        problem = where + ": data of sector " + std::to_string(sector.r) + " is cut short";
        return false;
      }
      if (!budget.take(length, problem)) return false;
      if (compressed) {
        sector.data.assign(length, data[0]);
      } else {
        sector.data.assign(data, data + length);
      }
      if (error) sector.status = kStatusDataCrcError;
      if (deleted) markDeleted(sector);
    }
    track.sectors.push_back(std::move(sector));
  }
  return addDecodedTrack(disk, std::move(track), problem);
}

}  // namespace

bool claimsImd(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t) {
  return prefixSize >= kSignatureSize && std::memcmp(prefix, kSignature, kSignatureSize) == 0;
}

bool decodeImd(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  if (size < kSignatureSize || std::memcmp(bytes, kSignature, kSignatureSize) != 0) {
    problem = "no IMD signature";
    return false;
  }
  const void* end = std::memchr(bytes, kCommentEnd, size);
  if (end == nullptr) {
    problem = "the comment has no end (no byte 0x1A)";
    return false;
  }
  const std::size_t commentEnd = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes);
  // The version is the word after "IMD " up to the colon of the header line.
  std::size_t versionEnd = kSignatureSize;
  while (versionEnd < commentEnd && versionEnd - kSignatureSize < kMaxVersionLength && bytes[versionEnd] != ':' &&
         bytes[versionEnd] != '\r' && bytes[versionEnd] != '\n' && bytes[versionEnd] != ' ') {
    ++versionEnd;
  }
  const std::string version = printableText(bytes + kSignatureSize, versionEnd - kSignatureSize, kMaxVersionLength);
  disk.format = version.empty() ? "IMD" : "IMD " + version;
  disk.name = disk.format.substr(0, kDiskNameSize);
  std::size_t lineEnd = versionEnd;
  while (lineEnd < commentEnd && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n') ++lineEnd;
  const std::string comment = printableText(bytes + lineEnd, commentEnd - lineEnd, kMaxCommentNote);
  const std::size_t firstLetter = comment.find_first_not_of(" /");
  if (firstLetter != std::string::npos) disk.notes.push_back("comment: " + comment.substr(firstLetter));

  ByteCursor cursor(bytes, size);
  cursor.take(commentEnd + 1);
  DecodedBytesBudget budget;
  while (!cursor.atEnd()) {
    if (!readTrack(cursor, disk, budget, problem)) return false;
  }
  if (disk.tracks.empty()) {
    problem = "no tracks after the comment";
    return false;
  }
  return true;
}
