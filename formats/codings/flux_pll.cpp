#include "flux_pll.h"

#include <algorithm>
#include <iterator>
#include <utility>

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
constexpr unsigned kShortestSpan = 2, kLongestSpan = 4;

// The longest interval any tried cell's windows take in.
constexpr std::uint64_t kLongestWindowNs =
    std::uint64_t{kLongestSpan} * kLongestCellNs * (100 + kSpanWindowPercent) / 100;

// How many intervals lie within the window of each span of `cellNs`, from
// `below`, where below[t] is how many intervals are shorter than t ns.
std::size_t spanCount(const std::vector<std::uint32_t>& below, std::uint64_t cellNs) {
  std::size_t count = 0;
  for (unsigned span = kShortestSpan; span <= kLongestSpan; ++span) {
    const std::uint64_t low = span * cellNs * (100 - kSpanWindowPercent) / 100;
    const std::uint64_t high = span * cellNs * (100 + kSpanWindowPercent) / 100;
    // [low, high], both within the table by kLongestWindowNs.
    count += below[static_cast<std::size_t>(high) + 1] - below[static_cast<std::size_t>(low)];
  }
  return count;
}

}  // namespace

namespace {

// The mean cell of the intervals near a span of `cell`. The sample is a few
// thousand intervals of at most 2^32 ns: the sums cannot wrap.
std::uint64_t refinedCell(const std::vector<std::uint32_t>& intervalsNs, std::uint64_t cell) {
  for (int round = 0; round < kRefineRounds; ++round) {
    std::uint64_t sum = 0, cells = 0;
    for (std::uint32_t interval : intervalsNs) {
      const std::uint64_t span = (std::uint64_t{interval} + cell / 2) / cell;
      if (span < kShortestSpan || span > kLongestSpan) continue;
      const std::uint64_t at = span * cell;
      const std::uint64_t off = interval > at ? interval - at : at - interval;
      if (off * 4 > cell * kRefineQuarters) continue;
      sum += interval;
      cells += span;
    }
    if (cells == 0) break;
    cell = std::max<std::uint64_t>(sum / cells, 1);
  }
  return std::min<std::uint64_t>(cell, kLongestCellNs * 2);
}

// Of the tried cells' counts, the peaks other than the best, most first:
// other bands the histogram holds (the data's, where noise outnumbers it).
constexpr std::size_t kRunnersUp = 3;
// A peak below this share of the best one is no band.
constexpr std::size_t kRunnerUpShare = 8;
// The standard drives' cells: 250, 300 and 500 kbit/s MFM.
constexpr std::uint32_t kStandardCellsNs[] = {2000, 1667, 1000};
// Cells closer than this (in percent) are one.
constexpr std::uint64_t kSameCellPercent = 4;

}  // namespace

namespace {

// The cell whose spans hold the most intervals, 0 when none holds any;
// `tried` gets every cell tried with its count, `bestCount` the best count.
std::uint64_t bestCell(const std::vector<std::uint32_t>& intervalsNs,
                       std::vector<std::pair<std::uint64_t, std::size_t>>& tried, std::size_t& bestCount) {
  // How many intervals are shorter than each length up to the longest
  // window: every cell's count is then a difference of two entries.
  std::vector<std::uint32_t> below(static_cast<std::size_t>(kLongestWindowNs) + 2, 0);
  for (std::uint32_t interval : intervalsNs) {
    if (interval <= kLongestWindowNs) ++below[interval + std::size_t{1}];
  }
  for (std::size_t t = 1; t < below.size(); ++t) below[t] += below[t - 1];
  // The histogram's peaks: the cell whose spans hold the most intervals.
  // Among cells that hold as many, the longest: a track of one span only
  // (all 2 cells, say) is then read as its shortest span being 2 cells,
  // not 3 or 4.
  for (std::uint64_t cell = kShortestCellNs; cell <= kLongestCellNs; cell += std::max<std::uint64_t>(1, cell / 100)) {
    tried.emplace_back(cell, spanCount(below, cell));
  }
  std::uint64_t best = 0;
  bestCount = 0;
  for (const auto& [cell, count] : tried) {
    if (count > 0 && count >= bestCount) {
      best = cell;
      bestCount = count;
    }
  }
  return best;
}

// The estimate is a candidate where it is a plausible cell.
bool plausibleCell(std::uint64_t cell) { return cell >= kShortestCellNs / 2 && cell <= kLongestCellNs * 2; }

}  // namespace

