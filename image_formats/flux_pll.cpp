#include "flux_pll.h"

#include <algorithm>

namespace {

constexpr std::int64_t kUnitsPerNs = 16;
// How much of each transition's timing error moves the period (1 / 32 of
// the error per cell) and how much of it stays as phase (half).
constexpr std::int64_t kFrequencyGain = 32;
constexpr std::int64_t kPhaseKeep = 2;

}  // namespace

std::uint32_t estimateCellNs(std::vector<std::uint32_t> intervalsNs) {
  if (intervalsNs.empty()) return 2000;
  // The shortest 5 % are two cells less the jitter; everything under 1.25
  // times that is two cells (three would be 1.5 times).
  const std::size_t fifth = intervalsNs.size() / 20;
  std::nth_element(intervalsNs.begin(), intervalsNs.begin() + static_cast<std::ptrdiff_t>(fifth), intervalsNs.end());
  const std::uint64_t bound = std::uint64_t{intervalsNs[fifth]} * 5 / 4;
  std::uint64_t sum = 0, count = 0;
  for (std::uint32_t interval : intervalsNs) {
    if (interval <= bound) {
      sum += interval;
      ++count;
    }
  }
  // Samples are few (the caller's bound), so the sum cannot wrap.
  const std::uint64_t cell = sum / (2 * count);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(cell, 1));
}

unsigned standardBitRateKbps(std::uint32_t cellNs) {
  // Halfway (by ratio) between 1,000 and 1,667 ns, and between 1,667 and 2,000.
  return cellNs < 1291 ? 500 : cellNs < 1826 ? 300 : 250;
}

FluxPll::FluxPll(std::uint32_t nominalCellNs, std::vector<std::uint8_t>& cells)
    : cells_(cells),
      nominal_(std::int64_t{nominalCellNs} * kUnitsPerNs),
      period_(nominal_),
      minPeriod_(nominal_ * (100 - kMaxDriftPercent) / 100),
      maxPeriod_(nominal_ * (100 + kMaxDriftPercent) / 100) {
  count_ = 0;
}

void FluxPll::append(bool on) {
  if (count_ % 8 == 0) cells_.push_back(0);
  if (on) cells_.back() = static_cast<std::uint8_t>(cells_.back() | (0x80 >> (count_ % 8)));
  ++count_;
}

bool FluxPll::transition(std::uint64_t intervalNs, std::size_t limit) {
  // Intervals come from 16-bit counts with overflows, held below 2^40 ns by
  // the caller; in 1/16 ns they fit easily.
  const std::int64_t elapsed = static_cast<std::int64_t>(intervalNs) * kUnitsPerNs + phase_;
  std::int64_t cells = (elapsed + period_ / 2) / period_;
  if (cells < 1) cells = 1;
  for (std::int64_t i = 1; i < cells; ++i) {
    if (count_ >= limit) return false;
    append(false);
  }
  if (count_ >= limit) return false;
  append(true);
  const std::int64_t error = elapsed - cells * period_;
  period_ = std::clamp(period_ + error / (cells * kFrequencyGain), minPeriod_, maxPeriod_);
  phase_ = error / kPhaseKeep;
  return true;
}
