// Where a decoded disk's tracks go in its D88 layout, and which media the
// disk is: one rule for every reader, applied once to each decoded disk
// (by the door, after the decoder), so that a disk comes out the same
// whatever container it was dumped into.
#ifndef VORINDAL_FORMATS_TRACKS_TRACK_PLACEMENT_H
#define VORINDAL_FORMATS_TRACKS_TRACK_PLACEMENT_H

#include <cstdint>
#include <vector>

#include "decoded_disk.h"

// Above this rate a double-density drive cannot read: a high-density disk.
constexpr unsigned kMaxDoubleDensityKbps = 300;
// A 40-track disk has at most a few more.
constexpr int kMaxCylinders2D = 42;

// Undoes a double step in `tracks`, which carry their physical cylinders:
// when the image holds a 40-track disk read in an 80-track drive (every
// even physical cylinder p from 2 up that holds a sector with a sound ID
// has IDs with C = p / 2, and at least one does), the odd cylinders are
// dropped (they hold nothing or the crosstalk of both neighbours) and the
// even ones take cylinder p / 2. Returns whether it did.
bool undoDoubleStep(std::vector<DecodedTrack>& tracks);

// The media byte of a disk whose tracks holding sectors were read at up
// to `fastestKbps` (0: no container said) and reach `cylinders`: 2HD above
// the double-density rate, else 2DD beyond a 40-track disk, else 2D.
std::uint8_t mediaTypeOf(unsigned fastestKbps, int cylinders);

// Puts the tracks of `disk` in their places: drops tracks that hold no
// sector and carry no note, undoes a double step (the format line then says ", double
// step"), orders them by cylinder and head (a track with no place in a D88
// track table is kept: the D88 writer and reader leave it out, and say
// so), and sets disk.mediaType by mediaTypeOf from the rates
// and cylinders of the tracks kept that hold sectors. Returns whether a double step was
// undone. Applying it again to its result changes nothing.
bool placeDecodedTracks(DecodedDisk& disk);

#endif  // VORINDAL_FORMATS_TRACKS_TRACK_PLACEMENT_H
