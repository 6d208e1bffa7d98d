// Turning flux into cells, as a drive's data separator does: a phase-locked
// loop that places each flux transition in the cell nearest to where the
// clock expects it, then nudges the clock's period and phase toward it, so
// the cells stay true through a drive's slow speed drift (held within
// kMaxDriftPercent of the nominal cell) and the jitter of single
// transitions. Where the flux stops looking like data (a write splice, a
// scratch: intervals no MFM or FM code has), the loop starts again from the
// nominal cell, so that it locks at once when the data comes back.
//
// All arithmetic is integer, in 1/16 ns, so every platform reads the same
// cells from the same flux.
#ifndef VORINDAL_FORMATS_CODINGS_FLUX_PLL_H
#define VORINDAL_FORMATS_CODINGS_FLUX_PLL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The loop's time unit: 1/16 ns.
constexpr std::int64_t kPllUnitsPerNs = 16;
// How much of each transition's timing error moves the period (a 32nd of
// the error per cell) and how much of it stays as phase (half): powers of
// two, so that the loop divides by shifts.
constexpr unsigned kPllFrequencyShift = 5;
constexpr unsigned kPllPhaseShift = 1;
constexpr std::int64_t kPllFrequencyGain = std::int64_t{1} << kPllFrequencyShift;
constexpr std::int64_t kPllPhaseKeep = std::int64_t{1} << kPllPhaseShift;
constexpr unsigned kPllRetuneEvery = 4;
// The errors per cell are gathered times this (a multiplication by the
// reciprocal of the span, not a division).
constexpr std::int64_t kPllReciprocalScale = 2048;
// Of the kPllRetuneEvery transitions between retunes, this many spanning a
// number of cells no code writes (one, or more than five) mean noise: the
// period goes back to the nominal cell.
constexpr unsigned kPllNoiseTransitions = 2;

// How far (in percent) the period may move from the cell the loop starts
// with.
constexpr int kMaxDriftPercent = 20;

// The cell of a revolution, in ns, from a sample of its intervals (in ns,
// spread over the whole revolution): the cell whose 2, 3 and 4 cell spans
// (MFM; FM has 2 and 4) take in the most intervals, refined to their mean.
// Noise between the fields moves it little: it must outnumber the data to
// win. 2000 (250 kbit/s MFM) when no cell takes in any interval.
std::uint32_t estimateCellNs(std::vector<std::uint32_t> intervalsNs);
// The cells worth trying on a revolution the estimate reads no address mark
// in, the estimate first: the histogram's other peaks (most intervals
// first), 2/3 and 3/2 of the estimate (one span taken for another), then
// the standard drives' cells (2000, 1667, 1000 ns), each once.
std::vector<std::uint32_t> candidateCellsNs(std::vector<std::uint32_t> intervalsNs);

// The data rate of the standard drive closest to a cell: 500, 300 or 250
// kbit/s.
unsigned standardBitRateKbps(std::uint32_t cellNs);

// How the loop follows the flux. The defaults are the loop every reader
// uses; a caller reading a hard track again may try others.
struct FluxPllSettings {
  // The period moves by 2^-frequencyShift of the timing error per cell
  // (1 to 16): one less follows drift twice as fast, one more half as fast.
  unsigned frequencyShift = kPllFrequencyShift;
  // 2^-phaseShift of each transition's timing error stays as phase (0 to
  // 16): 0 keeps it all (no phase correction), more snaps the clock closer
  // to each transition.
  unsigned phaseShift = kPllPhaseShift;
  // The loop starts (and starts again after noise) this many thousandths
  // of a cell longer (negative: shorter) than the cell it is given, within
  // kMaxDriftPercent.
  int cellOffsetPermille = 0;
  // A flux track is read from every revolution, even where its first two
  // already read every sector the same and cleanly (which is what decoding
  // only those gives, the tests check).
  bool everyRevolution = false;
};

