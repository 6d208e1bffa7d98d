#include "plain_pll.h"

#include <algorithm>
#include <stdexcept>

namespace fixture {

namespace {

constexpr std::uint64_t kTickNs = 25;

std::uint32_t le32At(const Bytes& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::runtime_error("the SCP file is cut short");
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

std::vector<std::uint64_t> scpIntervalsNs(const Bytes& scp, unsigned track, unsigned revolution) {
  if (scp.size() < 0x10 || revolution >= scp[5]) throw std::runtime_error("no such revolution");
  const std::size_t header = le32At(scp, 0x10 + 4 * std::size_t{track});
  if (header == 0) throw std::runtime_error("no such track");
  const std::size_t entry = header + 4 + 12 * std::size_t{revolution};
  const std::size_t count = le32At(scp, entry + 4);
  const std::size_t from = header + le32At(scp, entry + 8);
  if (from + 2 * count > scp.size()) throw std::runtime_error("the flux passes the end of the file");
  std::vector<std::uint64_t> intervals;
  std::uint64_t ticks = 0;
  for (std::size_t v = 0; v < count; ++v) {
    const unsigned value = (unsigned{scp[from + 2 * v]} << 8) | scp[from + 2 * v + 1];
    ticks += value == 0 ? 65536 : value;
    if (value == 0) continue;
    intervals.push_back(ticks * kTickNs);
    ticks = 0;
  }
  return intervals;
}

TrackCells plainPllCells(const std::vector<std::uint64_t>& intervalsNs, std::uint64_t cellNs) {
  // In integer ps, so that every platform places the same cells.
  TrackCells cells;
  const std::int64_t nominal = static_cast<std::int64_t>(cellNs) * 1000;
  std::int64_t period = nominal;
  std::int64_t carried = 0;  // time past the last cell's centre, kept from the error
  auto put = [&cells](bool on) {
    if (cells.cellCount % 8 == 0) cells.packed.push_back(0);
    if (on) cells.packed.back() = static_cast<std::uint8_t>(cells.packed.back() | (0x80 >> (cells.cellCount % 8)));
    ++cells.cellCount;
  };
  for (std::uint64_t interval : intervalsNs) {
    const std::int64_t elapsed = static_cast<std::int64_t>(std::min<std::uint64_t>(interval, 1u << 30)) * 1000 + carried;
    const std::int64_t n = std::clamp<std::int64_t>((elapsed + period / 2) / period, 1, 64);
    for (std::int64_t k = 1; k < n; ++k) put(false);
    put(true);
    const std::int64_t error = elapsed - n * period;
    period = std::clamp(period + error / n / 8, nominal * 3 / 4, nominal * 5 / 4);
    carried = error / 2;
  }
  return cells;
}

}  // namespace fixture
