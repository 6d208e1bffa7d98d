// The loop's settings: the defaults are the loop every flux reader uses;
// others change what a hard track gives, each in the direction it says.
#include "flux_pll.h"

#include <gtest/gtest.h>

#include "d88_builder.h"
#include "mfm_decoder.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;

// The intervals (in ns) of the first revolution of SCP track `track` as the
// format's documentation lays them out: a 32-bit offset per track at 0x10,
// the track's header ("TRK", its number, then per revolution the index
// time, the count of values and their offset from the header), values
// big-endian 16-bit ticks of 25 ns, 0 for 65,536 ticks more.
std::vector<std::uint64_t> firstRevolution(const Bytes& scp, std::size_t track) {
  auto le32 = [&scp](std::size_t at) {
    return std::size_t{scp.at(at)} | std::size_t{scp.at(at + 1)} << 8 | std::size_t{scp.at(at + 2)} << 16 |
           std::size_t{scp.at(at + 3)} << 24;
  };
  const std::size_t header = le32(0x10 + 4 * track);
  const std::size_t count = le32(header + 8), at = header + le32(header + 12);
  std::vector<std::uint64_t> intervals;
  std::uint64_t ticks = 0;
  for (std::size_t v = 0; v < count; ++v) {
    const unsigned value = scp.at(at + 2 * v) << 8 | scp.at(at + 2 * v + 1);
    ticks += value == 0 ? 65536 : value;
    if (value == 0) continue;
    intervals.push_back(ticks * 25);
    ticks = 0;
  }
  return intervals;
}

// The cells the loop reads from `intervals`.
std::vector<std::uint8_t> cellsOf(const std::vector<std::uint64_t>& intervals, std::uint32_t cellNs,
                                  const FluxPllSettings& settings) {
  std::vector<std::uint8_t> cells;
  FluxPll pll(cellNs, cells, settings);
  std::size_t next = 0;
  pll.run(
      [&](std::uint64_t& interval) {
        if (next == intervals.size()) return false;
        interval = intervals[next++];
        return true;
      },
      SIZE_MAX);
  pll.finish();
  return cells;
}

// How many of the track's sectors the loop reads soundly from `intervals`.
int soundSectors(const std::vector<std::uint64_t>& intervals, std::uint32_t cellNs, const FluxPllSettings& settings) {
  const std::vector<std::uint8_t> cells = cellsOf(intervals, cellNs, settings);
  int sound = 0;
  for (const auto& sector : decodeTrackCells(cells.data(), cells.size() * 8)) sound += sector.status == 0x00;
  return sound;
}

TEST(FluxPll, SettingsChangeWhatHardFluxGives) {
  // Tracks 1 to 7 of the tool disk, five sectors each, one revolution.
  const fixture::DiskBuilder disk = fixture::toolDisk(8);
  struct Flux {
    int offset, drift, jitter;  // permille, as FluxOptions takes them
  };
  struct Case {
    const char* what;
    Flux flux;
    FluxPllSettings settings;  // the loop given the nominal 2,000 ns cell
    bool whole;                // every sector read soundly, else some lost
  };
  const Flux hard = {60, 60, 250};   // jitter of a quarter cell on a slow, wandering drive
  const Flux steep = {0, 150, 40};   // the speed wandering 15 % either way
  const Flux fast = {-150, 30, 40};  // a drive 15 % fast
  const Case cases[] = {
      {"the defaults on jitter with drift", hard, {}, true},
      {"no phase correction", hard, {kPllFrequencyShift, 0, 0}, false},
      {"the clock moved to each transition", hard, {kPllFrequencyShift, 8, 0}, false},
      {"the defaults on a steep drift", steep, {}, true},
      {"a slower frequency term on a steep drift", steep, {kPllFrequencyShift + 2, kPllPhaseShift, 0}, false},
      {"the defaults started at the nominal cell on a fast drive", fast, {}, false},
      {"started at the fast drive's cell", fast, {kPllFrequencyShift, kPllPhaseShift, -150}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::FluxOptions options;
    options.revolutions = 1;
    options.speedOffsetPermille = c.flux.offset;
    options.driftPermille = c.flux.drift;
    options.jitterPermille = c.flux.jitter;
    const Bytes scp = fixture::scpImage(disk, {4, false, 250, 300}, options);
    int sound = 0;
    for (std::size_t track = 1; track < 8; ++track) {
      sound += soundSectors(firstRevolution(scp, track), 2000, c.settings);
    }
    if (c.whole) {
      EXPECT_EQ(sound, 35);
    } else {
      EXPECT_LT(sound, 35);
    }
  }
}

TEST(FluxPll, SettingsOutOfRangeAreTakenAtTheirEnds) {
  const fixture::DiskBuilder disk = fixture::toolDisk(4);
  fixture::FluxOptions options;
  options.revolutions = 1;
  options.speedOffsetPermille = -150;
  const auto intervals = firstRevolution(fixture::scpImage(disk, {2, false, 250, 300}, options), 2);
  // The offset held within the loop's drift, the shifts within 1 to 16.
  EXPECT_EQ(cellsOf(intervals, 2000, {kPllFrequencyShift, kPllPhaseShift, -100000}),
            cellsOf(intervals, 2000, {kPllFrequencyShift, kPllPhaseShift, -200}));
  EXPECT_EQ(cellsOf(intervals, 2000, {1000, 1000, 0}), cellsOf(intervals, 2000, {16, 16, 0}));
  EXPECT_EQ(cellsOf(intervals, 2000, {0, kPllPhaseShift, 0}), cellsOf(intervals, 2000, {1, kPllPhaseShift, 0}));
}

}  // namespace
