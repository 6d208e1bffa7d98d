// CPC DSK, in its two forms. A 256-byte disk header:
//   0x00  "MV - CPC" (standard) or "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
//   0x22  14  creator (extended)
//   0x30   1  tracks (cylinders)
//   0x31   1  sides (1 or 2)
//   0x32   2  standard: the size of every track block
//   0x34      extended: one byte per track block, cylinder by cylinder and
//             side by side: its size / 256, 0 for a track not stored
// then the track blocks back to back, each a 256-byte track header:
//   0x00  "Track-Info\r\n"
//   0x10  track, 0x11 side, 0x12 data rate (extended: 1 single or double
//         density, 2 high, 3 extra high, 0 unknown), 0x13 recording mode (extended: 1 FM, 2 MFM,
//         0 unknown), 0x14 size code, 0x15 sector count, 0x16 gap, 0x17 filler
//   0x18  8 bytes per sector: C, H, R, N, FDC ST1, ST2, data length (16-bit,
//         extended; standard: every sector is 128 << the track's size code)
// followed at 0x100 by the sectors' data in the same order.
//
// ST2 bit 5 (data error in the data field) is a data CRC error, with or
// without ST1 bit 5 (data error); ST1 bit 5 alone an ID CRC error; ST2 bit 0
// says no data mark was found, ST1 bit 0 alone no address mark; ST2 bit 6
// (control mark) is a deleted-data mark. The other bits (end of cylinder,
// overrun, wrong or bad cylinder...) say nothing of the record's bytes.
//
// A damaged file keeps the track blocks before the damage and, in the
// damaged block, the sectors whose data lies whole before it.

#include "readers.h"
#include "sector_reading.h"