std::vector<std::uint32_t> candidateCellsNs(std::vector<std::uint32_t> intervalsNs) {
  std::vector<std::pair<std::uint64_t, std::size_t>> tried;
  std::size_t bestCount = 0;
  const std::uint64_t best = bestCell(intervalsNs, tried, bestCount);
  if (best == 0) {
    std::vector<std::uint32_t> cells(std::begin(kStandardCellsNs), std::end(kStandardCellsNs));
    return cells;
  }
  const std::uint64_t estimate = refinedCell(intervalsNs, best);
  std::vector<std::uint32_t> cells;
  const auto add = [&cells](std::uint64_t cell) {
    if (!plausibleCell(cell)) return;
    for (std::uint32_t held : cells) {
      const std::uint64_t diff = cell > held ? cell - held : held - cell;
      if (diff * 100 < held * kSameCellPercent) return;
    }
    cells.push_back(static_cast<std::uint32_t>(cell));
  };
  add(estimate);
  // Local peaks of the counts, the best left out, most intervals first.
  std::vector<std::pair<std::size_t, std::uint64_t>> peaks;
  for (std::size_t i = 1; i + 1 < tried.size(); ++i) {
    const std::size_t count = tried[i].second;
    if (count * kRunnerUpShare < bestCount || count < tried[i - 1].second || count <= tried[i + 1].second) continue;
    peaks.emplace_back(count, tried[i].first);
  }
  std::stable_sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t runnersUp = 0;
  for (const auto& peak : peaks) {
    const std::size_t before = cells.size();
    add(refinedCell(intervalsNs, peak.second));
    if (cells.size() > before && ++runnersUp == kRunnersUp) break;
  }
  // A span read as another: 3 cells taken for 2, or 2 for 3.
  add(estimate * 2 / 3);
  add(estimate * 3 / 2);
  for (std::uint32_t standard : kStandardCellsNs) add(standard);
  return cells;
}

std::uint32_t estimateCellNs(std::vector<std::uint32_t> intervalsNs) {
  // The first of candidateCellsNs, without working out the others.
  std::vector<std::pair<std::uint64_t, std::size_t>> tried;
  std::size_t bestCount = 0;
  const std::uint64_t best = bestCell(intervalsNs, tried, bestCount);
  if (best == 0) return kStandardCellsNs[0];
  const std::uint64_t estimate = refinedCell(intervalsNs, best);
  if (plausibleCell(estimate)) return static_cast<std::uint32_t>(estimate);
  return candidateCellsNs(std::move(intervalsNs)).front();
}

unsigned standardBitRateKbps(std::uint32_t cellNs) {
  // Halfway (by ratio) between 1,000 and 1,667 ns, and between 1,667 and 2,000.
  return cellNs < 1291 ? 500 : cellNs < 1826 ? 300 : 250;
}

namespace {

constexpr unsigned kMaxPllShift = 16;
// kPllReciprocalScale as a shift.
constexpr unsigned kReciprocalShift = 11;
static_assert(std::int64_t{1} << kReciprocalShift == kPllReciprocalScale, "the scale is a power of two");

}  // namespace

FluxPll::FluxPll(std::uint32_t cellNs, std::vector<std::uint8_t>& cells, const FluxPllSettings& settings)
    : cells_(cells),
      nominal_(std::int64_t{cellNs} * kPllUnitsPerNs *
               (1000 + std::clamp(settings.cellOffsetPermille, -10 * kMaxDriftPercent, 10 * kMaxDriftPercent)) / 1000),
      minPeriod_(std::int64_t{cellNs} * kPllUnitsPerNs * (100 - kMaxDriftPercent) / 100),
      maxPeriod_(std::int64_t{cellNs} * kPllUnitsPerNs * (100 + kMaxDriftPercent) / 100) {
  state_.periodShift = kReciprocalShift + std::clamp(settings.frequencyShift, 1u, kMaxPllShift);
  state_.phaseShift = std::min(settings.phaseShift, kMaxPllShift);
  state_.period = nominal_;
  retune(state_);
}

