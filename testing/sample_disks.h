// The disks every image format's writer and reader are tried on.
#ifndef VORINDAL_TESTING_SAMPLE_DISKS_H
#define VORINDAL_TESTING_SAMPLE_DISKS_H

#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"

namespace fixture {

// The sample disk (toolDisk()), the damaged one (OPMDRV's first sector
// relabelled R 3 -> 9, as in the README) and the marked one (a data CRC
// error recorded on 17/0/4), by name.
std::vector<std::pair<std::string, DiskBuilder>> sampleDisks();

// A small disk with everything a sector-level format can record: FM and
// MFM tracks, IDs that differ from their track, deleted marks, data CRC
// errors (also on a deleted sector), a sector without data, a missing
// sector, an empty track, sizes from 128 to 2,048 bytes, a sector of runs; `idCrcErrors`
// adds a sector with a bad ID CRC, for the formats that keep one.
DiskBuilder recordsDisk(bool idCrcErrors);

// The one geometry a raw 2D image holds: 40 x 2 x 16 sectors of 256 bytes,
// R 1 to 16, data from sectorPattern.
DiskBuilder twoDDisk();

}  // namespace fixture

#endif  // VORINDAL_TESTING_SAMPLE_DISKS_H