namespace {

constexpr char kStandardSignature[] = "MV - CPC";
constexpr char kExtendedSignature[] = "EXTENDED CPC DSK File";
constexpr std::size_t kHeaderSize = 0x100;
constexpr std::size_t kCreatorAt = 0x22, kCreatorSize = 14;
constexpr std::size_t kTracksAt = 0x30, kSidesAt = 0x31, kTrackSizeAt = 0x32, kSizeTableAt = 0x34;
constexpr unsigned kMinSides = 1, kMaxSides = 2;
constexpr std::size_t kSizeTableUnit = 256;  // a size table entry counts 256-byte units
constexpr std::size_t kMaxTrackBlocks = kHeaderSize - kSizeTableAt;
constexpr char kTrackSignature[] = "Track-Info\r\n";
constexpr std::size_t kTrackHeaderSize = 0x100;
constexpr std::size_t kDataRateAt = 0x12, kRecordingModeAt = 0x13, kTrackSizeCodeAt = 0x14, kSectorCountAt = 0x15,
                      kSectorInfoAt = 0x18;
constexpr std::size_t kSectorInfoSize = 8;
constexpr std::size_t kInfoCylinderAt = 0, kInfoHeadAt = 1, kInfoSectorAt = 2, kInfoSizeCodeAt = 3, kInfoSt1At = 4,
                      kInfoSt2At = 5, kInfoLengthAt = 6;
constexpr std::size_t kMaxSectors = (kTrackHeaderSize - kSectorInfoAt) / kSectorInfoSize;
constexpr std::uint8_t kRecordingFm = 1;
// The data rate of the data rate codes 0 to 3 (0: the file does not say).
constexpr unsigned kRatesKbps[] = {0, 250, 500, 1000};
constexpr std::uint8_t kSt1DataError = 0x20, kSt1MissingAddressMark = 0x01;
constexpr std::uint8_t kSt2DataError = 0x20, kSt2MissingDataMark = 0x01, kSt2ControlMark = 0x40;

std::uint8_t statusOf(std::uint8_t st1, std::uint8_t st2) {
  // The data field's own error bit says where the CRC failed, with or
  // without the summary bit in ST1 (some dumpers set only one of the two).
  if ((st2 & kSt2DataError) != 0) return kStatusDataCrcError;
  if ((st1 & kSt1DataError) != 0) return kStatusIdCrcError;
  if ((st2 & kSt2MissingDataMark) != 0) return kStatusNoDataMark;
  if ((st1 & kSt1MissingAddressMark) != 0) return kStatusNoAddressMark;
  return kStatusNormal;
}

// Reads the sector whose 8-byte entry is `info` and whose `length` data
// bytes lie at `dataAt` of the block (`blockSize` bytes long, `block` as
// the file holds it) into `sector`.
bool readSector(ByteRange block, std::size_t blockSize, std::size_t dataAt, std::size_t length,
                const std::uint8_t* info, const std::string& where, DecodedSector& sector, DecodedBytesBudget& budget,
                std::string& problem) {
  sector.c = info[kInfoCylinderAt];
  sector.h = info[kInfoHeadAt];
  sector.r = info[kInfoSectorAt];
  sector.n = info[kInfoSizeCodeAt];
  sector.status = statusOf(info[kInfoSt1At], info[kInfoSt2At]);
  // The checks that keep the copy inside the block and the file.
  if (length > blockSize - dataAt) {
    problem = where + ": data of sector " + std::to_string(sector.r) + " runs past the track's end";
    return false;
  }
  const std::uint8_t* data = block.at(dataAt, length);
  if (data == nullptr) {
    problem = where + ": data of sector " + std::to_string(sector.r) + " runs past the end of the file";
    return false;
  }
  // An extended image keeps several reads of a weak sector one after the
  // other; the first is the sector.
  std::size_t keep = length;
  if (sector.n <= kMaxFormatSizeCode) {
    const std::size_t nominal = std::size_t{kBaseSectorLength} << sector.n;
    if (length > nominal && length % nominal == 0) keep = nominal;
  }
  if (sector.status != kStatusNoDataMark) {
    if (!budget.take(keep, problem)) return false;
    sector.data.assign(data, data + keep);
  }
  if ((info[kInfoSt2At] & kSt2ControlMark) != 0) markDeleted(sector);
  return true;
}

// Reads the track block at `blockAt`, of which `block` (at most
// `blockSize` bytes) lies in the file, into `track`, and sets `listed` to the
// number of sectors its header lists. False with `problem` at the first
// record it cannot read, `track` then holding the records before it.
bool readTrackBlock(ByteRange block, std::size_t blockAt, std::size_t blockSize, bool extended, DecodedTrack& track,
                    std::size_t& listed, DecodedBytesBudget& budget, std::string& problem) {
  listed = 0;
  const std::string where = "track " + trackPlace(track.cylinder, track.head) + " at offset " + std::to_string(blockAt);
  const std::uint8_t* header = block.at(0, kTrackHeaderSize);
  if (blockSize < kTrackHeaderSize || header == nullptr || !block.startsWith(kTrackSignature)) {
    problem = where + (header == nullptr && blockSize >= kTrackHeaderSize
                           ? ": its " + std::to_string(blockSize) + " bytes run past the end of the file"
                           : ": no Track-Info header");
    return false;
  }
  if (extended && header[kDataRateAt] < sizeof kRatesKbps / sizeof kRatesKbps[0]) {
    track.dataRateKbps = kRatesKbps[header[kDataRateAt]];
  }
  const std::uint8_t count = header[kSectorCountAt];
  listed = count;
  if (count > kMaxSectors) {
    problem = where + ": " + std::to_string(count) + " sectors, more than the header holds (" +
              std::to_string(kMaxSectors) + ")";
    return false;
  }
  const std::uint8_t trackSizeCode = header[kTrackSizeCodeAt];
  if (!extended && trackSizeCode > kMaxFormatSizeCode) {
    problem =
        where + ": size code " + std::to_string(trackSizeCode) + " is beyond " + std::to_string(kMaxFormatSizeCode);
    return false;
  }
  const std::uint8_t density = extended && header[kRecordingModeAt] == kRecordingFm ? kDensitySingle : kDensityDouble;
  std::size_t dataAt = kTrackHeaderSize;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* info = header + kSectorInfoAt + kSectorInfoSize * static_cast<std::size_t>(i);
    const std::size_t length =
        extended ? readLe16(info + kInfoLengthAt) : std::size_t{kBaseSectorLength} << trackSizeCode;
    DecodedSector sector;
    sector.density = density;
    if (!readSector(block, blockSize, dataAt, length, info, where, sector, budget, problem)) return false;
    dataAt += length;
    track.sectors.push_back(std::move(sector));
  }
  if (block.size() < blockSize) {
    // Every sector is whole; only the block's padding is missing.
    problem = where + ": its " + std::to_string(blockSize) + " bytes run past the end of the file";
    return false;
  }
  return true;
}

// How many of the track blocks [from, to) the file says it stores.
std::size_t laterStoredBlocks(const std::uint8_t* header, bool extended, std::size_t standardTrackSize,
                              std::size_t from, std::size_t to) {
  if (!extended) return standardTrackSize == 0 ? 0 : to - from;
  std::size_t stored = 0;
  for (std::size_t i = from; i < to; ++i) stored += header[kSizeTableAt + i] != 0 ? 1 : 0;
  return stored;
}

