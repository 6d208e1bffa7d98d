/*
 * Writes a disk as bare sector data with no header, ordered by track and then by R: 80 x 16 x 256
 * = 327,680 bytes. A disk with anything this layout cannot express is refused with
 * std::invalid_argument.
 */
#include <stdexcept>

#include "image_writers.h"

namespace fixture {

Bytes writeRaw2d(const DiskBuilder& disk) {
  constexpr int kTracks = 80, kSectors = 16;
  constexpr std::size_t kSectorBytes = 256;
  Bytes out;
  // The main loop visits only tracks 0 to 79, so a track outside that range would otherwise be
  // dropped unnoticed.
  for (const auto& [index, records] : disk.tracks()) {
    if (index < 0 || index >= kTracks) throw std::invalid_argument("raw 2D holds tracks 0 to 79");
  }
  for (int index = 0; index < kTracks; ++index) {
    const auto found = disk.tracks().find(index);
    const std::string where = "track " + std::to_string(index);
    if (found == disk.tracks().end() || found->second.size() != kSectors) {
      throw std::invalid_argument(where + ": raw 2D holds 16 sectors on every track");
    }
    for (int r = 1; r <= kSectors; ++r) {
      const SectorRecord& record = found->second[static_cast<std::size_t>(r - 1)];
      // Track 5 must carry C 2 and H 1; N 1 means 128 << 1 = 256 bytes.
      if (record.r != r || record.n != 1 || record.c != index / 2 || record.h != index % 2 ||
          record.data.size() != kSectorBytes || record.status != 0 || recordDeleted(record) || record.density != 0) {
        throw std::invalid_argument(where + " sector " + std::to_string(r) + ": not a plain 256-byte sector in place");
      }
      out.insert(out.end(), record.data.begin(), record.data.end());
    }
  }
  return out;
}

}  // namespace fixture
