#include "flux_pll.h"

#include <algorithm>

namespace {

// The cells tried, in ns: from a 1 Mbit/s disk's to a quarter of the
// slowest drive's rate, each 1 % longer than the one before.
constexpr std::uint32_t kShortestCellNs = 500;
constexpr std::uint32_t kLongestCellNs = 8000;
// An interval belongs to a span of k cells when it is within this many
// percent of k cells: jitter and a revolution's drift stay inside, and the
// windows of 2, 3 and 4 cells do not meet.
constexpr std::uint64_t kSpanWindowPercent = 12;
// When refining, within a quarter of a cell of k cells.
constexpr std::uint64_t kRefineQuarters = 1;
constexpr int kRefineRounds = 2;
constexpr std::uint32_t kDefaultCellNs = 2000;
constexpr unsigned kShortestSpan = 2, kLongestSpan = 4;

// How many of the sorted intervals lie within the window of each span.
std::size_t spanCount(const std::vector<std::uint32_t>& sorted, std::uint64_t cellNs) {
  std::size_t count = 0;
  for (unsigned span = kShortestSpan; span <= kLongestSpan; ++span) {
    const std::uint64_t low = span * cellNs * (100 - kSpanWindowPercent) / 100;
    const std::uint64_t high = span * cellNs * (100 + kSpanWindowPercent) / 100;
    const auto from = std::lower_bound(sorted.begin(), sorted.end(), low);
    const auto to = std::upper_bound(from, sorted.end(), high);
    count += static_cast<std::size_t>(to - from);
  }
  return count;
}

}  // namespace

std::uint32_t estimateCellNs(std::vector<std::uint32_t> intervalsNs) {
  std::sort(intervalsNs.begin(), intervalsNs.end());
  // The histogram's peaks: the cell whose spans hold the most intervals.
  // Among cells that hold as many, the longest: a track of one span only
  // (all 2 cells, say) is then read as its shortest span being 2 cells,
  // not 3 or 4.
  std::uint64_t best = 0;
  std::size_t bestCount = 0;
  for (std::uint64_t cell = kShortestCellNs; cell <= kLongestCellNs; cell += std::max<std::uint64_t>(1, cell / 100)) {
    const std::size_t count = spanCount(intervalsNs, cell);
    if (count > 0 && count >= bestCount) {
      best = cell;
      bestCount = count;
    }
  }
  if (best == 0) return kDefaultCellNs;
  // Then the mean cell of the intervals near a span of it. The sample is a
  // few thousand intervals of at most 2^32 ns: the sums cannot wrap.
  for (int round = 0; round < kRefineRounds; ++round) {
    std::uint64_t sum = 0, cells = 0;
    for (std::uint32_t interval : intervalsNs) {
      const std::uint64_t span = (std::uint64_t{interval} + best / 2) / best;
      if (span < kShortestSpan || span > kLongestSpan) continue;
      const std::uint64_t at = span * best;
      const std::uint64_t off = interval > at ? interval - at : at - interval;
      if (off * 4 > best * kRefineQuarters) continue;
      sum += interval;
      cells += span;
    }
    if (cells == 0) break;
    best = std::max<std::uint64_t>(sum / cells, 1);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(best, kLongestCellNs * 2));
}

unsigned standardBitRateKbps(std::uint32_t cellNs) {
  // Halfway (by ratio) between 1,000 and 1,667 ns, and between 1,667 and 2,000.
  return cellNs < 1291 ? 500 : cellNs < 1826 ? 300 : 250;
}

FluxPll::FluxPll(std::uint32_t cellNs, std::vector<std::uint8_t>& cells)
    : cells_(cells),
      nominal_(std::int64_t{cellNs} * kPllUnitsPerNs),
      minPeriod_(nominal_ * (100 - kMaxDriftPercent) / 100),
      maxPeriod_(nominal_ * (100 + kMaxDriftPercent) / 100) {
  state_.period = nominal_;
  retune(state_);
}

void FluxPll::finish() {
  State& s = state_;
  while (s.heldCount >= 8) {
    s.heldCount -= 8;
    cells_.push_back(static_cast<std::uint8_t>(s.held >> s.heldCount));
  }
  if (s.heldCount > 0) cells_.push_back(static_cast<std::uint8_t>(s.held << (8 - s.heldCount)));
  s.heldCount = 0;
}
