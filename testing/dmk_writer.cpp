/*
 * Writes a disk as a DMK image: a 16-byte header, then for each track a table of ID mark pointers
 * and the raw bytes a controller would lay down. TrackWriter appends those bytes and keeps a
 * running CRC, which works only in the order mark(), field() for each byte, crc(). Recorded
 * statuses are reproduced physically, as a spoiled CRC or an absent data field, rather than stored
 * as codes. FM bytes are stored twice, so lengths are counted in single bytes while planning and
 * in stored bytes once written.
 */
#include <algorithm>
#include <stdexcept>

#include "image_writers.h"

namespace fixture {

namespace {

// A 250 kbit/s track at 300 rpm: 6,250 bytes of MFM, 3,125 of FM (each
// stored twice); a 500 kbit/s one (a 2HD disk) twice as many.
constexpr std::size_t kTrackBytes = 6250;
constexpr std::size_t kHighDensityTrackBytes = 12500;
// Room for 64 two-byte pointers, hence the limit of 64 IDs per track.
constexpr std::size_t kTableBytes = 128;

// The CRC a floppy controller puts after each field: CCITT, polynomial
// 0x1021, from 0xFFFF, most significant bit first.
std::uint16_t crcUpdate(std::uint16_t crc, std::uint8_t byte) {
  crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
  for (int bit = 0; bit < 8; ++bit) {
    crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

class TrackWriter {
 public:
  explicit TrackWriter(bool fm) : fm_(fm) {}
  // count is in single bytes and FM doubles it here, whereas size() and the offset from mark() are
  // in stored bytes.
  void put(std::uint8_t byte, std::size_t count = 1) {
    for (std::size_t i = 0; i < count * (fm_ ? 2 : 1); ++i) bytes_.push_back(byte);
  }
  // Puts the sync and the mark; returns the offset of the mark.
  std::size_t mark(std::uint8_t mark) {
    put(0x00, fm_ ? 6 : 12);
    if (!fm_) put(0xA1, 3);
    const std::size_t at = bytes_.size();
    put(mark);
    // Each field has its own CRC, starting at the mark. In MFM it also covers the three 0xA1 sync
    // bytes, which take it from 0xFFFF to 0xCDB4.
    crc_ = 0xFFFF;
    if (!fm_) {
      for (int i = 0; i < 3; ++i) crc_ = crcUpdate(crc_, 0xA1);
    }
    crc_ = crcUpdate(crc_, mark);
    return at;
  }
  void field(std::uint8_t byte) {
    put(byte);
    crc_ = crcUpdate(crc_, byte);
  }
  void crc(bool spoiled) {
    // XOR with a nonzero constant can never give the right value back, so a spoiled CRC is certain
    // to be wrong.
    const std::uint16_t value = spoiled ? static_cast<std::uint16_t>(crc_ ^ 0x5A5A) : crc_;
    put(static_cast<std::uint8_t>(value >> 8));
    put(static_cast<std::uint8_t>(value));
  }
  std::size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  bool fm_;
  Bytes bytes_;
  std::uint16_t crc_ = 0xFFFF;
};

Bytes writeTrack(int index, const std::vector<SectorRecord>& records, std::size_t trackBytes) {
  const bool fm = !records.empty() && records.front().density == 0x40;
  const std::uint8_t gap = fm ? 0xFF : 0x4E;
  // The gap after each data field, as long as the track allows.
  std::size_t fieldsBytes = 0;
  // Must add up to exactly what the loop below puts for a record: two syncs, ID mark, four ID
  // bytes, CRC, gap, data mark, data, CRC. An MFM record of 512 bytes takes 30 + 1 + 4 + 2 + 22 +
  // 1 + 512 + 2 = 574.
  for (const auto& record : records)
    fieldsBytes += (fm ? 6 : 12 + 3) * 2 + 1 + 4 + 2 + (fm ? 11 : 22) + 1 + record.data.size() + 2;
  const std::size_t unit = fm ? 2 : 1;
  const std::size_t preamble = fm ? 40 + 6 + 1 + 26 : 80 + 12 + 4 + 50;
  const std::size_t room = trackBytes / unit;
  // Adding records.size() keeps at least one gap byte after every record.
  if (preamble + fieldsBytes + records.size() > room)
    throw std::invalid_argument("track " + std::to_string(index) + " does not fit");
  // Ten 512-byte MFM sectors leave 6250 - 146 - 5740 = 364 bytes, so each gap shrinks from 54 to
  // 36.
  const std::size_t gap3 =
      records.empty() ? 0 : std::min<std::size_t>(fm ? 27 : 54, (room - preamble - fieldsBytes) / records.size());

  TrackWriter track(fm);
  track.put(gap, fm ? 40 : 80);
  track.put(0x00, fm ? 6 : 12);
  if (!fm) track.put(0xC2, 3);
  track.put(0xFC);
  track.put(gap, fm ? 26 : 50);
  Bytes table(kTableBytes, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const SectorRecord& record = records[i];
    const std::string where = "track " + std::to_string(index) + " sector " + std::to_string(record.r);
    if ((record.density == 0x40) != fm) throw std::invalid_argument(where + ": one density per track");
    if (record.status != 0x00 && record.status != 0x10 && record.status != 0xA0 && record.status != 0xB0 &&
        record.status != 0xF0) {
      throw std::invalid_argument(where + ": DMK cannot record status " + std::to_string(record.status));
    }
    // An 0xA0 record without data has only its ID field, with the bad CRC, and is spared the
    // length check below.
    const bool dataField = record.status != 0xF0 && !(record.status == 0xA0 && record.data.empty());
    if (dataField && record.data.size() != (std::size_t{128} << record.n)) {
      throw std::invalid_argument(where + ": a data field holds 128 << N bytes");
    }
    // Pointers count from the start of the table, and bit 15 marks MFM. The first MFM mark is at
    // 146 + 15 = 161 in the track, so its pointer is 289 | 0x8000 = 0x8121, stored low byte first.
    const std::size_t idAt = kTableBytes + track.mark(0xFE);
    const std::uint16_t pointer = static_cast<std::uint16_t>(idAt | (fm ? 0 : 0x8000));
    table[2 * i] = static_cast<std::uint8_t>(pointer);
    table[2 * i + 1] = static_cast<std::uint8_t>(pointer >> 8);
    for (std::uint8_t byte : {record.c, record.h, record.r, record.n}) track.field(byte);
    track.crc(record.status == 0xA0);
    track.put(gap, fm ? 11 : 22);
    if (dataField) {
      track.mark(recordDeleted(record) ? 0xF8 : 0xFB);
      for (std::uint8_t byte : record.data) track.field(byte);
      track.crc(record.status == 0xB0);
    } else {
      // The bytes a data field would take, as gap.
      track.put(gap, (fm ? 6 : 15) + 1 + record.data.size() + 2);
    }
    track.put(gap, gap3);
  }
  if (records.size() > 64) throw std::invalid_argument("track " + std::to_string(index) + ": over 64 IDs");
  table.insert(table.end(), track.bytes().begin(), track.bytes().end());
  // The room check above ensures that this only lengthens the track, filling it with gap bytes up
  // to the fixed size.
  table.resize(kTableBytes + trackBytes, gap);
  return table;
}

}  // namespace

Bytes writeDmk(const DiskBuilder& disk) {
  int cylinders = 1;
  for (const auto& [index, records] : disk.tracks()) {
    if (!records.empty()) cylinders = std::max(cylinders, index / 2 + 1);
  }
  const std::size_t trackBytes = disk.media() == 0x20 ? kHighDensityTrackBytes : kTrackBytes;
  const std::size_t trackLength = kTableBytes + trackBytes;
  Bytes out(16, 0);
  out[1] = static_cast<std::uint8_t>(cylinders);
  // For the shorter track 128 + 6250 = 6378 = 0x18EA, stored as 0xEA, 0x18.
  out[2] = static_cast<std::uint8_t>(trackLength);
  out[3] = static_cast<std::uint8_t>(trackLength >> 8);
  static const std::vector<SectorRecord> kNone;
  // Both sides of every cylinder are written, even without records, so that track index always
  // starts at 16 + index * trackLength.
  for (int index = 0; index < cylinders * 2; ++index) {
    const auto found = disk.tracks().find(index);
    const Bytes track = writeTrack(index, found == disk.tracks().end() ? kNone : found->second, trackBytes);
    out.insert(out.end(), track.begin(), track.end());
  }
  return out;
}

}  // namespace fixture
