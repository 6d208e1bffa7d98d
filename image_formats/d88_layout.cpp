#include "d88_layout.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "d88_image.h"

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

// Which decoded track goes to each table entry.
struct Placement {
  const DecodedTrack* tracks[kTrackCount] = {};
};

// Places each track of `disk` at its table entry, the first at a place
// winning; a line in `notes` names each track left out.
Placement placeTracks(const DecodedDisk& disk, std::vector<std::string>& notes) {
  Placement placement;
  for (const DecodedTrack& track : disk.tracks) {
    const int index = d88TrackIndex(track);
    if (index < 0) {
      notes.push_back("the track at " + placeOf(track) + " has no place in a D88 track table; left out");
      continue;
    }
    if (placement.tracks[index] != nullptr) {
      notes.push_back("a second track at " + placeOf(track) + " is left out");
      continue;
    }
    placement.tracks[index] = &track;
  }
  return placement;
}

// The length of the layout into `total`, in 64 bits and checked against
// `maxSize` at every step, so that nothing is allocated for a disk that
// will not fit. False with `problem` when a track does not fit a D88 track
// or the whole exceeds the bound.
bool laidOutSize(const Placement& placement, std::size_t maxSize, std::uint64_t& total, std::string& problem) {
  const auto tooLong = [&problem, maxSize] {
    problem = "the disk laid out as D88 would take more than " + std::to_string(maxSize) + " bytes";
    return false;
  };
  total = kDiskHeaderSize;
  if (total > maxSize) return tooLong();
  for (const DecodedTrack* track : placement.tracks) {
    if (track == nullptr) continue;
    if (!fitsAD88Track(*track, problem)) return false;
    total += trackRecordsSize(*track);  // at most 65,535 sectors of 65,535 bytes: no wrap
    if (total > maxSize) return tooLong();
  }
  return true;
}

// Writes the disk header, the track table and every placed track's records
// into `out`, which holds the `total` bytes laidOutSize gave.
void writeLayout(const DecodedDisk& disk, const Placement& placement, std::uint64_t total, std::uint8_t* out) {
  std::memcpy(out, disk.name.data(), std::min<std::size_t>(disk.name.size(), kDiskNameSize));
  out[kMediaTypeOffset] = disk.mediaType;
  putLe32(out + kDiskSizeOffset, total);
  // Every position below is within `total`, which was summed from the same
  // records.
  std::size_t at = kDiskHeaderSize;
  for (int index = 0; index < kTrackCount; ++index) {
    const DecodedTrack* track = placement.tracks[index];
    if (track == nullptr || track->sectors.empty()) continue;
    putLe32(out + kTrackTableOffset + index * kTrackEntrySize, at);
    at += writeTrackRecords(*track, out + at);
  }
}

}  // namespace

bool layOutAsD88(const DecodedDisk& disk, std::size_t maxSize, std::vector<std::uint8_t>& bytes,
                 std::vector<std::string>& notes, std::string& problem) {
  bytes.clear();
  const Placement placement = placeTracks(disk, notes);
  std::uint64_t total = 0;
  if (!laidOutSize(placement, maxSize, total, problem)) return false;
  try {
    bytes.assign(static_cast<std::size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    problem = "not enough memory to lay the disk out as D88";
    return false;
  }
  writeLayout(disk, placement, total, bytes.data());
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
