// Composes D88 images in memory for tests, fuzz seeds and the sample image.
// Every field the reader looks at can be set to a wrong value on purpose.
#ifndef VORINDAL_TESTING_D88_BUILDER_H
#define VORINDAL_TESTING_D88_BUILDER_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

struct SectorRecord {
  std::uint8_t c = 0, h = 0, r = 1, n = 1;
  Bytes data;
  // Written instead of the track's real record count, when set.
  std::optional<std::uint16_t> sectorCount;
  // Written instead of data.size(), when set; the stored bytes stay `data`.
  std::optional<std::uint16_t> dataSize;
  // Header bytes 6, 7 and 8: density, deleted-data mark, recorded status.
  std::uint8_t density = 0, deleted = 0, status = 0;
};

// A record with the given ID and data, its count and size fields as built.
SectorRecord sectorRecord(int c, int h, int r, int n, Bytes data);

class DiskBuilder {
 public:
  DiskBuilder& name(const std::string& name);
  DiskBuilder& mediaType(std::uint8_t media);
  // Written instead of the real length of the disk, when set.
  DiskBuilder& sizeField(std::uint32_t size);
  // Written instead of the track's real offset (or 0 for an empty track).
  DiskBuilder& trackEntry(int track, std::uint32_t entry);
  // Lays the first track straight after a table of this many entries (160,
  // as some D88 writers do, instead of 164): the bytes where the last
  // entries would be are then the first sector header.
  DiskBuilder& trackTableEntries(int entries);

  DiskBuilder& addSector(int track, SectorRecord record);
  // The records of a track in file order, to change or erase.
  std::vector<SectorRecord>& track(int track);
  // The record of `track` with sector number r; the test fails loudly
  // (std::out_of_range) if there is none.
  SectorRecord& sector(int track, int r);
  void removeSector(int track, int r);
  // Every track's records by track index, as build() lays them out; the
  // writers of other image formats read the same records.
  const std::map<int, std::vector<SectorRecord>>& tracks() const { return tracks_; }
  const std::string& diskName() const { return name_; }
  std::uint8_t media() const { return media_; }

  // Tracks are laid out in index order after the header; absent tracks get
  // entry 0.
  Bytes build() const;

 private:
  std::string name_;
  std::uint8_t media_ = 0;
  std::optional<std::uint32_t> sizeField_;
  std::map<int, std::uint32_t> entryOverrides_;
  int tableEntries_ = 164;
  std::map<int, std::vector<SectorRecord>> tracks_;
};

// Deterministic contents that differ between sectors, so a test can tell
// which sector a byte came from.
Bytes sectorPattern(int track, int r, std::size_t length);

constexpr int kToolSectorsPerTrack = 5;          // R 1 to 5
constexpr std::size_t kToolSectorLength = 1024;  // N = 3
constexpr int kBootSectors = 16;                 // track 0: R 1 to 16, N = 1
constexpr std::size_t kBootSectorLength = 256;
extern const char kBootSignature[17];

// A disk shaped as the tool's disks are: track 0 holds sixteen 256-byte
// sectors, the first of them the boot sector with the signature at byte 1;
// tracks 1 to trackCount-1 hold five 1,024-byte sectors with C = track / 2
// and H = track % 2. Data from sectorPattern.
DiskBuilder toolDisk(int trackCount = 80, bool withSignature = true);

// The same disk with only the tracks the cutter reads (0, 2, 23 to 26, 34,
// 35) and only the boot sector in track 0: small enough for fuzzing.
DiskBuilder compactToolDisk();

Bytes concat(const std::vector<Bytes>& parts);

// The lengths worth cutting disk.build() at, longest first and each once:
// the whole image, every 211th length below it, and one byte either side of
// the start of each record's header, of its data and of the next record, in
// every track the disk holds (tracks in index order after a 164-entry table,
// as build() lays them out).
std::vector<std::size_t> truncationLengths(const DiskBuilder& disk);

// Both throw std::runtime_error naming the path when the file cannot be
// written in full (checked once it is closed) or cannot be read.
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

}  // namespace fixture

#endif  // VORINDAL_TESTING_D88_BUILDER_H
