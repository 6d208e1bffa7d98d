/*
 * Encodes sector records as the raw cells of a track, packed eight to a byte with the first cell
 * in the top bit. encodeTrack sends gaps, ID fields and data fields through a CellSink, which
 * remembers the last data bit because an MFM clock depends on it, so bytes must be written in
 * track order. encodeDisk repeats this for both heads of each cylinder. The last two functions
 * work on finished cells, to move a track's starting point or to find a sector's ID.
 */
#include "mfm_track_writer.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace fixture {

namespace {

// The CRC is written out here rather than taken from the decoder's library,
// so that a wrong CRC there shows up in tests.
std::uint16_t crcOver(std::uint16_t crc, std::uint8_t byte) {
  // Takes the byte top bit first with polynomial 0x1021; the caller supplies the starting value.
  // The shifts happen in int, so the cast is what drops the bit pushed out of the sixteen.
  crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
  for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}

// packed_ grows by a zero byte at every eighth cell, so the unused low bits of its last byte are
// 0.
class CellSink {
 public:
  void cell(bool on) {
    if (count_ % 8 == 0) packed_.push_back(0);
    if (on) packed_.back() = static_cast<std::uint8_t>(packed_.back() | (0x80 >> (count_ % 8)));
    ++count_;
  }
  // MFM: the clock is 1 only between two 0 data bits; `clockMask` clears
  // clocks (A1 sync: its clock between bits 4 and 5 is missing).
  void mfmByte(std::uint8_t byte, std::uint8_t clockMask = 0xFF) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool data = (byte >> bit) & 1;
      // For A1 with mask 0xFB the clock before data bit 2 is dropped, which gives the cells
      // 0x4489, a pattern that ordinary MFM data does not produce.
      const bool clock = !data && !lastData_ && ((clockMask >> bit) & 1);
      cell(clock);
      cell(data);
      lastData_ = data;
    }
  }
  // FM at half the rate: each FM cell two cells long.
  void fmByte(std::uint8_t byte, std::uint8_t clock = 0xFF) {
    for (int bit = 7; bit >= 0; --bit) {
      // Clock, gap, data, gap: an FM byte takes 32 cells where an MFM byte takes 16.
      cell((clock >> bit) & 1);
      cell(false);
      cell((byte >> bit) & 1);
      cell(false);
    }
    // Lets an MFM byte that follows FM work out its first clock.
    lastData_ = byte & 1;
  }
  std::size_t count() const { return count_; }
  Bytes& packed() { return packed_; }

 private:
  Bytes packed_;
  std::size_t count_ = 0;
  bool lastData_ = false;
};

struct Field {
  bool fm;
  std::vector<std::uint8_t> bytes;  // mark, contents, CRC
};

constexpr std::uint8_t kMfmGap = 0x4E;
constexpr std::uint8_t kFmGap = 0xFF;

void writeRun(CellSink& sink, bool fm, std::uint8_t byte, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) fm ? sink.fmByte(byte) : sink.mfmByte(byte);
}

// Sync zeros, the A1s (MFM), the mark with its clock and the rest.
void writeField(CellSink& sink, bool fm, const std::vector<std::uint8_t>& bytes) {
  writeRun(sink, fm, 0x00, fm ? 6 : 12);
  if (!fm) {
    for (int i = 0; i < 3; ++i) sink.mfmByte(0xA1, 0xFB);
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (fm) {
      // In FM only the mark itself has missing clocks. In MFM the A1s before the mark do that job,
      // so the mark is written with ordinary clocks.
      sink.fmByte(bytes[i], i == 0 ? 0xC7 : 0xFF);
    } else {
      sink.mfmByte(bytes[i]);
    }
  }
}

// The MFM CRC also covers the three A1s that writeField puts before the mark, though they are not
// in bytes. Spoiling flips one bit in each CRC byte, so the stored value is certain to differ from
// the computed one.
std::vector<std::uint8_t> withCrc(bool fm, std::vector<std::uint8_t> bytes, bool spoil) {
  std::uint16_t crc = 0xFFFF;
  if (!fm) {
    for (int i = 0; i < 3; ++i) crc = crcOver(crc, 0xA1);
  }
  for (auto byte : bytes) crc = crcOver(crc, byte);
  if (spoil) crc ^= 0x0101;
  bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
  bytes.push_back(static_cast<std::uint8_t>(crc));
  return bytes;
}

