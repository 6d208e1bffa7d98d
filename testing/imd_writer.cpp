/*
 * Writes a builder's disk as an IMD file: a text header, then one block per track that has
 * records. Each track is gone over twice, first to reject what the format cannot hold and to learn
 * which optional maps it needs, then to write its header, maps and sector data. Status and data
 * size are checked only as each sector is written; a throw there discards the output, which is
 * local until returned.
 */
#include <algorithm>
#include <stdexcept>

#include "image_writers.h"

namespace fixture {

namespace {

constexpr std::uint8_t kSizeTable = 0xFF;

std::string where(int index, const SectorRecord& record) {
  return "track " + std::to_string(index) + " sector " + std::to_string(record.r);
}

bool allEqual(const Bytes& data) {
  // front() is not reached for empty data, as the predicate then never runs.
  return std::all_of(data.begin(), data.end(), [&](std::uint8_t byte) { return byte == data.front(); });
}

}  // namespace

bool recordDeleted(const SectorRecord& record) { return record.deleted == 0x10 || record.status == 0x10; }

Bytes writeImd(const DiskBuilder& disk, const std::string& comment) {
  const std::string header = "IMD 1.18: 01/01/2026 00:00:00\r\n" + comment;
  Bytes out(header.begin(), header.end());
  out.push_back(0x1A);
  for (const auto& [index, records] : disk.tracks()) {
    if (records.empty()) continue;
    const std::uint8_t cylinder = static_cast<std::uint8_t>(index / 2), head = static_cast<std::uint8_t>(index % 2);
    // The first record sets the track's density, and the loop below rejects any record that
    // disagrees.
    const bool fm = records.front().density == 0x40;
    const bool highRate = disk.media() == 0x20;
    bool cylinderMap = false, headMap = false, mixedSizes = false;
    for (const auto& record : records) {
      if ((record.density == 0x40) != fm)
        throw std::invalid_argument(where(index, record) + ": IMD holds one density per track");
      cylinderMap |= record.c != cylinder;
      headMap |= record.h != head;
      mixedSizes |= record.n != records.front().n;
      if (record.n > 6) throw std::invalid_argument(where(index, record) + ": IMD holds N 0 to 6");
    }
    // The sector count is stored in a single byte.
    if (records.size() > 255) throw std::invalid_argument("track " + std::to_string(index) + ": more than 255 sectors");
    // MFM on a disk that is not high rate gives 3 + 2 = 5; FM at the high rate gives 0.
    out.push_back(static_cast<std::uint8_t>((fm ? 0 : 3) + (highRate ? 0 : 2)));
    out.push_back(cylinder);
    // The flags share the head's byte: head 1 with both maps is 0xC1.
    out.push_back(static_cast<std::uint8_t>(head | (cylinderMap ? 0x80 : 0) | (headMap ? 0x40 : 0)));
    out.push_back(static_cast<std::uint8_t>(records.size()));
    out.push_back(mixedSizes ? kSizeTable : records.front().n);
    // The order is fixed: sector numbers, then the cylinder map, head map and size table where
    // present, then the data.
    for (const auto& record : records) out.push_back(record.r);
    if (cylinderMap) {
      for (const auto& record : records) out.push_back(record.c);
    }
    if (headMap) {
      for (const auto& record : records) out.push_back(record.h);
    }
    if (mixedSizes) {
      for (const auto& record : records) {
        // N 6 gives 8192, stored low byte first as 00 20.
        const unsigned size = 128u << record.n;
        out.push_back(static_cast<std::uint8_t>(size));
        out.push_back(static_cast<std::uint8_t>(size >> 8));
      }
    }
    for (const auto& record : records) {
      const bool deleted = recordDeleted(record);
      // Status 0x10 is already counted in `deleted`, so it is cleared here and not refused as an
      // unknown status below.
      const std::uint8_t status = record.status == 0x10 ? 0x00 : record.status;
      if (status == 0xF0) {
        if (deleted) throw std::invalid_argument(where(index, record) + ": a sector without data has no deleted mark");
        out.push_back(0);
        continue;
      }
      if (status != 0x00 && status != 0xB0) {
        throw std::invalid_argument(where(index, record) + ": IMD cannot record status " + std::to_string(status));
      }
      // The record itself stores no length, so a reader has only N to tell where the next one
      // starts.
      if (record.data.size() != (std::size_t{128} << record.n)) {
        throw std::invalid_argument(where(index, record) + ": IMD holds exactly 128 << N bytes");
      }
      const bool compressed = allEqual(record.data);
      // Types run from 1 to 8: plain data is 1, and a deleted, compressed sector with a data CRC
      // error is 1 + 1 + 2 + 4 = 8.
      out.push_back(static_cast<std::uint8_t>(1 + (compressed ? 1 : 0) + (deleted ? 2 : 0) + (status == 0xB0 ? 4 : 0)));
      if (compressed) {
        out.push_back(record.data.front());
      } else {
        out.insert(out.end(), record.data.begin(), record.data.end());
      }
    }
  }
  return out;
}

}  // namespace fixture