class FluxPll {
 public:
  // `cells` gets the cells, packed MSB first, appended at its end (the last
  // few once finish() is called). Settings out of their ranges are taken
  // at the nearest end.
  FluxPll(std::uint32_t cellNs, std::vector<std::uint8_t>& cells, const FluxPllSettings& settings = {});

  // One flux transition `intervalNs` after the one before. Appends the
  // cells up to and including the one it falls in, but never more than
  // `limit` cells in all; returns false once the limit is reached.
  bool transition(std::uint64_t intervalNs, std::size_t limit) {
    State s = state_;
    const bool more = step(s, intervalNs, limit);
    state_ = s;
    return more;
  }
  // The same for every interval `next` gives (it returns false when there
  // are no more, else sets its argument, in ns), with the loop's state held
  // in locals meanwhile. Returns false once the limit is reached.
  template <class Next>
  bool run(Next next, std::size_t limit) {
    State s = state_;
    bool more = true;
    std::uint64_t intervalNs = 0;
    while (next(intervalNs)) {
      if (!step(s, intervalNs, limit)) {
        more = false;
        break;
      }
    }
    state_ = s;
    return more;
  }
  // The same for `count` intervals (in ns, each below 2^40) from an
  // array: the cells of the common spans are placed by a loop whose state
  // stays in registers, the rest by transition()'s own step. Returns how
  // many intervals it took: fewer than `count` once the limit is reached.
  std::size_t runIntervals(const std::uint64_t* intervalsNs, std::size_t count, std::size_t limit);
  // Puts the cells still held into `cells`, the last byte padded with 0.
  void finish();

  std::size_t cellCount() const { return state_.count; }
  // How many cells of the loop's present period `ns` of flux without a
  // transition spans (rounded down), at most `most`.
  std::size_t cellsIn(std::uint64_t ns, std::size_t most) const {
    const std::uint64_t period = static_cast<std::uint64_t>(std::max<std::int64_t>(state_.period, 1));
    // ns below 2^40: in 1/16 ns below 2^44.
    return static_cast<std::size_t>(std::min<std::uint64_t>(std::min<std::uint64_t>(ns, std::uint64_t{1} << 40) *
                                                                kPllUnitsPerNs / period,
                                                            most));
  }

 private:
  struct State {
    std::size_t count = 0;
    std::uint64_t held = 0;  // the last heldCount cells, not yet in cells_
    unsigned heldCount = 0;
    std::int64_t period = 0;
    std::int64_t phase = 0;  // time since the last cell centre, carried over
    // The period moves every kPllRetuneEvery transitions, by the errors per
    // cell gathered meanwhile (times kPllReciprocalScale): the cell
    // counts of the transitions between need no more than comparisons.
    std::int64_t pendingError = 0;
    unsigned pending = 0;
    unsigned noise = 0;  // transitions since the last retune that no code has
    // Where an interval stops counting as k + 1 cells and starts counting
    // as k + 2: (k + 1.5) periods.
    std::int64_t edges[7] = {};
    // The settings' shifts, held with the state so that they stay in
    // registers through run(); the period's includes kPllReciprocalScale.
    unsigned periodShift = 0;
    unsigned phaseShift = 0;
  };

  // `value` / 2^shift, rounded toward zero as a division is, without a
  // branch (the error's sign is a coin toss): a negative value is first
  // raised by 2^shift - 1. The shift of a negative value is arithmetic on
  // every compiler the project builds with (and by the standard from
  // C++20); the errors are far from the ends of the type.
  static std::int64_t shiftedDown(std::int64_t value, unsigned shift) {
    const std::int64_t negative = -static_cast<std::int64_t>(value < 0);
    return (value + (negative & ((std::int64_t{1} << shift) - 1))) >> shift;
  }

  // Where an interval of `period` stops counting as k + 1 cells.
  static std::int64_t edge(std::int64_t period, int k) { return (k + 1) * period + period / 2; }
  // The period after a retune, from the errors gathered (or the nominal
  // cell after noise).
  std::int64_t retunedPeriod(std::int64_t period, std::int64_t pendingError, unsigned noise,
                             unsigned periodShift) const {
    return noise >= kPllNoiseTransitions
               ? nominal_
               : std::clamp(period + shiftedDown(pendingError, periodShift), minPeriod_, maxPeriod_);
  }

