#include "bitstream_disk.h"

#include <algorithm>

#include "d88_image.h"
#include "d88_layout.h"
#include "mfm_decoder.h"
#include "track_placement.h"

bool headerPresent(std::size_t size, std::size_t headerSize, std::string& problem) {
  if (size >= headerSize) return true;
  problem = "the header is cut short (" + std::to_string(size) + " of " + std::to_string(headerSize) + " bytes)";
  return false;
}

bool geometryInRange(unsigned cylinders, unsigned sides, std::string& problem) {
  if (cylinders > kMaxPhysicalCylinders) {
    problem = "the header says " + std::to_string(cylinders) + " cylinders, more than " +
              std::to_string(kMaxPhysicalCylinders);
    return false;
  }
  if (sides < 1 || sides > kMaxSides) {
    problem = "the header says " + std::to_string(sides) + " sides";
    return false;
  }
  return true;
}

std::size_t zeroPaddingFrom(const std::uint8_t* bytes, std::size_t size) {
  std::size_t from = size;
  while (from > 0 && bytes[from - 1] == 0) --from;
  return size - from >= kMinZeroPadding ? from : size;
}

bool runsIntoZeros(std::size_t from, std::size_t length, std::size_t zerosFrom, const std::string& what,
                   std::string& problem) {
  if (from >= zerosFrom || length <= zerosFrom - from) return false;
  problem = what + " run into the zeros that fill the file from byte " + std::to_string(zerosFrom);
  return true;
}

DecodedTrack decodeTrack(int cylinder, int head, const std::uint8_t* cells, std::size_t cellCount) {
  DecodedTrack track;
  track.cylinder = cylinder;
  track.head = head;
  track.sectors = decodeTrackCells(cells, cellCount);
  if (!track.sectors.empty()) noteTally(track);
  return track;
}

bool placeBitstreamTracks(DecodedDisk& disk, unsigned bitRateKbps, std::string& problem, bool* doubleStep) {
  // Cells that held no sector are no track, but for a note saying so (flux
  // read there) where the track has a place; the container's one rate is
  // every track's.
  auto& tracks = disk.tracks;
  disk.trackSides = static_cast<unsigned>(tracks.size());
  tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                              [](const DecodedTrack& t) {
                                return t.sectors.empty() && (t.notes.empty() || d88TrackIndex(t) < 0);
                              }),
               tracks.end());
  for (auto& track : tracks) track.dataRateKbps = bitRateKbps;
  const bool stepped = placeDecodedTracks(disk);
  if (doubleStep != nullptr) *doubleStep = stepped;
  // Sums of sizes each bounded by the file: no wrap in 64 bits.
  std::uint64_t laidOut = kDiskHeaderSize;
  for (const auto& track : disk.tracks) laidOut += trackRecordsSize(track);
  if (laidOut > kMaxSpoolSize) {
    problem =
        "the decoded disk would take " + std::to_string(laidOut) + " bytes, more than " + std::to_string(kMaxSpoolSize);
    return false;
  }
  return true;
}

bool endAtDamage(DecodedDisk& disk, unsigned bitRateKbps, const std::string& damage, std::string& problem,
                 bool* doubleStep) {
  const std::size_t kept = disk.tracks.size();
  if (!placeBitstreamTracks(disk, bitRateKbps, problem, doubleStep)) {
    problem = damage + "; and " + problem;
    return false;
  }
  problem = damage + (kept == 0 ? "" : ", so the tracks from there on are left out");
  return false;
}

std::string describeGeometry(unsigned bitRateKbps, unsigned rpm, unsigned cylinders, unsigned sides) {
  std::string text = std::to_string(bitRateKbps) + " kbit/s, ";
  if (rpm != 0) text += std::to_string(rpm) + " rpm, ";
  text += std::to_string(cylinders) + (cylinders == 1 ? " cylinder, " : " cylinders, ");
  text += std::to_string(sides) + (sides == 1 ? " side" : " sides");
  return text;
}
