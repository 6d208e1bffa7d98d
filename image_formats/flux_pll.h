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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The loop's time unit: 1/16 ns.
constexpr std::int64_t kPllUnitsPerNs = 16;
// How much of each transition's timing error moves the period (a 32nd of
// the error per cell) and how much of it stays as phase (half).
constexpr std::int64_t kPllFrequencyGain = 32;
constexpr std::int64_t kPllPhaseKeep = 2;
constexpr unsigned kPllRetuneEvery = 4;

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
  // `cells` gets the cells, packed MSB first, appended at its end (the last
  // few once finish() is called).
  FluxPll(std::uint32_t cellNs, std::vector<std::uint8_t>& cells);

  // One flux transition `intervalNs` after the one before. Appends the
  // cells up to and including the one it falls in, but never more than
  // `limit` cells in all; returns false once the limit is reached.
  bool transition(std::uint64_t intervalNs, std::size_t limit);
  // Puts the cells still held into `cells`, the last byte padded with 0.
  void finish();

  std::size_t cellCount() const { return count_; }

 private:
  // `n` cells (1 to 32): n - 1 empty ones, then the one with the transition.
  void append(unsigned n, bool transition);
  // The period takes the errors gathered since it last moved; the edges
  // between cell counts follow it.
  void retune();

  std::vector<std::uint8_t>& cells_;
  std::size_t count_ = 0;
  std::uint64_t held_ = 0;  // the last heldCount_ cells, not yet in cells_
  unsigned heldCount_ = 0;
  std::int64_t nominal_, period_, minPeriod_, maxPeriod_;
  std::int64_t phase_ = 0;  // time since the last cell centre, carried over
  // Where an interval stops counting as k + 1 cells and starts counting as
  // k + 2: (k + 1.5) periods.
  std::int64_t edges_[7] = {};
  // The period moves every kPllRetuneEvery transitions, by the errors per
  // cell gathered meanwhile (times 65,536 / kPllFrequencyGain): the cell
  // counts of the transitions between need no more than comparisons.
  std::int64_t pendingError_ = 0;
  unsigned pending_ = 0;
};

// Called once per flux transition: defined here, to be inlined into the
// loops that read the flux.

inline void FluxPll::append(unsigned n, bool transition) {
  // Fewer than 32 cells are held between calls, so 32 more still fit.
  held_ = (held_ << n) | (transition ? 1u : 0u);
  heldCount_ += n;
  count_ += n;
  if (heldCount_ >= 32) {
    heldCount_ -= 32;
    const std::uint32_t out = static_cast<std::uint32_t>(held_ >> heldCount_);
    cells_.push_back(static_cast<std::uint8_t>(out >> 24));
    cells_.push_back(static_cast<std::uint8_t>(out >> 16));
    cells_.push_back(static_cast<std::uint8_t>(out >> 8));
    cells_.push_back(static_cast<std::uint8_t>(out));
  }
}

inline bool FluxPll::transition(std::uint64_t intervalNs, std::size_t limit) {
  // Intervals are held below 2^40 ns by the caller; in 1/16 ns they fit.
  const std::int64_t elapsed = static_cast<std::int64_t>(intervalNs) * kPllUnitsPerNs + phase_;
  // The cell the transition falls in: nearly always the 2nd to 4th, found
  // by comparisons that need no branch; a long gap by division.
  std::int64_t cells = 1 + (elapsed >= edges_[0]) + (elapsed >= edges_[1]) + (elapsed >= edges_[2]) +
                       (elapsed >= edges_[3]) + (elapsed >= edges_[4]) + (elapsed >= edges_[5]) +
                       (elapsed >= edges_[6]);
  if (cells == 8) cells = (elapsed + period_ / 2) / period_;
  if (cells <= 32) {
    if (count_ + static_cast<std::size_t>(cells) > limit) return false;
    append(static_cast<unsigned>(cells), true);
  } else {
    for (std::int64_t zeros = cells - 1; zeros > 0;) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::int64_t>(zeros, 32));
      if (count_ + chunk > limit) return false;
      append(chunk, false);
      zeros -= chunk;
    }
    if (count_ >= limit) return false;
    append(1, true);
  }
  const std::int64_t error = elapsed - cells * period_;
  // The error per cell, scaled: a multiplication by a reciprocal for the
  // usual spans.
  static constexpr std::int64_t kReciprocal[9] = {0, 2048, 1024, 683, 512, 410, 341, 293, 256};
  if (cells <= 8) {
    pendingError_ += error * kReciprocal[cells];
  } else {
    pendingError_ += error * 2048 / cells;  // after a gap: rare
  }
  phase_ = error / kPllPhaseKeep;
  if (++pending_ == kPllRetuneEvery) retune();
  return true;
}

inline void FluxPll::retune() {
  period_ = std::clamp(period_ + pendingError_ / 65536, minPeriod_, maxPeriod_);
  pendingError_ = 0;
  pending_ = 0;
  for (int k = 0; k < 7; ++k) edges_[k] = (k + 1) * period_ + period_ / 2;
}

#endif  // VORINDAL_IMAGE_FORMATS_FLUX_PLL_H
