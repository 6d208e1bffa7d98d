#include "cutting_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const PlannedBlock kCuttingPlan[kPlannedBlockCount] = {
    {"INIT", 2, 1, 0, 1, 512},     {"OPMDRV", 34, 17, 0, 3, 4096}, {"MUS00", 23, 11, 1, 2, 2048},
    {"MUS01", 23, 11, 1, 4, 2048}, {"MUS02", 24, 12, 0, 1, 2048},  {"MUS03", 24, 12, 0, 3, 2048},
    {"MUS04", 24, 12, 0, 5, 2048}, {"MUS05", 25, 12, 1, 2, 2048},  {"MUS06", 25, 12, 1, 4, 2048},
    {"MUS07", 26, 13, 0, 1, 2048},
};

bool bootSectorCarriesSignature(D88Image& image, std::uint8_t* boot) {
  const int got = image.readSector(kBootTrack, kBootC, kBootH, kBootR, kBootN, boot, kBootSectorLength);
  return got >= kBootSignatureOffset + kBootSignatureLength &&
         std::memcmp(boot + kBootSignatureOffset, kBootSignature, kBootSignatureLength) == 0;
}

int selectToolDisk(D88Image& image, std::uint8_t* boot) {
  image.setSectorRange(kPlanFirstSector, kPlanLastSector);
  for (int disk = 0; disk < image.diskCount(); ++disk) {
    if (image.selectDisk(disk) && bootSectorCarriesSignature(image, boot)) return disk;
  }
  image.selectDisk(0);
  return -1;
}

DiskChoice toolDiskChoice(D88Image& image) {
  std::uint8_t boot[kBootSectorLength];
  const int disk = selectToolDisk(image, boot);
  return DiskChoice{disk < 0 ? 0 : disk, disk >= 0};
}

std::vector<int> tracksThePlanReads() {
  std::vector<int> tracks;
  for (const PlannedBlock& b : kCuttingPlan) {
    for (const D88Image::RunPlace& place :
         D88Image::runPlaces(kPlanFirstSector, kPlanLastSector, b.track, b.c, b.h, b.r, kPlanSizeCode, b.length)) {
      if (std::find(tracks.begin(), tracks.end(), place.track) == tracks.end()) tracks.push_back(place.track);
    }
  }
  return tracks;
}

std::vector<int> tracksTheCutReads() {
  std::vector<int> tracks{kBootTrack};
  for (int track : tracksThePlanReads()) {
    if (track != kBootTrack) tracks.push_back(track);
  }
  return tracks;
}

BlockOutcome readBlock(D88Image& image, int track, int c, int h, int r, int n, std::uint8_t* buffer, int total,
                       std::vector<SectorRead>* sectors) {
  SectorRun run{};
  image.readSectors(track, c, h, r, n, buffer, total, &run, sectors);
  // A run that delivers no whole step is not cut, whatever part of its first
  // sector arrived.
  if (run.whole <= 0) return BlockOutcome{BlockOutcome::Kind::kNotCut, 0, false};
  if (run.whole < total) {
    // The bytes the image holds of the sector that ended the run are kept;
    // what it did not deliver is unknown (nor are the bytes of sectors looked
    // up after it kept). delivered <= total: inside buffer.
    std::memset(buffer + run.delivered, 0, static_cast<std::size_t>(total - run.delivered));
    return BlockOutcome{BlockOutcome::Kind::kPartial, run.delivered, run.readErrorRecorded};
  }
  return BlockOutcome{BlockOutcome::Kind::kAllRead, total, run.readErrorRecorded};
}