void writeTrack(CellSink& sink, const std::vector<SectorRecord>& records, std::size_t gap3) {
  const bool fmTrack = !records.empty() && records.front().density == 0x40;
  writeRun(sink, fmTrack, fmTrack ? kFmGap : kMfmGap, fmTrack ? 40 : 80);
  for (const auto& record : records) {
    const bool fm = record.density == 0x40;
    std::vector<std::uint8_t> id = {0xFE, record.c, record.h, record.r, record.n};
    // The status picks the damage: 0xA0 spoils the ID's CRC, 0xB0 the data's, and 0xF0 leaves the
    // data field out.
    writeField(sink, fm, withCrc(fm, id, record.status == 0xA0));
    writeRun(sink, fm, fm ? kFmGap : kMfmGap, fm ? 11 : 22);
    if (record.status != 0xF0) {
      std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(record.deleted == 0x10 ? 0xF8 : 0xFB)};
      // An n of 2 gives 512 bytes, and anything from 7 up gives 16384. Record data that is shorter
      // is filled with zeros, and longer data is cut off.
      const std::size_t length = std::size_t{128} << std::min<int>(record.n, 7);
      for (std::size_t i = 0; i < length; ++i) data.push_back(i < record.data.size() ? record.data[i] : 0);
      writeField(sink, fm, withCrc(fm, data, record.status == 0xB0));
    } else {
      // Where the data field would be: gap.
      writeRun(sink, fm, fm ? kFmGap : kMfmGap, 16);
    }
    // Half as many FM bytes fill the same number of cells.
    writeRun(sink, fm, fm ? kFmGap : kMfmGap, fm ? gap3 / 2 : gap3);
  }
}

}  // namespace

// The track comes out exactly cellCount long when some gap fits. If even a gap of 8 is too long,
// that last attempt is kept whole, so use the returned cellCount and not the one asked for.
TrackCells encodeTrack(const std::vector<SectorRecord>& records, std::size_t cellCount) {
  // Try the usual gap 3 first, then shorter ones until the track fits.
  CellSink sink;
  for (std::size_t gap3 : {116, 84, 54, 32, 16, 8}) {
    sink = CellSink{};
    writeTrack(sink, records, gap3);
    if (sink.count() <= cellCount) break;
  }
  // The filler continues in the last record's density, and a remainder too short for a whole byte
  // becomes empty cells.
  const bool fm = !records.empty() && records.back().density == 0x40;
  while (sink.count() + (fm ? 32 : 16) <= cellCount) fm ? sink.fmByte(kFmGap) : sink.mfmByte(kMfmGap);
  while (sink.count() < cellCount) sink.cell(false);
  TrackCells track;
  track.cellCount = sink.count();
  track.packed = std::move(sink.packed());
  return track;
}

std::vector<TrackCells> encodeDisk(const DiskBuilder& disk, int cylinders, bool doubleStep, std::size_t cellCount) {
  std::vector<TrackCells> tracks;
  const std::vector<SectorRecord> none;
  for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
    for (int head = 0; head < 2; ++head) {
      // With double stepping, track index pairs land on even cylinders only: cylinder 2, head 1
      // takes index 3. Odd cylinders get -1 and, like tracks the disk lacks, are encoded as gap
      // alone.
      const int index = doubleStep ? (cylinder % 2 == 0 ? cylinder + head : -1) : cylinder * 2 + head;
      const auto found = index < 0 ? disk.tracks().end() : disk.tracks().find(index);
      TrackCells track = encodeTrack(found == disk.tracks().end() ? none : found->second, cellCount);
      track.cylinder = cylinder;
      track.head = head;
      tracks.push_back(std::move(track));
    }
  }
  return tracks;
}

// Cell i of the result is cell i + shift of the input, wrapping at the end, so a shift of 10 makes
// the old cell 10 the first.
TrackCells rotated(const TrackCells& track, std::size_t shift) {
  TrackCells turned = track;
  std::fill(turned.packed.begin(), turned.packed.end(), 0);
  for (std::size_t i = 0; i < track.cellCount; ++i) {
    if (track.cell((i + shift) % track.cellCount)) {
      turned.packed[i >> 3] = static_cast<std::uint8_t>(turned.packed[i >> 3] | (0x80 >> (i & 7)));
    }
  }
  return turned;
}

// Returns the first cell of the three A1s before the matching MFM ID. The search does not wrap, so
// an ID split across the track's end is not found.
std::size_t idSyncCell(const TrackCells& track, int r) {
  std::uint64_t recent = 0;
  auto dataByte = [&track](std::size_t at) {
    unsigned byte = 0;
    for (int bit = 0; bit < 8; ++bit) byte = (byte << 1) | track.cell(at + 2 * bit + 1);
    return byte;
  };
  // The furthest cell read below is i + 64, so stopping 100 short of the end keeps dataByte inside
  // the track.
  for (std::size_t i = 0; i + 100 < track.cellCount; ++i) {
    recent = (recent << 1) | track.cell(i);
    // The 48 newest cells are three A1s of 16 cells each, so the mark starts at i + 1, and R,
    // three bytes after it, 48 cells further on.
    if ((recent & 0xFFFFFFFFFFFFull) == 0x448944894489ull && dataByte(i + 1) == 0xFE &&
        dataByte(i + 1 + 48) == static_cast<unsigned>(r)) {
      return i + 1 - 48;
    }
  }
  throw std::runtime_error("no ID of R" + std::to_string(r));
}

}  // namespace fixture
