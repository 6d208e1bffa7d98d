#include "flux_damage.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace fixture {

namespace {

constexpr std::uint64_t kThreeSyncs = 0x448944894489ull;  // A1 A1 A1, clock missing
constexpr std::size_t kCellsPerByte = 16;

// `at` is the byte's first clock cell, so the data bits are at + 1, at + 3, up to at + 15; cells
// past the end read as 0.
unsigned dataByteAt(const TrackCells& track, std::size_t at) {
  unsigned byte = 0;
  for (int bit = 0; bit < 8; ++bit)
    byte = (byte << 1) | (at + 2 * bit + 1 < track.cellCount ? track.cell(at + 2 * bit + 1) : 0);
  return byte;
}

void setCell(TrackCells& track, std::size_t i, bool value) {
  const auto mask = static_cast<std::uint8_t>(0x80u >> (i & 7));
  track.packed[i >> 3] = static_cast<std::uint8_t>(value ? track.packed[i >> 3] | mask : track.packed[i >> 3] & ~mask);
}

}  // namespace

std::size_t dataFieldCell(const TrackCells& track, int r) {
  std::uint64_t recent = 0;
  bool inSector = false;
  // The margin of six bytes keeps the mark and the ID bytes read below inside the track.
  for (std::size_t i = 0; i + 6 * kCellsPerByte < track.cellCount; ++i) {
    recent = (recent << 1) | track.cell(i);
    if ((recent & 0xFFFFFFFFFFFFull) != kThreeSyncs) continue;
    const unsigned mark = dataByteAt(track, i + 1);
    if (mark == 0xFE) {
      // R is the third byte after the mark, behind C and H. Each ID mark overwrites inSector, so a
      // data mark belongs to the latest ID before it.
      inSector = dataByteAt(track, i + 1 + 3 * kCellsPerByte) == static_cast<unsigned>(r);
    } else if ((mark == 0xFB || mark == 0xF8) && inSector) {
      return i + 1 + kCellsPerByte;
    }
  }
  return track.cellCount;
}

void flipDataBit(TrackCells& track, int r, std::size_t byte, int bit) {
  const std::size_t first = dataFieldCell(track, r);
  if (first >= track.cellCount) throw std::runtime_error("no data field of sector " + std::to_string(r));
  // Each data bit is a clock cell then a data cell.
  const std::size_t data = first + byte * kCellsPerByte + static_cast<std::size_t>(7 - bit) * 2 + 1;
  if (data + 2 >= track.cellCount) throw std::runtime_error("the field passes the end of the track");
  // The data cell changes first, because both clock cells are worked out from its new value.
  setCell(track, data, !track.cell(data));
  // A clock cell is 1 only between two 0 data cells.
  setCell(track, data - 1, !track.cell(data - 2) && !track.cell(data));
  setCell(track, data + 1, !track.cell(data) && !track.cell(data + 2));
}

void readAsBadFlux(TrackCells& track, int r, std::size_t fromByte, std::size_t bytes, std::uint32_t seed) {
  const std::size_t first = dataFieldCell(track, r);
  if (first >= track.cellCount) throw std::runtime_error("no data field of sector " + std::to_string(r));
  const std::size_t from = first + fromByte * kCellsPerByte;
  const std::size_t to = from + bytes * kCellsPerByte;
  if (to > track.cellCount) throw std::runtime_error("the burst passes the end of the track");
  std::uint32_t state = seed;
  for (std::size_t i = from; i < to; ++i) {
    state = state * 1664525u + 1013904223u;
    setCell(track, i, (state >> 31) != 0);
  }
}

void setIdByte(TrackCells& track, int r, std::size_t byte, std::uint8_t value) {
  // After the three syncs and the FE mark.
  const std::size_t first = idSyncCell(track, r) + 4 * kCellsPerByte + byte * kCellsPerByte;
  if (byte > 3 || first + kCellsPerByte + 1 >= track.cellCount) throw std::runtime_error("no such ID byte");
  for (int bit = 0; bit < 8; ++bit) setCell(track, first + 2 * static_cast<std::size_t>(bit) + 1, (value >> (7 - bit)) & 1);
  for (std::size_t clock = first; clock <= first + kCellsPerByte; clock += 2)
    setCell(track, clock, !track.cell(clock - 1) && !track.cell(clock + 1));
}

void flipDataBit(std::vector<TrackCells>& tracks, int cylinder, int head, int r, std::size_t byte, int bit) {
  for (TrackCells& track : tracks) {
    if (track.cylinder == cylinder && track.head == head) return flipDataBit(track, r, byte, bit);
  }
  throw std::runtime_error("no track at cylinder " + std::to_string(cylinder));
}

}  // namespace fixture
