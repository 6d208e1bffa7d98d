#include "cutting_plan.h"

#include <cstdio>
#include <cstring>

const MusicEntry musicTable[kMusicTableSize] = {
    {23, 2, 2048}, {23, 4, 2048}, {24, 1, 2048}, {24, 3, 2048}, {24, 5, 2048},
    {25, 2, 2048}, {25, 4, 2048}, {26, 1, 2048}, {0, 0, 0},
};

int planBlocks(PlannedBlock (&blocks)[kPlannedBlockCount]) {
  int count = 0;
  blocks[count++] = PlannedBlock{"INIT", 2, 1, 0, 1, kPlanSizeCode, 0, 512};
  blocks[count++] = PlannedBlock{"OPMDRV", 34, 17, 0, 3, kPlanSizeCode, 0, 4096};
  for (int i = 0; i < kMusicTableSize && musicTable[i].firstSector != 0 && count < kPlannedBlockCount; ++i) {
    const MusicEntry& entry = musicTable[i];
    PlannedBlock& block = blocks[count++];
    std::snprintf(block.name, sizeof block.name, "MUS%02d", i);
    block.track = entry.track;
    block.c = cylinderOfTrack(entry.track);
    block.h = headOfTrack(entry.track);
    block.r = entry.firstSector;
    block.n = kPlanSizeCode;
    block.skip = 0;
    block.length = entry.length;
  }
  return count;
}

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

BlockOutcome readBlock(D88Image& image, int track, int c, int h, int r, int n, std::uint8_t* buffer, int total) {
  const D88Image::SectorRun run = image.readSectorRun(track, c, h, r, n, buffer, total);
  // A run that delivers no whole step is not cut, whatever part of its first
  // sector arrived.
  if (run.whole <= 0) return BlockOutcome{BlockOutcome::Kind::kNotCut, 0, false};
  if (run.whole < total) {
    // The bytes the image holds of the sector that ended the run are kept;
    // what it did not deliver is unknown. delivered <= total: inside buffer.
    std::memset(buffer + run.delivered, 0, static_cast<std::size_t>(total - run.delivered));
    return BlockOutcome{BlockOutcome::Kind::kPartial, run.delivered, run.readErrorRecorded};
  }
  return BlockOutcome{BlockOutcome::Kind::kAllRead, total, run.readErrorRecorded};
}
