#include "d88_layout.h"

#include <algorithm>
#include <cstring>
#include <new>


namespace {

constexpr std::size_t kMaxSectorsPerTrack = 0xFFFF;  // the 16-bit count field
constexpr std::size_t kMaxDataSize = 0xFFFF;         // the 16-bit data size field

void putLe16(std::uint8_t* at, std::size_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putLe32(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string placeOf(const DecodedTrack& track) {
  return "cylinder " + std::to_string(track.cylinder) + " head " + std::to_string(track.head);
}

}  // namespace

int d88TrackIndex(const DecodedTrack& track) { return trackIndexOf(track.cylinder, track.head); }

namespace {

// Places each track of `disk` at its table entry, the first at a place
// winning; a line in `notes` names each track left out.
void placeTracks(const DecodedDisk& disk, D88Placement& placement, std::vector<std::string>& notes) {
  for (int& at : placement.trackAt) at = -1;
  for (std::size_t i = 0; i < disk.tracks.size(); ++i) {
    const DecodedTrack& track = disk.tracks[i];
    const int index = d88TrackIndex(track);
    if (index < 0) {
      notes.push_back("the track at " + placeOf(track) + " has no place in a D88 track table; left out");
      continue;
    }
    if (placement.trackAt[index] >= 0) {
      notes.push_back("a second track at " + placeOf(track) + " is left out");
      continue;
    }
    placement.trackAt[index] = static_cast<int>(i);
  }
}

// Writes the disk header, the track table and every placed track's records
// into `out`, which holds the placement's size.
void writeLayout(const DecodedDisk& disk, const D88Placement& placement, std::uint8_t* out) {
  std::memcpy(out, disk.name.data(), std::min<std::size_t>(disk.name.size(), kDiskNameSize));
  out[kMediaTypeOffset] = disk.mediaType;
  putLe32(out + kDiskSizeOffset, placement.size);
  // Every position below is within the size, which was summed from the
  // same records.
  for (int index = 0; index < kTrackCount; ++index) {
    if (placement.entry[index] == 0) continue;
    putLe32(out + kTrackTableOffset + index * kTrackEntrySize, placement.entry[index]);
    writeTrackRecords(disk.tracks[static_cast<std::size_t>(placement.trackAt[index])], out + placement.entry[index]);
  }
}

}  // namespace

bool placeAsD88(const DecodedDisk& disk, std::size_t maxSize, D88Placement& placement, std::vector<std::string>& notes,
                std::string& problem) {
  placement = D88Placement{};
  placeTracks(disk, placement, notes);
  const auto tooLong = [&problem, maxSize] {
    problem = "the disk laid out as D88 would take more than " + std::to_string(maxSize) + " bytes";
    return false;
  };
  // In 64 bits and checked against maxSize at every step, so that nothing
  // is allocated for a disk that will not fit.
  std::uint64_t total = kDiskHeaderSize;
  if (total > maxSize) return tooLong();
  for (int index = 0; index < kTrackCount; ++index) {
    if (placement.trackAt[index] < 0) continue;
    const DecodedTrack& track = disk.tracks[static_cast<std::size_t>(placement.trackAt[index])];
    if (!fitsAD88Track(track, problem)) return false;
    if (track.sectors.empty()) continue;
    placement.entry[index] = static_cast<std::uint32_t>(total);
    total += trackRecordsSize(track);  // at most 65,535 sectors of 65,535 bytes: no wrap
    if (total > maxSize || total > UINT32_MAX) return tooLong();
  }
  placement.size = static_cast<std::uint32_t>(total);
  return true;
}

bool layOutAsD88(const DecodedDisk& disk, std::size_t maxSize, std::vector<std::uint8_t>& bytes,
                 std::vector<std::string>& notes, std::string& problem) {
  bytes.clear();
  D88Placement placement;
  if (!placeAsD88(disk, maxSize, placement, notes, problem)) return false;
  try {
    bytes.assign(placement.size, 0);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    problem = "not enough memory to lay the disk out as D88";
    return false;
  }
  writeLayout(disk, placement, bytes.data());
  return true;
}

std::uint64_t trackRecordsSize(const DecodedTrack& track) {
  std::uint64_t total = 0;
  for (const DecodedSector& sector : track.sectors) total += kSectorHeaderSize + sector.data.size();
  return total;
}

std::size_t writeTrackRecords(const DecodedTrack& track, std::uint8_t* out) {
  std::size_t at = 0;
  for (const DecodedSector& sector : track.sectors) {
    std::uint8_t* header = out + at;
    std::memset(header, 0, kSectorHeaderSize);
    header[kSectorCylinderOffset] = sector.c;
    header[kSectorHeadOffset] = sector.h;
    header[kSectorNumberOffset] = sector.r;
    header[kSectorSizeCodeOffset] = sector.n;
    putLe16(header + kSectorCountOffset, track.sectors.size());
    header[kSectorDensityOffset] = sector.density;
    header[kSectorDeletedOffset] = sector.deleted;
    header[kSectorStatusOffset] = sector.status;
    putLe16(header + kSectorDataSizeOffset, sector.data.size());
    if (!sector.data.empty()) std::memcpy(header + kSectorHeaderSize, sector.data.data(), sector.data.size());
    at += kSectorHeaderSize + sector.data.size();
  }
  return at;
}

bool fitsAD88Track(const DecodedTrack& track, std::string& problem) {
  if (track.sectors.size() > kMaxSectorsPerTrack) {
    problem = "the track at " + placeOf(track) + " holds more sectors than a D88 track can";
    return false;
  }
  for (const DecodedSector& sector : track.sectors) {
    if (sector.data.size() > kMaxDataSize) {
      problem = "a sector of the track at " + placeOf(track) + " holds more bytes than a D88 sector can";
      return false;
    }
  }
  return true;
}
