#include "teledisk.h"

#include <cstring>

#include "lzhuf.h"
#include "readers.h"
#include "sector_reading.h"

namespace {

constexpr char kPlainSignature[] = "TD";
constexpr char kCompressedSignature[] = "td";
constexpr std::uint16_t kCrcPolynomial = 0xA097;
constexpr std::size_t kVersionAt = 4, kRateAt = 5, kSteppingAt = 7;
constexpr std::size_t kCommentLengthAt = 2;  // in the comment block's header
// A track header's fields after its sector count, which is read first.
constexpr std::size_t kTrackCylinderAt = 0, kTrackHeadAt = 1;
constexpr std::size_t kSectorCylinderAt = 0, kSectorHeadAt = 1, kSectorNumberAt = 2, kSectorSizeCodeAt = 3,
                      kSectorFlagsAt = 4;
constexpr std::uint16_t kCrcTopBit = 0x8000;
constexpr std::uint8_t kFirstCompressedVersion = 20;
constexpr std::uint8_t kRateMask = 0x03;
// The data rate of rate codes 0 to 3 (3 is not used).
constexpr unsigned kRatesKbps[] = {250, 300, 500, 0};
constexpr std::uint8_t kHeadMask = 0x01;
constexpr std::size_t kMaxCommentNote = 200;
constexpr std::size_t kRepeatedPatternSize = 2;
constexpr std::uint8_t kLiteralFragment = 0;   // a fragment's power byte for a literal run
constexpr std::uint8_t kMaxPatternPower = 12;  // 4,096-byte patterns at most

bool hasSignature(ByteRange file) { return file.startsWith(kPlainSignature) || file.startsWith(kCompressedSignature); }

// Method 0: the payload is the sector's bytes.
bool expandRaw(ByteCursor& payload, std::size_t length, std::vector<std::uint8_t>& data, std::string& problem) {
  if (payload.remaining() != length) {
    problem = "holds " + std::to_string(payload.remaining()) + " bytes, not " + std::to_string(length);
    return false;
  }
  const std::uint8_t* bytes = payload.take(length);
  data.assign(bytes, bytes + length);
  return true;
}

// Method 1: (count, pattern) pairs one after the other until the sector is
// full; Teledisk writes one pair, but a block may hold several. Each pair
// takes four bytes of the block, so this ends.
bool expandRepeated(ByteCursor& payload, std::size_t length, std::vector<std::uint8_t>& data, std::string& problem) {
  while (data.size() < length) {
    std::uint16_t count = 0;
    const std::uint8_t* pattern = nullptr;
    if (!payload.le16(count) || (pattern = payload.take(kRepeatedPatternSize)) == nullptr) {
      problem =
          "its repeated patterns end at " + std::to_string(data.size()) + " of " + std::to_string(length) + " bytes";
      return false;
    }
    // The check that keeps the sector at its length whatever the counts.
    if (std::size_t{count} * kRepeatedPatternSize > length - data.size()) {
      problem = "repeats its pattern to " + std::to_string(data.size() + std::size_t{count} * kRepeatedPatternSize) +
                " bytes, not " + std::to_string(length);
      return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) data.insert(data.end(), pattern, pattern + kRepeatedPatternSize);
  }
  if (!payload.atEnd()) {
    problem = "holds " + std::to_string(payload.remaining()) + " bytes after its repeated patterns fill the sector";
    return false;
  }
  return true;
}

// Method 2: fragments, each a literal run (power 0, then a length byte) or
// a 2^power-byte pattern written count times. Each fragment takes at least
// two bytes of the block, so this ends.
bool expandFragments(ByteCursor& payload, std::size_t length, std::vector<std::uint8_t>& data, std::string& problem) {
  while (!payload.atEnd()) {
    std::uint8_t power = 0, count = 0;
    if (!payload.byte(power) || !payload.byte(count)) {
      problem = "a fragment is cut short";
      return false;
    }
    if (power > kMaxPatternPower) {
      problem = "a fragment's pattern of 2^" + std::to_string(power) + " bytes is too long";
      return false;
    }
    const bool literal = power == kLiteralFragment;
    const std::size_t patternSize = literal ? count : std::size_t{1} << power;
    const std::size_t times = literal ? 1 : count;
    const std::uint8_t* pattern = payload.take(patternSize);
    if (pattern == nullptr) {
      problem = "a fragment is cut short";
      return false;
    }
    // The check that keeps the sector at its length whatever the counts.
    if (patternSize * times > length - data.size()) {
      problem = "its fragments come to more than " + std::to_string(length) + " bytes";
      return false;
    }
    for (std::size_t i = 0; i < times; ++i) data.insert(data.end(), pattern, pattern + patternSize);
  }
  if (data.size() != length) {
    problem = "its fragments come to " + std::to_string(data.size()) + " bytes, not " + std::to_string(length);
    return false;
  }
  return true;
}

// Expands the data block of one sector (its method byte, then its
// payload) into `data`, which must come to exactly `length` bytes.
bool expandBlock(ByteCursor block, std::size_t length, std::vector<std::uint8_t>& data, std::string& problem) {
  data.clear();
  std::uint8_t method = 0;
  if (!block.byte(method)) {
    problem = "has no method byte";
    return false;
  }
  switch (method) {
    case kTelediskRaw: return expandRaw(block, length, data, problem);
    case kTelediskRepeated: return expandRepeated(block, length, data, problem);
    case kTelediskFragments: return expandFragments(block, length, data, problem);
    default: problem = "method " + std::to_string(method) + " is none of 0, 1, 2"; return false;
  }
}

// Reads one sector record. `unstored` is set for a sector whose data the
// file leaves out because DOS mode skipped it as unallocated.
bool readSector(ByteCursor& stream, bool fm, const std::string& where, DecodedSector& sector, bool& unstored,
                DecodedBytesBudget& budget, std::string& problem) {
  const std::size_t at = stream.position();
  const std::uint8_t* header = stream.take(kTelediskSectorHeaderSize);
  if (header == nullptr) {
    problem = where + ": sector header at " + std::to_string(at) + " is cut short";
    return false;
  }
  sector.c = header[kSectorCylinderAt];
  sector.h = header[kSectorHeadAt];
  sector.r = header[kSectorNumberAt];
  sector.n = header[kSectorSizeCodeAt];
  sector.density = fm ? kDensitySingle : kDensityDouble;
  const std::uint8_t flags = header[kSectorFlagsAt];
  const std::string name = where + " sector " + std::to_string(sector.r);
  unstored = false;
  // An ID read without a data field; with the DOS flag beside it as well,
  // there was no data to skip.
  if ((flags & kTelediskNoDataFlag) != 0) {
    sector.status = kStatusNoDataMark;
    return true;
  }
  if (sector.n > kMaxFormatSizeCode) {
    problem = name + ": size code " + std::to_string(sector.n) + " is beyond " + std::to_string(kMaxFormatSizeCode);
    return false;
  }
  const std::size_t length = std::size_t{kBaseSectorLength} << sector.n;
  if ((flags & kTelediskUnallocatedFlag) != 0) {
    // A sound sector that DOS mode did not store: what a formatted,
    // unwritten sector holds.
    if (!budget.take(length, problem)) return false;
    sector.data.assign(length, kTelediskUnstoredFill);
    unstored = true;
  } else {
    std::uint16_t blockSize = 0;
    const std::uint8_t* block = nullptr;
    if (!stream.le16(blockSize) || blockSize == 0 || (block = stream.take(blockSize)) == nullptr) {
      problem = name + ": data block is cut short";
      return false;
    }
    if (!budget.take(length, problem)) return false;
    std::string blockProblem;
    if (!expandBlock(ByteCursor(block, blockSize), length, sector.data, blockProblem)) {
      problem = name + ": data block " + blockProblem;
      return false;
    }
  }
  if ((flags & kTelediskCrcErrorFlag) != 0) sector.status = kStatusDataCrcError;
  if ((flags & kTelediskDeletedFlag) != 0) markDeleted(sector);
  return true;
}

// What a problem at the `index`-th of a track's `count` sectors leaves out.
std::string leftOut(std::size_t index, std::size_t count) {
  const std::size_t after = count - index - 1;
  return "; left out: that sector" +
         (after == 0 ? std::string() : ", the " + std::to_string(after) + " after it on its track") +
         " and the rest of the file";
}

// The track's note naming the sectors DOS mode did not store.
std::string unstoredNote(const std::vector<int>& sectors) {
  std::string list;
  for (const int r : sectors) list += (list.empty() ? "" : ", ") + std::to_string(r);
  return std::string(sectors.size() == 1 ? "sector " : "sectors ") + list +
         " not stored (unallocated, skipped in DOS mode): read as E5";
}

// Reads the comment block into a note of `disk`.
bool readComment(ByteCursor& stream, DecodedDisk& disk, std::string& problem) {
  const std::uint8_t* header = stream.take(kTelediskCommentHeaderSize);
  const std::size_t length = header == nullptr ? 0 : readLe16(header + kCommentLengthAt);
  const std::uint8_t* text = header == nullptr ? nullptr : stream.take(length);
  if (text == nullptr) {
    problem = "the comment block is cut short";
    return false;
  }
  std::vector<std::uint8_t> lines(text, text + length);
  for (auto& byte : lines) {
    if (byte == 0) byte = '\n';
  }
  const std::string comment = printableText(lines.data(), lines.size(), kMaxCommentNote);
  if (!comment.empty()) disk.notes.push_back("comment: " + comment);
  return true;
}

// Reads the rest of the track whose header starts at `at` (its sector
// count, `count`, read already) into `track`. False with `problem` at the
// first record it cannot read, `track` then holding the records before it.
bool readTrack(ByteCursor& stream, std::size_t at, std::uint8_t count, bool diskFm, DecodedTrack& track,
               DecodedBytesBudget& budget, std::string& problem) {
  const std::uint8_t* header = stream.take(kTelediskTrackHeaderSize - 1);
  if (header == nullptr) {
    problem = "track header at " + std::to_string(at) + " is cut short; left out: that track";
    return false;
  }
  track.cylinder = header[kTrackCylinderAt];
  track.head = header[kTrackHeadAt] & kHeadMask;
  const bool fm = diskFm || (header[kTrackHeadAt] & kTelediskFmFlag) != 0;
  const std::string where = "track " + trackPlace(track.cylinder, track.head) + " at " + std::to_string(at);
  std::vector<int> unstored;
  bool whole = true;
  for (int i = 0; i < count && whole; ++i) {
    DecodedSector sector;
    bool notStored = false;
    whole = readSector(stream, fm, where, sector, notStored, budget, problem);
    if (!whole) {
      problem += leftOut(static_cast<std::size_t>(i), count);
    } else {
      if (notStored) unstored.push_back(sector.r);
      track.sectors.push_back(std::move(sector));
    }
  }
  if (!unstored.empty()) track.notes.push_back(unstoredNote(unstored));
  return whole;
}

}  // namespace

