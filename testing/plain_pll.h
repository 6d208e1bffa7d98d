// A plain phase-locked loop, as a textbook draws one, for the tests that
// hold the decoder's loop to doing at least as well: each transition moves
// the period by an eighth of its error per cell and the clock by half the
// error. With its own reading of an SCP file's flux (one track's
// revolution as intervals), sharing nothing with the readers.
#ifndef VORINDAL_TESTING_PLAIN_PLL_H
#define VORINDAL_TESTING_PLAIN_PLL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d88_builder.h"
#include "mfm_track_writer.h"

namespace fixture {

// The intervals (ns) of revolution `revolution` of track `track` of an SCP
// file written with 25 ns ticks; throws std::runtime_error when the file
// holds no such revolution.
std::vector<std::uint64_t> scpIntervalsNs(const Bytes& scp, unsigned track, unsigned revolution);

// The cells the plain loop, started at `cellNs`, places the intervals in.
TrackCells plainPllCells(const std::vector<std::uint64_t>& intervalsNs, std::uint64_t cellNs);

}  // namespace fixture

#endif  // VORINDAL_TESTING_PLAIN_PLL_H
