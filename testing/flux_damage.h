// Damage done to a track's MFM cells as a worn disk or a weak drive would
// read it, for the tests of merging several reads and the sample
// generator's damaged reads: data bits read wrong while the field's stored
// CRC stays the disk's. Found and re-clocked from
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

// Data bytes [fromByte, fromByte + bytes) of sector r's data field read as
// a burst of bad flux, as dirt or a scratch under the head reads: each of
// their cells a transition or none as `seed` draws them, so transitions go
// missing and others come where MFM allows none. The cells stay on the
// track's clock, so a loop locks again after them. Throws
// std::runtime_error when the track holds no such field or the burst passes
// the end of the track.
void readAsBadFlux(TrackCells& track, int r, std::size_t fromByte, std::size_t bytes, std::uint32_t seed);

// Writes `value` over byte `byte` (0 C, 1 H, 2 R, 3 N) of sector r's ID
// field, clock cells as MFM wants them, leaving the stored CRC as it was:
// the ID as a drive misreads it, its CRC failing unless `value` is the byte
// already there. Throws std::runtime_error when the track holds no such ID.
void setIdByte(TrackCells& track, int r, std::size_t byte, std::uint8_t value);

}  // namespace fixture

#endif  // VORINDAL_TESTING_FLUX_DAMAGE_H
