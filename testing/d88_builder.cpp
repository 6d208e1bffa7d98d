/*
 * Collects sector records and deliberate field overrides in a DiskBuilder, which build() turns
 * into D88 bytes. The layout is worked out from the real records first and the overrides for table
 * entries and disk size are written over it afterwards, so a false value there never moves the
 * data. Ready-made disks with predictable contents are composed through the same builder.
 * truncationLengths() repeats the layout arithmetic of build() on its own, so a change to one must
 * be made in the other.
 */
#include "d88_builder.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace fixture {

// Sixteen characters and the terminating NUL; only the sixteen are copied into a boot sector.
const char kBootSignature[17] = "Vorindal BootSys";

namespace {

// The layout as documented for D88 files, written out here rather than taken
// from the reader, so that a wrong constant in the reader shows up in tests.
constexpr std::size_t kHeaderBytes = 0x2B0;
constexpr std::size_t kNameBytes = 16;
constexpr std::size_t kMediaAt = 0x1B;
constexpr std::size_t kSizeAt = 0x1C;
constexpr std::size_t kTableAt = 0x20;
// The full table ends where the header does: 0x20 + 164 * 4 = 0x2B0.
constexpr int kTableEntries = 164;
constexpr std::size_t kRecordHeaderBytes = 16;
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kDensityAt = 6;
constexpr std::size_t kDeletedAt = 7;
constexpr std::size_t kStatusAt = 8;
constexpr std::size_t kDataSizeAt = 14;

void putLe16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

SectorRecord sectorRecord(int c, int h, int r, int n, Bytes data) {
  SectorRecord record;
  record.c = static_cast<std::uint8_t>(c);
  record.h = static_cast<std::uint8_t>(h);
  record.r = static_cast<std::uint8_t>(r);
  record.n = static_cast<std::uint8_t>(n);
  record.data = std::move(data);
  return record;
}

DiskBuilder& DiskBuilder::name(const std::string& name) {
  name_ = name;
  return *this;
}

DiskBuilder& DiskBuilder::mediaType(std::uint8_t media) {
  media_ = media;
  return *this;
}

DiskBuilder& DiskBuilder::sizeField(std::uint32_t size) {
  sizeField_ = size;
  return *this;
}

DiskBuilder& DiskBuilder::trackEntry(int track, std::uint32_t entry) {
  entryOverrides_[track] = entry;
  return *this;
}

DiskBuilder& DiskBuilder::trackTableEntries(int entries) {
  // More than 164 entries would push the table past the header, so the count is capped.
  tableEntries_ = std::clamp(entries, 0, kTableEntries);
  return *this;
}

DiskBuilder& DiskBuilder::addSector(int track, SectorRecord record) {
  tracks_[track].push_back(std::move(record));
  return *this;
}

// Creates an empty track when there is none, which build() then skips. sector() and removeSector()
// use at() instead and throw std::out_of_range for an absent track.
std::vector<SectorRecord>& DiskBuilder::track(int track) { return tracks_[track]; }

SectorRecord& DiskBuilder::sector(int track, int r) {
  for (auto& record : tracks_.at(track)) {
    if (record.r == r) return record;
  }
  throw std::out_of_range("no such sector in fixture");
}

// Erases every record with this r, not just the first one that sector() would return; no match
// leaves the track as it is.
void DiskBuilder::removeSector(int track, int r) {
  auto& records = tracks_.at(track);
  records.erase(
      std::remove_if(records.begin(), records.end(), [r](const SectorRecord& record) { return record.r == r; }),
      records.end());
}

// Tracks are appended to a growing buffer that starts as header and table alone. With 160 entries
// it starts at 0x20 + 640 = 672 bytes, so the first track lies 16 bytes before 0x2B0.
Bytes DiskBuilder::build() const {
  // A shorter table leaves the tracks to fill the rest of the header.
  Bytes image(kTableAt + static_cast<std::size_t>(tableEntries_) * 4, 0);
  for (const auto& [index, records] : tracks_) {
    if (records.empty() || index < 0 || index >= tableEntries_) continue;
    // The current length is the track's offset, so this must come before its first record is
    // appended.
    putLe32(image, kTableAt + index * 4, static_cast<std::uint32_t>(image.size()));
    for (const auto& record : records) {
      Bytes header(kRecordHeaderBytes, 0);
      header[0] = record.c;
      header[1] = record.h;
      header[2] = record.r;
      header[3] = record.n;
      // An override changes only the number in the header; the records that follow are still all
      // written. The same holds for dataSize below and the stored bytes.
      putLe16(header, kCountAt, record.sectorCount.value_or(static_cast<std::uint16_t>(records.size())));
      header[kDensityAt] = record.density;
      header[kDeletedAt] = record.deleted;
      header[kStatusAt] = record.status;
      putLe16(header, kDataSizeAt, record.dataSize.value_or(static_cast<std::uint16_t>(record.data.size())));
      image.insert(image.end(), header.begin(), header.end());
      image.insert(image.end(), record.data.begin(), record.data.end());
    }
  }
  // Whatever the table, a disk's header is all there; then the name and
  // media, which a shorter table does not overlap.
  if (image.size() < kHeaderBytes) image.resize(kHeaderBytes, 0);
  // A longer name is cut at 16 bytes with no NUL of its own; a shorter one is followed by the
  // zeros already there.
  std::copy_n(name_.begin(), std::min<std::size_t>(name_.size(), kNameBytes), image.begin());
  image[kMediaAt] = media_;
  // The resize above guarantees 0x2B0 bytes, so each of the 164 entries can be written even on a
  // disk without tracks.
  for (const auto& [index, entry] : entryOverrides_) {
    if (index >= 0 && index < kTableEntries) putLe32(image, kTableAt + index * 4, entry);
  }
  // Comes last because the image has its final length only now.
  putLe32(image, kSizeAt, sizeField_.value_or(static_cast<std::uint32_t>(image.size())));
  return image;
}

Bytes sectorPattern(int track, int r, std::size_t length) {
  Bytes data(length);
  for (std::size_t i = 0; i < length; ++i) {
    // i * 7 repeats in its low byte every 256 bytes, so i >> 8 is added to set the 256-byte blocks
    // apart: for track 1, r 1, byte 0 is 149 and byte 256 is 150.
    data[i] = static_cast<std::uint8_t>(track * 131 + r * 17 + i * 7 + (i >> 8) + 1);
  }
  return data;
}

DiskBuilder toolDisk(int trackCount, bool withSignature) {
  DiskBuilder disk;
  disk.name("VORINDAL TEN");
  for (int r = 1; r <= kBootSectors; ++r) {
    SectorRecord record = sectorRecord(0, 0, r, 1, sectorPattern(0, r, kBootSectorLength));
    if (r == 1 && withSignature) std::copy_n(kBootSignature, 16, record.data.begin() + 1);
    disk.addSector(0, record);
  }
  for (int track = 1; track < trackCount; ++track) {
    for (int r = 1; r <= kToolSectorsPerTrack; ++r) {
      disk.addSector(track, sectorRecord(track / 2, track % 2, r, 3, sectorPattern(track, r, kToolSectorLength)));
    }
  }
  return disk;
}

DiskBuilder compactToolDisk() {
  // 36 tracks reach index 35, the highest one copied below; with fewer, track() would quietly hand
  // over an empty list.
  DiskBuilder full = toolDisk(36);
  DiskBuilder disk;
  disk.name("VORINDAL TEN");
  disk.addSector(0, full.sector(0, 1));
  for (int track : {2, 23, 24, 25, 26, 34, 35}) disk.track(track) = full.track(track);
  return disk;
}

std::vector<std::size_t> truncationLengths(const DiskBuilder& disk) {
  const std::size_t whole = disk.build().size();
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= whole; length += 211) lengths.push_back(length);
  std::size_t at = 0x2B0;
  for (const auto& [track, records] : disk.tracks()) {
    for (const auto& record : records) {
      // The edges are the header start, the data start and the record end. The first is at 0x2B0,
      // so edge - 1 cannot wrap below zero.
      for (std::size_t edge : {at, at + 16, at + 16 + record.data.size()}) {
        for (std::size_t near : {edge - 1, edge, edge + 1}) {
          if (near <= whole) lengths.push_back(near);
        }
      }
      at += 16 + record.data.size();
    }
  }
  lengths.push_back(whole);
  std::sort(lengths.begin(), lengths.end(), std::greater<>());
  // std::unique drops only neighbouring duplicates, so the sort has to come first. Duplicates are
  // certain here, as one record's end is the next one's start.
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  return lengths;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A small file sits in the stream's buffer until close writes it, so only
  // a close that succeeded says the bytes are on disk.
  out.close();
  // A failed open, write or close leaves the stream in a failed state, so this one check covers
  // all three.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The braces on the second iterator keep this from being parsed as a function declaration.
  Bytes bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

}  // namespace fixture
