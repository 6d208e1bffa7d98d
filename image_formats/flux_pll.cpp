#include "flux_pll.h"

#include <algorithm>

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

FluxPll::FluxPll(std::uint32_t cellNs, std::vector<std::uint8_t>& cells)
    : cells_(cells),
      nominal_(std::int64_t{cellNs} * kPllUnitsPerNs),
      period_(nominal_),
      minPeriod_(nominal_ * (100 - kMaxDriftPercent) / 100),
      maxPeriod_(nominal_ * (100 + kMaxDriftPercent) / 100) {
  retune();
}

void FluxPll::finish() {
  while (heldCount_ >= 8) {
    heldCount_ -= 8;
    cells_.push_back(static_cast<std::uint8_t>(held_ >> heldCount_));
  }
  if (heldCount_ > 0) cells_.push_back(static_cast<std::uint8_t>(held_ << (8 - heldCount_)));
  heldCount_ = 0;
}