std::size_t FluxPll::runIntervals(const std::uint64_t* intervalsNs, std::size_t count, std::size_t limit) {
  // Whole words of cells gather here and go to cells_ a block at a time.
  constexpr std::size_t kStageSize = 4096;
  std::uint8_t stage[kStageSize];
  std::size_t staged = 0;
  static constexpr std::int64_t kReciprocal[5] = {0, kPllReciprocalScale, 1024, 683, 512};
  State s = state_;
  const unsigned phaseShift = s.phaseShift, periodShift = s.periodShift;
  std::size_t taken = 0;
  while (taken < count) {
    // The state in locals, back in s for each full step and at the end.
    std::int64_t phase = s.phase, pendingError = s.pendingError;
    std::uint64_t held = s.held;
    unsigned heldCount = s.heldCount, pending = s.pending, noise = s.noise;
    std::size_t cellCount = s.count;
    std::int64_t edge0 = s.edges[0], edge1 = s.edges[1], edge2 = s.edges[2], edge3 = s.edges[3];
    std::int64_t period = s.period;
    bool stopped = false;
    for (; taken < count; ++taken) {
      const std::int64_t elapsed = static_cast<std::int64_t>(intervalsNs[taken]) * kPllUnitsPerNs + phase;
      // Five cells or more (a long span, noise, a gap): the full step.
      if (elapsed >= edge3) break;
      const std::int64_t cells = 1 + (elapsed >= edge0) + (elapsed >= edge1) + (elapsed >= edge2);
      if (cellCount + static_cast<std::size_t>(cells) > limit) {
        stopped = true;
        break;
      }
      held = (held << cells) | 1u;
      heldCount += static_cast<unsigned>(cells);
      cellCount += static_cast<std::size_t>(cells);
      if (heldCount >= 32) {
        heldCount -= 32;
        const std::uint32_t out = static_cast<std::uint32_t>(held >> heldCount);
        stage[staged] = static_cast<std::uint8_t>(out >> 24);
        stage[staged + 1] = static_cast<std::uint8_t>(out >> 16);
        stage[staged + 2] = static_cast<std::uint8_t>(out >> 8);
        stage[staged + 3] = static_cast<std::uint8_t>(out);
        staged += 4;
        if (staged == kStageSize) {
          cells_.insert(cells_.end(), stage, stage + staged);
          staged = 0;
        }
      }
      const std::int64_t error = elapsed - cells * period;
      pendingError += error * kReciprocal[cells];
      noise += static_cast<unsigned>(cells < 2);
      phase = shiftedDown(error, phaseShift);
      if (++pending == kPllRetuneEvery) {
        // retune(), with the period and the edges kept in registers.
        period = retunedPeriod(period, pendingError, noise, periodShift);
        pendingError = 0;
        pending = 0;
        noise = 0;
        edge0 = edge(period, 0);
        edge1 = edge(period, 1);
        edge2 = edge(period, 2);
        edge3 = edge(period, 3);
      }
    }
    s.phase = phase;
    s.pendingError = pendingError;
    s.held = held;
    s.heldCount = heldCount;
    s.pending = pending;
    s.noise = noise;
    s.count = cellCount;
    s.period = period;
    for (int k = 0; k < 7; ++k) s.edges[k] = edge(period, k);
    if (stopped || taken == count) break;
    // The step appends to cells_ itself: what is staged goes first.
    cells_.insert(cells_.end(), stage, stage + staged);
    staged = 0;
    if (!step(s, intervalsNs[taken], limit)) break;
    ++taken;
  }
  cells_.insert(cells_.end(), stage, stage + staged);
  state_ = s;
  return taken;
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
