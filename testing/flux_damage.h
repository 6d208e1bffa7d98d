// Damage done to a track's MFM cells as a worn disk or a weak drive would
// read it, for the tests of merging several reads: data bits read wrong
// while the field's stored CRC stays the disk's. Found and re-clocked from
// the bits here, not with the decoder.
#ifndef VORINDAL_TESTING_FLUX_DAMAGE_H
#define VORINDAL_TESTING_FLUX_DAMAGE_H

#include <cstddef>
#include <cstdint>

#include "mfm_track_writer.h"

namespace fixture {

// The first cell of the first data byte of sector r's data field (after its
// mark), or cellCount when the track holds no such field.
std::size_t dataFieldCell(const TrackCells& track, int r);

// Flips bit `bit` (7: the first) of data byte `byte` of sector r's data
// field and sets the clock cells either side as MFM wants them. Throws
// std::runtime_error when the track holds no such field.
void flipDataBit(TrackCells& track, int r, std::size_t byte, int bit);

// flipDataBit on every track of `tracks` at (cylinder, head); throws when
// there is none.
void flipDataBit(std::vector<TrackCells>& tracks, int cylinder, int head, int r, std::size_t byte, int bit);

// Writes `value` over byte `byte` (0 C, 1 H, 2 R, 3 N) of sector r's ID
// field, clock cells as MFM wants them, leaving the stored CRC as it was:
// the ID as a drive misreads it, its CRC failing unless `value` is the byte
// already there. Throws std::runtime_error when the track holds no such ID.
void setIdByte(TrackCells& track, int r, std::size_t byte, std::uint8_t value);

}  // namespace fixture

#endif  // VORINDAL_TESTING_FLUX_DAMAGE_H
