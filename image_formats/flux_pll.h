// Turning flux into cells, as a drive's data separator does: a phase-locked
// loop that places each flux transition in the cell nearest to where the
// clock expects it, then nudges the clock's period and phase toward it, so
// the cells stay true through a drive's slow speed drift (held within
// kMaxDrift of the nominal cell) and the jitter of single transitions.
//
// All arithmetic is integer, in 1/16 ns, so every platform reads the same
// cells from the same flux.
#ifndef VORINDAL_IMAGE_FORMATS_FLUX_PLL_H
#define VORINDAL_IMAGE_FORMATS_FLUX_PLL_H

#include <cstddef>
#include <cstdint>
#include <vector>

// How far (in percent) the period may move from the cell the loop starts
// with.
constexpr int kMaxDriftPercent = 20;

// The cell of a revolution, in ns, from a sample of its intervals (in ns,
// spread over the whole revolution): the mean of the shortest class of
// intervals, which span two cells in MFM and FM alike, halved. 2000 (250
// kbit/s MFM) when there are none.
std::uint32_t estimateCellNs(std::vector<std::uint32_t> intervalsNs);

// The data rate of the standard drive closest to a cell: 500, 300 or 250
// kbit/s.
unsigned standardBitRateKbps(std::uint32_t cellNs);

class FluxPll {
 public:
  // `cells` gets the cells, packed MSB first, appended at its end.
  FluxPll(std::uint32_t nominalCellNs, std::vector<std::uint8_t>& cells);

  // One flux transition `intervalNs` after the one before. Appends the
  // cells up to and including the one it falls in, but never more than
  // `limit` cells in all; returns false once the limit is reached.
  bool transition(std::uint64_t intervalNs, std::size_t limit);

  std::size_t cellCount() const { return count_; }

 private:
  void append(bool on);

  std::vector<std::uint8_t>& cells_;
  std::size_t count_ = 0;
  std::int64_t nominal_, period_, minPeriod_, maxPeriod_;
  std::int64_t phase_ = 0;  // time since the last cell centre, carried over
};

#endif  // VORINDAL_IMAGE_FORMATS_FLUX_PLL_H
