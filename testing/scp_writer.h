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
  unsigned seed = 1;
  std::uint8_t resolution = 0;  // the header's: a tick is 25 ns x (n + 1)
  std::vector<FluxSpoil> spoils;
  // Called on each track's cells before each revolution is written (after
  // the spoils), to read it differently each time; may be empty.
  std::function<void(int revolution, TrackCells& track)> alter;
};

// An SCP file of `tracks` (track number 2 x cylinder + head, each cell a
// nominal 2 us), every revolution starting at the index, its duration the
// time of its cells; flux values big-endian, 0 for each 65,536 ticks more.
Bytes writeScp(const std::vector<TrackCells>& tracks, const FluxOptions& options);
// The disk's tracks encoded by encodeDisk.
Bytes scpImage(const DiskBuilder& disk, const BitstreamGeometry& geometry, const FluxOptions& options);

}  // namespace fixture

#endif  // VORINDAL_TESTING_SCP_WRITER_H
