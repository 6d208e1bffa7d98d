// CPC DSK files written from the format's documentation (the disk and track
// headers of the standard and extended forms, the 765's ST1 and ST2 bits),
// with offsets and codes of their own: nothing here comes from the reader.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "image_writers.h"

namespace fixture {

namespace {

// The sector list starts at 0x18 in the 256-byte track header and takes 8 bytes per sector: 0x18 +
// 8 * 29 = 0x100, so a thirtieth entry would run into the sector data.
constexpr std::size_t kMaxSectors = 29;

void putText(Bytes& out, std::size_t at, const char* text) { std::memcpy(out.data() + at, text, std::strlen(text)); }

// Returns one track header with its sectors' data behind it, padded with zeros. A blockSize of 0
// means round up to a multiple of 256; any other value is the exact length to return, and a longer
// track throws.
Bytes trackBlock(int index, const std::vector<SectorRecord>& records, bool extended, std::size_t blockSize) {
  if (records.size() > kMaxSectors) throw std::invalid_argument("track " + std::to_string(index) + ": over 29 sectors");
  const bool fm = !records.empty() && records.front().density == 0x40;
  Bytes block(0x100, 0);
  putText(block, 0, "Track-Info\r\n");
  block[0x10] = static_cast<std::uint8_t>(index / 2);
  block[0x11] = static_cast<std::uint8_t>(index % 2);
  block[0x12] = 1;
  block[0x13] = extended && fm ? 1 : 0;
  block[0x14] = records.empty() ? 2 : records.front().n;
  block[0x15] = static_cast<std::uint8_t>(records.size());
  block[0x16] = 0x4E;
  block[0x17] = 0xE5;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const SectorRecord& record = records[i];
    const std::string where = "track " + std::to_string(index) + " sector " + std::to_string(record.r);
    if ((record.density == 0x40) != fm) throw std::invalid_argument(where + ": one density per track");
    std::uint8_t st1 = 0, st2 = 0;
    // The 765 sets bit 5 of ST1 for a CRC error in either field, and bit 5 of ST2 as well when it
    // was in the data field, which tells 0xB0 from 0xA0. Bit 0 of ST2 tells 0xF0 from 0xE0 in the
    // same way.
    switch (record.status) {
      case 0x00:
      case 0x10: break;
      case 0xA0: st1 = 0x20; break;
      case 0xB0:
        st1 = 0x20;
        st2 = 0x20;
        break;
      case 0xE0: st1 = 0x01; break;
      case 0xF0:
        st1 = 0x01;
        st2 = 0x01;
        break;
      default: throw std::invalid_argument(where + ": no FDC status for " + std::to_string(record.status));
    }
    if (recordDeleted(record)) st2 |= 0x40;
    Bytes data = record.status == 0xF0 && extended ? Bytes{} : record.data;
    if (!extended) {
      // Without a length per sector, each record must match the first one's n. A 0xF0 record may
      // have any data length because the resize below evens it out: with n = 2 and no data it
      // becomes 512 bytes of 0xE5.
      if (record.n != block[0x14] || (record.status != 0xF0 && data.size() != (std::size_t{128} << record.n))) {
        throw std::invalid_argument(where + ": a standard image holds one size per track");
      }
      data.resize(std::size_t{128} << record.n, 0xE5);
    }
    // This pointer holds only until the insert at the end of the loop body, which may reallocate
    // the block, so it is taken afresh for each sector.
    std::uint8_t* info = block.data() + 0x18 + 8 * i;
    info[0] = record.c;
    info[1] = record.h;
    info[2] = record.r;
    info[3] = record.n;
    info[4] = st1;
    info[5] = st2;
    info[6] = extended ? static_cast<std::uint8_t>(data.size()) : 0;
    info[7] = extended ? static_cast<std::uint8_t>(data.size() >> 8) : 0;
    block.insert(block.end(), data.begin(), data.end());
  }
  // Five 128-byte sectors give 256 + 640 = 896 bytes, rounded up to 1,024.
  if (blockSize == 0) blockSize = (block.size() + 255) / 256 * 256;
  if (block.size() > blockSize) throw std::invalid_argument("track " + std::to_string(index) + ": too long");
  block.resize(blockSize, 0);
  return block;
}

}  // namespace

Bytes writeCpcDsk(const DiskBuilder& disk, bool extended) {
  int lastIndex = 0;
  for (const auto& [index, records] : disk.tracks()) {
    if (!records.empty()) lastIndex = std::max(lastIndex, index);
  }
  const int cylinders = lastIndex / 2 + 1;
  Bytes out(0x100, 0);
  putText(out, 0, extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
  putText(out, 0x22, "vorindal test");
  out[0x30] = static_cast<std::uint8_t>(cylinders);
  out[0x31] = 2;
  if (extended && cylinders * 2 > 0x100 - 0x34) throw std::invalid_argument("too many tracks for the header");
  std::size_t standardSize = 0;
  if (!extended) {
    // The standard header has one size for all tracks, so every track is built once just to find
    // the largest, then built again below and padded to it.
    for (const auto& [index, records] : disk.tracks()) {
      standardSize = std::max(standardSize, trackBlock(index, records, false, 0).size());
    }
    out[0x32] = static_cast<std::uint8_t>(standardSize);
    out[0x33] = static_cast<std::uint8_t>(standardSize >> 8);
  }
  static const std::vector<SectorRecord> kNone;
  for (int index = 0; index < cylinders * 2; ++index) {
    const auto found = disk.tracks().find(index);
    const std::vector<SectorRecord>& records = found == disk.tracks().end() ? kNone : found->second;
    if (extended && records.empty()) continue;  // size 0: not stored
    // In the extended form standardSize is still 0, so each block keeps its own rounded size and
    // the division by 256 below is exact.
    const Bytes block = trackBlock(index, records, extended, standardSize);
    if (extended) out[0x34 + index] = static_cast<std::uint8_t>(block.size() / 256);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// Walks the finished bytes and returns the file offset just past each sector's data, in file
// order. Reads go through at(), so a header cut short throws std::out_of_range.
std::vector<std::size_t> cpcDskRecordEnds(const Bytes& file) {
  const bool extended = file.at(0) == 'E';
  std::vector<std::size_t> ends;
  const std::size_t blocks = std::size_t{file.at(0x30)} * file.at(0x31);
  std::size_t at = 0x100;
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::size_t size = extended ? std::size_t{file.at(0x34 + i)} * 256 : file.at(0x32) + 256u * file.at(0x33);
    if (size == 0) continue;
    std::size_t data = at + 0x100;
    for (std::size_t s = 0; s < file.at(at + 0x15); ++s) {
      const std::size_t info = at + 0x18 + 8 * s;
      data += extended ? file.at(info + 6) + 256u * file.at(info + 7) : std::size_t{128} << file.at(at + 0x14);
      ends.push_back(data);
    }
    // Steps by the stored block size rather than to the last data end, since padding may lie
    // between the two.
    at += size;
  }
  return ends;
}

}  // namespace fixture
