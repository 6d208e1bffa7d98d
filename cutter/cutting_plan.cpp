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

namespace {

// The sector after (track; c, h, r) in a run: the next number up to the
// plan's last, then the next head, or the next cylinder's head 0, from the
// plan's first number; the track index moves with them. The sector just
// read had ID bytes of 0 to 255 and a track below kTrackCount, so none of
// this can overflow.
void advanceSector(int& track, int& c, int& h, int& r) {
  if (r != kPlanLastSector) {
    ++r;
    return;
  }
  ++track;
  if (h == 0) {
    h = 1;
  } else {
    h = 0;
    ++c;
  }
  r = kPlanFirstSector;
}

SectorRead readOneSector(D88Image& image, int track, int c, int h, int r, int n, std::uint8_t* into, int step) {
  SectorRead sector{track, c, h, r, n, step, false, 0, 0, 0};
  D88Image::SectorInfo record{};
  if (!image.findSector(track, c, h, r, n, record)) return sector;
  sector.found = true;
  sector.status = record.status;
  sector.dataSize = record.dataSize;
  sector.got = image.readSector(track, c, h, r, n, into, step);
  return sector;
}

}  // namespace

int stepLength(int n, int remaining) {
  if (n < 0 || remaining <= 0) return 0;
  const std::uint32_t nominal = D88Image::nominalLength(n);
  return nominal < static_cast<std::uint32_t>(remaining) ? static_cast<int>(nominal) : remaining;
}

SectorRun readSectorRun(D88Image& image, int track, int c, int h, int r, int n, std::uint8_t* buffer, int total,
                        std::vector<SectorRead>* sectors) {
  SectorRun run{0, 0, false};
  if (total <= 0 || n < 0) return run;
  bool ended = false;
  for (int done = 0; done < total && (!ended || sectors != nullptr);) {
    // Only the last step can be shorter than a sector.
    const int step = stepLength(n, total - done);
    // done + step <= total: inside buffer.
    const SectorRead sector = readOneSector(image, track, c, h, r, n, buffer + done, step);
    if (sectors != nullptr) sectors->push_back(sector);
    if (!ended) {
      if (sector.got > 0 && statusReportsReadError(sector.status)) run.readErrorRecorded = true;
      run.delivered = run.whole + sector.got;  // got <= step <= total - whole: no overflow
      ended = sector.got < step;
      if (!ended) run.whole += step;
    }
    advanceSector(track, c, h, r);
    done += step;
  }
  return run;
}

std::vector<int> tracksThePlanReads() {
  std::vector<int> tracks;
  for (const PlannedBlock& b : kCuttingPlan) {
    int track = b.track, c = b.c, h = b.h, r = b.r;
    for (int done = 0; done < b.length; done += stepLength(kPlanSizeCode, b.length - done)) {
      if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) tracks.push_back(track);
      advanceSector(track, c, h, r);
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
  const SectorRun run = readSectorRun(image, track, c, h, r, n, buffer, total, sectors);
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
