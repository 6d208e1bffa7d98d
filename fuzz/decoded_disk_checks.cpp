#include "decoded_disk_checks.h"

#include <cstddef>
#include <cstdlib>
#include <set>
#include <utility>

#include "d88_image.h"
#include "d88_layout.h"
#include "track_placement.h"

namespace fuzzing {

namespace {

// Large enough for any sector a format can state (a 16-bit length).
constexpr std::size_t kMaxSectorData = 65536;

bool knownStatus(std::uint8_t status) {
  return status == kStatusNormal || status == kStatusIdCrcError || status == kStatusDataCrcError ||
         status == kStatusNoAddressMark || status == kStatusNoDataMark;
}

void checkPlaced(const DecodedDisk& disk) {
  std::set<std::pair<int, int>> places;
  std::size_t bytes = 0;
  const DecodedTrack* previous = nullptr;
  for (const DecodedTrack& track : disk.tracks) {
    // Placed as the door places every decoded disk: in order of cylinder
    // and head, those D88 has no place for kept too.
    if (previous != nullptr && (previous->cylinder > track.cylinder ||
                                (previous->cylinder == track.cylinder && previous->head > track.head))) {
      std::abort();
    }
    previous = &track;
    // A track with no sector takes no place (IMD pads with such tracks).
    if (!track.sectors.empty() && !places.insert({track.cylinder, track.head}).second) std::abort();
    for (const DecodedSector& sector : track.sectors) {
      if (!knownStatus(sector.status)) std::abort();
      if (sector.deleted != 0x00 && sector.deleted != kStatusDeleted) std::abort();
      if (sector.density != kDensityDouble && sector.density != kDensitySingle && sector.density != kDensityHigh) {
        std::abort();
      }
      if (sector.data.size() > kMaxSectorData) std::abort();
      bytes += sector.data.size();
    }
  }
  if (bytes > kMaxSpoolSize) std::abort();
}

}  // namespace

void checkDecodedDisk(bool decoded, const std::string& problem, DecodedDisk& disk) {
  if (!decoded && problem.empty()) std::abort();
  for (const char c : problem) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) std::abort();
  }
  // Whatever cylinder or head a byte names, placing the tracks (a double
  // step undone, a track past the table left out) must give a disk the
  // table can hold.
  placeDecodedTracks(disk);
  checkPlaced(disk);
}

}  // namespace fuzzing
