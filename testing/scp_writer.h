// SCP flux images made from cells, as a drive of a slightly wandering speed
// would have read them, for the flux decoder's tests and the seeds.
#ifndef VORINDAL_TESTING_SCP_WRITER_H
#define VORINDAL_TESTING_SCP_WRITER_H

#include <functional>
#include <vector>

#include "d88_builder.h"
#include "hxc_mfm_writer.h"
#include "mfm_track_writer.h"

namespace fixture {

// Sector r of the track at (cylinder, head) read badly in these
// revolutions (0-based): part of its data field is written over.
struct FluxSpoil {
  int cylinder = 0, head = 0, r = 1;
  std::vector<int> revolutions;
};

// Cells [fromCell, toCell) of the track at (cylinder, head) read as noise
// in every revolution: transitions every 0.5 to 1.5 us, as a scratch or a
// write splice gives, in place of the cells' own.
struct FluxNoise {
  int cylinder = 0, head = 0;
  std::size_t fromCell = 0, toCell = 0;
};

struct FluxOptions {
  int revolutions = 3;
  // Each transition moved by up to this many thousandths of a cell, either
  // way, from a fixed sequence.
  int jitterPermille = 40;
  // The drive this much slower (negative: faster) than nominal throughout.
  int speedOffsetPermille = 0;
  // And its speed wandering this far either way, slowly: a triangle over
  // two revolutions.
  int driftPermille = 30;
  // And a random walk of the speed on top, held within this many
  // thousandths either way: at each transition it moves by up to
  // walkStepPermille tenths of a thousandth, as a worn drive's motor wanders.
  int walkPermille = 0;
  int walkStepPermille = 0;
  unsigned seed = 1;
  std::uint8_t resolution = 0;  // the header's: a tick is 25 ns x (n + 1)
  std::vector<FluxSpoil> spoils;
  std::vector<FluxNoise> noise;
  // Laid out as one continuous stream (the interval that spans the index
  // goes whole into the next revolution; the first revolution's first
  // value starts at the last transition before the index, as the drive
  // read on from the turn before), instead of each revolution from its
  // index.
  bool continuous = false;
  // Each index pulse (after the first) up to this many ns early or late:
  // where a revolution starts in its flux then differs from turn to turn.
  int indexJitterNs = 0;
  // The header's heads byte: 0 both (track 2 x cylinder + head), 1 or 2
  // the one side written (tracks of that head only, at 2 x cylinder + head
  // as the format's description has it, or numbered by cylinder, as older
  // writers did, when `consecutiveOneSide`).
  std::uint8_t heads = 0;
  bool consecutiveOneSide = true;
  // Called on each track's cells before each revolution is written (after
  // the spoils), to read it differently each time; may be empty.
  std::function<void(int revolution, TrackCells& track)> alter;
};

// An SCP file of `tracks` (track number 2 x cylinder + head, each cell a
// nominal 2 us), laid out as `options` say, each revolution's duration the
// time of its cells from index to index; flux values big-endian, 0 for
// each 65,536 ticks more.
// A drive a little slow (2 %) and unsteady (2 % of drift, 4 % of jitter),
// reading each track `revolutions` times: the merge tests' everyday drive.
FluxOptions unsteadyDrive(int revolutions);

Bytes writeScp(const std::vector<TrackCells>& tracks, const FluxOptions& options);
// The disk's tracks encoded by encodeDisk.
Bytes scpImage(const DiskBuilder& disk, const BitstreamGeometry& geometry, const FluxOptions& options);

}  // namespace fixture

#endif  // VORINDAL_TESTING_SCP_WRITER_H