std::uint16_t telediskCrc(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & kCrcTopBit) != 0 ? (crc << 1) ^ kCrcPolynomial : crc << 1);
    }
  }
  return crc;
}

ClaimEvidence claimsTeledisk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t) {
  return hasSignature(ByteRange(prefix, prefixSize)) ? kSignatureFound : kNoClaim;
}

namespace {

// What the 12-byte header says of the disk.
struct DiskHeader {
  bool compressed = false;
  bool fm = false;
  bool comment = false;
  unsigned rateKbps = 0;
};

// Checks the header and names the disk from it. False with `problem` when
// it is cut short, its CRC fails, or its compression is not supported.
bool readDiskHeader(ByteRange file, DecodedDisk& disk, DiskHeader& header, std::string& problem) {
  const std::uint8_t* bytes = file.at(0, kTelediskHeaderSize);
  if (bytes == nullptr) {
    problem = "the header is cut short (" + std::to_string(file.size()) + " of 12 bytes)";
    return false;
  }
  if (telediskCrc(bytes, kTelediskHeaderCrcAt) != readLe16(bytes + kTelediskHeaderCrcAt)) {
    problem = "the header's CRC does not match";
    return false;
  }
  header.compressed = file.startsWith(kCompressedSignature);
  const std::uint8_t version = bytes[kVersionAt];
  if (header.compressed && version < kFirstCompressedVersion) {
    problem = "Teledisk 1.x compression is not supported";
    return false;
  }
  disk.name = "Teledisk " + std::to_string(version / 10) + "." + std::to_string(version % 10);
  disk.format = disk.name + (header.compressed ? ", advanced compression" : "");
  const std::uint8_t rate = bytes[kRateAt];
  header.fm = (rate & kTelediskFmFlag) != 0;
  header.rateKbps = kRatesKbps[rate & kRateMask];
  header.comment = (bytes[kSteppingAt] & kTelediskCommentFlag) != 0;
  return true;
}

// Reads the tracks of `stream` into `disk` up to the end mark. On damage
// the records before the broken one are kept, as a D88 cut there keeps
// them.
bool readTracks(ByteCursor& stream, const DiskHeader& header, DecodedDisk& disk, std::string& problem) {
  DecodedBytesBudget budget;
  for (;;) {
    const std::size_t at = stream.position();
    std::uint8_t count = 0;
    if (!stream.byte(count)) {
      problem = "the tracks end without the end mark (0xFF) at " + std::to_string(at) +
                "; left out: any track the file held after it";
      return false;
    }
    if (count == kTelediskEnd) return true;
    DecodedTrack track;
    track.dataRateKbps = header.rateKbps;
    if (!readTrack(stream, at, count, header.fm, track, budget, problem)) {
      std::string placeProblem;
      if (!track.sectors.empty()) addDecodedTrack(disk, std::move(track), placeProblem);
      return false;
    }
    if (!addDecodedTrack(disk, std::move(track), problem)) {
      problem += "; left out: that track and the rest of the file";
      return false;
    }
  }
}

}  // namespace

bool decodeTeledisk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  const ByteRange file(bytes, size);
  if (!hasSignature(file)) {
    problem = "no Teledisk signature";
    return false;
  }
  DiskHeader header;
  if (!readDiskHeader(file, disk, header, problem)) return false;
  std::vector<std::uint8_t> expanded;
  ByteRange streamBytes = file.window(kTelediskHeaderSize, size);
  if (header.compressed) {
    if (!lzhufDecompress(streamBytes.data(), streamBytes.size(), kMaxSpoolSize, expanded)) {
      problem = "it decompresses to more than " + std::to_string(kMaxSpoolSize >> 20) + " MiB";
      return false;
    }
    streamBytes = ByteRange(expanded.data(), expanded.size());
  }
  // Offsets in problems count in the (decompressed) stream after the header.
  ByteCursor stream(streamBytes);
  if (header.comment && !readComment(stream, disk, problem)) return false;
  return readTracks(stream, header, disk, problem);
}