  bool step(State& s, std::uint64_t intervalNs, std::size_t limit);
  // `n` cells (1 to 32): n - 1 empty ones, then the one with the transition.
  void append(State& s, unsigned n, bool transition);
  // The period takes the errors gathered since it last moved (or the
  // nominal cell after noise); the edges between cell counts follow it.
  void retune(State& s) const;

  std::vector<std::uint8_t>& cells_;
  std::int64_t nominal_, minPeriod_, maxPeriod_;
  State state_;
};

// Called once per flux transition: defined here, to be inlined into the
// loops that read the flux.

inline void FluxPll::append(State& s, unsigned n, bool transition) {
  // Fewer than 32 cells are held between calls, so 32 more still fit.
  s.held = (s.held << n) | (transition ? 1u : 0u);
  s.heldCount += n;
  s.count += n;
  if (s.heldCount >= 32) {
    s.heldCount -= 32;
    const std::uint32_t out = static_cast<std::uint32_t>(s.held >> s.heldCount);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(out >> 24), static_cast<std::uint8_t>(out >> 16),
                                   static_cast<std::uint8_t>(out >> 8), static_cast<std::uint8_t>(out)};
    cells_.insert(cells_.end(), bytes, bytes + 4);
  }
}

inline bool FluxPll::step(State& s, std::uint64_t intervalNs, std::size_t limit) {
  // Intervals are held below 2^40 ns by the caller; in 1/16 ns they fit.
  const std::int64_t elapsed = static_cast<std::int64_t>(intervalNs) * kPllUnitsPerNs + s.phase;
  // The cell the transition falls in: nearly always the 2nd to 4th, found
  // by comparisons that need no branch; a long gap by division.
  std::int64_t cells = 1 + (elapsed >= s.edges[0]) + (elapsed >= s.edges[1]) + (elapsed >= s.edges[2]) +
                       (elapsed >= s.edges[3]) + (elapsed >= s.edges[4]) + (elapsed >= s.edges[5]) +
                       (elapsed >= s.edges[6]);
  if (cells == 8) cells = (elapsed + s.period / 2) / s.period;
  if (cells <= 32) {
    if (s.count + static_cast<std::size_t>(cells) > limit) return false;
    append(s, static_cast<unsigned>(cells), true);
  } else {
    for (std::int64_t zeros = cells - 1; zeros > 0;) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::int64_t>(zeros, 32));
      if (s.count + chunk > limit) return false;
      append(s, chunk, false);
      zeros -= chunk;
    }
    if (s.count >= limit) return false;
    append(s, 1, true);
  }
  const std::int64_t error = elapsed - cells * s.period;
  // The error per cell, scaled: a multiplication by a reciprocal for the
  // usual spans.
  static constexpr std::int64_t kReciprocal[9] = {0, kPllReciprocalScale, 1024, 683, 512, 410, 341, 293, 256};
  if (cells <= 8) {
    s.pendingError += error * kReciprocal[cells];
  } else {
    s.pendingError += error * kPllReciprocalScale / cells;  // after a gap: rare
  }
  s.noise += static_cast<unsigned>(cells < 2) + static_cast<unsigned>(cells > 5);
  s.phase = shiftedDown(error, s.phaseShift);
  if (++s.pending == kPllRetuneEvery) retune(s);
  return true;
}

inline void FluxPll::retune(State& s) const {
  s.period = retunedPeriod(s.period, s.pendingError, s.noise, s.periodShift);
  s.pendingError = 0;
  s.pending = 0;
  s.noise = 0;
  for (int k = 0; k < 7; ++k) s.edges[k] = edge(s.period, k);
}

#endif  // VORINDAL_FORMATS_CODINGS_FLUX_PLL_H
