#include "track_placement.h"

#include <algorithm>

#include "d88_image.h"
#include "d88_layout.h"

namespace {

constexpr char kDoubleStepSuffix[] = ", double step";

}  // namespace

bool undoDoubleStep(std::vector<DecodedTrack>& tracks) {
  bool seen = false;
  for (const auto& track : tracks) {
    if (track.cylinder < 2 || track.cylinder % 2 != 0) continue;
    const auto sound = std::find_if(track.sectors.begin(), track.sectors.end(),
                                    [](const DecodedSector& s) { return s.status != kStatusIdCrcError; });
    if (sound == track.sectors.end()) continue;
    if (sound->c != track.cylinder / 2) return false;
    seen = true;
  }
  if (!seen) return false;
  tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [](const DecodedTrack& t) { return t.cylinder % 2 != 0; }),
               tracks.end());
  for (auto& track : tracks) {
    if (track.physicalCylinder < 0) track.physicalCylinder = track.cylinder;
    track.cylinder /= 2;
  }
  return true;
}

std::uint8_t mediaTypeOf(unsigned fastestKbps, int cylinders) {
  if (fastestKbps > kMaxDoubleDensityKbps) return kMedia2HD;
  return cylinders > kMaxCylinders2D ? kMedia2DD : kMedia2D;
}

bool placeDecodedTracks(DecodedDisk& disk) {
  auto& tracks = disk.tracks;
  // A track with nothing in it and nothing to say is no track.
  tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                              [](const DecodedTrack& t) { return t.sectors.empty() && t.notes.empty(); }),
               tracks.end());
  const bool stepped = undoDoubleStep(tracks);
  for (auto& track : tracks) {
    if (track.physicalCylinder < 0) track.physicalCylinder = track.cylinder;
  }
  disk.doubleStep = stepped;
  if (stepped) disk.format += kDoubleStepSuffix;
  std::stable_sort(tracks.begin(), tracks.end(), [](const DecodedTrack& a, const DecodedTrack& b) {
    return a.cylinder != b.cylinder ? a.cylinder < b.cylinder : a.head < b.head;
  });
  unsigned fastest = 0;
  int cylinders = 0;
  for (const auto& track : tracks) {
    // A track D88 cannot place is kept, but decides nothing of the media a
    // D88 of the disk names.
    if (track.sectors.empty() || d88TrackIndex(track) < 0) continue;
    fastest = std::max(fastest, track.dataRateKbps);
    cylinders = std::max(cylinders, track.cylinder + 1);
  }
  disk.mediaType = mediaTypeOf(fastest, cylinders);
  return stepped;
}
