// IMD (ImageDisk). The file opens with an ASCII header line, a comment and
// the byte 0x1A:
//   "IMD v.vv: dd/mm/yyyy hh:mm:ss" CR LF, then the comment, then 0x1A
// then the tracks to the end of the file, each a 5-byte header:
//    0  1  mode: 0..2 FM at 500/300/250 kbit/s, 3..5 MFM at the same rates
//    1  1  cylinder
//    2  1  head (bits 0-5); bit 7: a cylinder map follows, bit 6: a head
//          map follows
//    3  1  count: sectors in the track
//    4  1  size code 0..6 (128 << code bytes), or 0xFF: a size table follows
// and after it:
//   count    bytes  the sector numbers (R)
//   count    bytes  the cylinder map (C of each ID), when flagged
//   count    bytes  the head map (H of each ID), when flagged
//   count x 2 bytes the size table (each sector's length, 16-bit), when flagged
//   then one record per sector in the track's order: a type byte, then
//     0        nothing: no data could be read
//     1 3 5 7  the sector's bytes
//     2 4 6 8  one byte, the sector filled with it
//   Types 3/4 are deleted data, 5/6 a data error, 7/8 both.
#include <cstring>

#include "readers.h"
#include "sector_reading.h"

namespace {

constexpr char kSignature[] = "IMD ";
constexpr std::size_t kSignatureSize = sizeof kSignature - 1;
constexpr std::uint8_t kCommentEnd = 0x1A;
constexpr std::uint8_t kModeCount = 6;
constexpr std::uint8_t kFirstMfmMode = 3;
// The data rate of modes 0..2 and, in the same order, of 3..5.
constexpr unsigned kModeRatesKbps[] = {500, 300, 250};
constexpr std::uint8_t kCylinderMapFlag = 0x80;
constexpr std::uint8_t kHeadMapFlag = 0x40;
constexpr std::uint8_t kHeadMask = 0x3F;
constexpr std::uint8_t kMaxSizeCode = 6;
constexpr std::uint8_t kSizeTable = 0xFF;
constexpr std::size_t kTrackHeaderSize = 5;
constexpr std::size_t kModeAt = 0, kCylinderAt = 1, kHeadAt = 2, kCountAt = 3, kSizeCodeAt = 4;
constexpr std::size_t kSizeEntrySize = 2;  // a size table entry is 16-bit
// Record types: 0 holds no data; then in pairs (sector's bytes, one byte
// repeated): normal, deleted, data error, deleted with a data error.
constexpr std::uint8_t kRecordUnavailable = 0;
constexpr std::uint8_t kRecordDeleted = 3, kRecordError = 5, kRecordDeletedError = 7;
constexpr std::uint8_t kMaxRecordType = 8;
constexpr std::size_t kMaxVersionLength = 8;
constexpr std::size_t kMaxCommentNote = 200;
// The header line's time stamp after "IMD v.vv: ", as "dd/mm/yyyy hh:mm:ss":
// 'n' a digit, any other byte itself.
constexpr char kStampPattern[] = "nn/nn/nnnn nn:nn:nn";
constexpr std::size_t kStampSize = sizeof kStampPattern - 1;

// The size code whose nominal length is `length`, or -1.
int sizeCodeOf(std::uint16_t length) {
  for (int n = 0; n <= kMaxSizeCode; ++n) {
    if (length == (kBaseSectorLength << n)) return n;
  }
  return -1;
}

// A track's header and maps, as the file gives them.
struct TrackHeader {
  std::uint8_t mode = 0, cylinder = 0, headByte = 0, count = 0, sizeCode = 0;
  int head = 0;
  const std::uint8_t* numbers = nullptr;
  const std::uint8_t* cylinders = nullptr;  // nullptr: every ID names the track's cylinder
  const std::uint8_t* heads = nullptr;      // nullptr: every ID names the track's head
  const std::uint8_t* sizes = nullptr;      // nullptr: every sector has sizeCode
};

bool readTrackHeader(ByteCursor& cursor, TrackHeader& track, std::string& where, std::string& problem) {
  const std::size_t at = cursor.position();
  const std::uint8_t* header = cursor.take(kTrackHeaderSize);
  if (header == nullptr) {
    problem = "track header at offset " + std::to_string(at) + " is cut short";
    return false;
  }
  track.mode = header[kModeAt];
  track.cylinder = header[kCylinderAt];
  track.headByte = header[kHeadAt];
  track.count = header[kCountAt];
  track.sizeCode = header[kSizeCodeAt];
  track.head = track.headByte & kHeadMask;
  where = "track " + trackPlace(track.cylinder, track.head) + " at offset " + std::to_string(at);
  if (track.mode >= kModeCount) {
    problem = where + ": mode " + std::to_string(track.mode) + " is none of 0 to 5";
    return false;
  }
  if (track.sizeCode > kMaxSizeCode && track.sizeCode != kSizeTable) {
    problem = where + ": sector size code " + std::to_string(track.sizeCode) + " is none of 0 to 6";
    return false;
  }
  const bool cylinderMap = (track.headByte & kCylinderMapFlag) != 0, headMap = (track.headByte & kHeadMapFlag) != 0;
  const bool sizeTable = track.sizeCode == kSizeTable;
  track.numbers = cursor.take(track.count);
  if (cylinderMap) track.cylinders = cursor.take(track.count);
  if (headMap) track.heads = cursor.take(track.count);
  if (sizeTable) track.sizes = cursor.take(std::size_t{track.count} * kSizeEntrySize);
  if (track.numbers == nullptr || (cylinderMap && track.cylinders == nullptr) || (headMap && track.heads == nullptr) ||
      (sizeTable && track.sizes == nullptr)) {
    problem = where + ": its sector maps are cut short";
    return false;
  }
  for (int i = 0; track.sizes != nullptr && i < track.count; ++i) {
    const std::uint16_t size = readLe16(track.sizes + kSizeEntrySize * static_cast<std::size_t>(i));
    if (sizeCodeOf(size) < 0) {
      problem = where + ": sector size " + std::to_string(size) + " in its size table is not 128 << N";
      return false;
    }
  }
  return true;
}

// The record of sector `i` of `track`.
bool readRecord(ByteCursor& cursor, const TrackHeader& track, int i, DecodedBytesBudget& budget,
                const std::string& where, DecodedSector& sector, std::string& problem) {
  sector.c = track.cylinders != nullptr ? track.cylinders[i] : track.cylinder;
  sector.h = track.heads != nullptr ? track.heads[i] : static_cast<std::uint8_t>(track.head);
  sector.r = track.numbers[i];
  sector.density = track.mode < kFirstMfmMode ? kDensitySingle : kDensityDouble;
  std::size_t length = 0;
  if (track.sizes != nullptr) {
    const std::uint16_t size = readLe16(track.sizes + kSizeEntrySize * static_cast<std::size_t>(i));
    sector.n = static_cast<std::uint8_t>(sizeCodeOf(size));
    length = size;
  } else {
    sector.n = track.sizeCode;
    length = std::size_t{kBaseSectorLength} << track.sizeCode;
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
  if (type == kRecordUnavailable) {
    sector.status = kStatusNoDataMark;
    return true;
  }
  // Each kind is a pair: its bytes stored, then one byte repeated.
  const bool compressed = type % 2 == 0;
  const std::uint8_t kind = compressed ? static_cast<std::uint8_t>(type - 1) : type;
  const bool deleted = kind == kRecordDeleted || kind == kRecordDeletedError;
  const bool error = kind >= kRecordError;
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
  return true;
}

// Reads one track into `disk`; on damage inside its records, the records
// before the broken one are kept as the track.
bool readTrack(ByteCursor& cursor, DecodedDisk& disk, DecodedBytesBudget& budget, std::string& problem) {
  TrackHeader header;
  std::string where;
  if (!readTrackHeader(cursor, header, where, problem)) return false;
  DecodedTrack track;
  track.cylinder = header.cylinder;
  track.head = header.head;
  track.dataRateKbps = kModeRatesKbps[header.mode % kFirstMfmMode];
  for (int i = 0; i < header.count; ++i) {
    DecodedSector sector;
    if (!readRecord(cursor, header, i, budget, where, sector, problem)) {
      std::string unused;
      addDecodedTrack(disk, std::move(track), unused);
      return false;
    }
    track.sectors.push_back(std::move(sector));
  }
  return addDecodedTrack(disk, std::move(track), problem);
}

// Whether the byte at `at` of `text` is there and is `value`.
bool byteIs(ByteRange text, std::size_t at, std::uint8_t value) {
  std::uint8_t byte = 0;
  return text.byteAt(at, byte) && byte == value;
}

// Where the version word after "IMD " ends in `text` (the bytes before the
// comment's end): at the colon of the header line, a line end or a space,
// after kMaxVersionLength bytes at most.
std::size_t versionEnd(ByteRange text) {
  std::size_t end = kSignatureSize;
  std::uint8_t byte = 0;
  while (end - kSignatureSize < kMaxVersionLength && text.byteAt(end, byte) && byte != ':' && byte != '\r' &&
         byte != '\n' && byte != ' ') {
    ++end;
  }
  return end;
}

// Where the header line ends in `text`, from `from`: after its time stamp
// when one follows the version, so that a comment that follows it on the
// same line is kept; else at the first CR or LF.
std::size_t headerLineEnd(ByteRange text, std::size_t from) {
  std::size_t at = from;
  if (byteIs(text, at, ':')) ++at;
  while (byteIs(text, at, ' ')) ++at;
  const std::uint8_t* stampBytes = text.at(at, kStampSize);
  bool stamp = stampBytes != nullptr;
  for (std::size_t i = 0; stamp && i < kStampSize; ++i) {
    const std::uint8_t byte = stampBytes[i];
    stamp = kStampPattern[i] == 'n' ? byte >= '0' && byte <= '9' : byte == kStampPattern[i];
  }
  if (stamp) return at + kStampSize;
  std::size_t end = from;
  while (end < text.size() && !byteIs(text, end, '\r') && !byteIs(text, end, '\n')) ++end;
  return end;
}

}  // namespace

ClaimEvidence claimsImd(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t) {
  return ByteRange(prefix, prefixSize).startsWith(kSignature) ? kSignatureFound : kNoClaim;
}

bool decodeImd(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  const ByteRange file(bytes, size);
  if (!file.startsWith(kSignature)) {
    problem = "no IMD signature";
    return false;
  }
  const void* end = std::memchr(bytes, kCommentEnd, size);
  if (end == nullptr) {
    problem = "the comment has no end (no byte 0x1A)";
    return false;
  }
  const std::size_t commentEnd = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes);
  const ByteRange text = file.window(0, commentEnd);
  const std::size_t wordEnd = versionEnd(text);
  const std::string version = printableText(text.window(kSignatureSize, wordEnd - kSignatureSize), kMaxVersionLength);
  disk.format = version.empty() ? "IMD" : "IMD " + version;
  disk.name = disk.format.substr(0, kDiskNameSize);
  const std::size_t lineEnd = headerLineEnd(text, wordEnd);
  const std::string comment = printableText(text.window(lineEnd, commentEnd - lineEnd), kMaxCommentNote);
  const std::size_t firstLetter = comment.find_first_not_of(" /");
  if (firstLetter != std::string::npos) disk.notes.push_back("comment: " + comment.substr(firstLetter));

  ByteCursor cursor(file);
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