// What a problem in a track block leaves out, when it kept `kept` of its
// `listed` sectors and `laterBlocks` stored blocks follow it.
std::string leftOut(std::size_t kept, std::size_t listed, std::size_t laterBlocks) {
  std::string what;
  if (kept == 0) {
    what = "that track";
  } else if (kept < listed) {
    what = std::to_string(listed - kept) + " of its " + std::to_string(listed) + " sectors";
  }
  if (laterBlocks > 0) {
    what += std::string(what.empty() ? "" : " and ") + "the " + std::to_string(laterBlocks) + " track block" +
            (laterBlocks == 1 ? "" : "s") + " after it";
  }
  // Only the block's padding lay past the end: every sector is whole.
  return what.empty() ? std::string("; every sector of it is kept") : "; left out: " + what;
}

}  // namespace

ClaimEvidence claimsCpcDsk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t) {
  const ByteRange start(prefix, prefixSize);
  return start.startsWith(kExtendedSignature) || start.startsWith(kStandardSignature) ? kSignatureFound : kNoClaim;
}

namespace {

// What the disk header says: its form, its geometry and the size of each
// track block.
struct DiskHeader {
  const std::uint8_t* bytes = nullptr;  // kHeaderSize bytes
  bool extended = false;
  unsigned sides = 0;
  std::size_t blocks = 0;
  std::size_t standardTrackSize = 0;
  std::size_t blockSize(std::size_t i) const {
    return extended ? std::size_t{bytes[kSizeTableAt + i]} * kSizeTableUnit : standardTrackSize;
  }
};

// Reads and checks the disk header, and names the disk from it.
bool readDiskHeader(ByteRange file, DecodedDisk& disk, DiskHeader& header, std::string& problem) {
  header.extended = file.startsWith(kExtendedSignature);
  if (!header.extended && !file.startsWith(kStandardSignature)) {
    problem = "no CPC DSK signature";
    return false;
  }
  header.bytes = file.at(0, kHeaderSize);
  if (header.bytes == nullptr) {
    problem = "the disk header is cut short (" + std::to_string(file.size()) + " of 256 bytes)";
    return false;
  }
  const unsigned tracks = header.bytes[kTracksAt];
  header.sides = header.bytes[kSidesAt];
  if (header.sides < kMinSides || header.sides > kMaxSides) {
    problem = std::to_string(header.sides) + " sides: a CPC DSK image has 1 or 2";
    return false;
  }
  header.blocks = std::size_t{tracks} * header.sides;
  if (header.extended && header.blocks > kMaxTrackBlocks) {
    problem = std::to_string(tracks) + " tracks of " + std::to_string(header.sides) +
              " sides: more than the header's table holds";
    return false;
  }
  disk.format = header.extended ? "CPC DSK extended" : "CPC DSK standard";
  disk.name = "CPC DSK";
  if (header.extended) {
    const std::string creator = printableText(header.bytes + kCreatorAt, kCreatorSize, kCreatorSize);
    const std::size_t last = creator.find_last_not_of(". ");
    if (last != std::string::npos) disk.notes.push_back("creator: " + creator.substr(0, last + 1));
  }
  header.standardTrackSize = readLe16(header.bytes + kTrackSizeAt);
  return true;
}

}  // namespace

bool decodeCpcDsk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  const ByteRange file(bytes, size);
  DiskHeader header;
  if (!readDiskHeader(file, disk, header, problem)) return false;
  DecodedBytesBudget budget;
  std::size_t at = kHeaderSize;
  for (std::size_t i = 0; i < header.blocks; ++i) {
    const std::size_t blockSize = header.blockSize(i);
    DecodedTrack track;
    track.cylinder = static_cast<int>(i / header.sides);
    track.head = static_cast<int>(i % header.sides);
    if (blockSize == 0) continue;
    // A file cut inside this block still holds the sectors before the cut.
    std::size_t listed = 0;
    if (!readTrackBlock(file.window(at, blockSize), at, blockSize, header.extended, track, listed, budget, problem)) {
      problem +=
          leftOut(track.sectors.size(), listed,
                  laterStoredBlocks(header.bytes, header.extended, header.standardTrackSize, i + 1, header.blocks));
      std::string placeProblem;
      if (!track.sectors.empty()) addDecodedTrack(disk, std::move(track), placeProblem);
      return false;
    }
    at += blockSize;
    if (!addDecodedTrack(disk, std::move(track), problem)) return false;
  }
  if (disk.tracks.empty()) {
    problem = "no tracks";
    return false;
  }
  return true;
}
