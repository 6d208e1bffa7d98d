// The loop's settings: the defaults are the loop every flux reader uses;
// others change what a hard track gives, each in the direction it says.
#include "flux_pll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

namespace {

// The cells, as '0' and '1', of `count` cells packed MSB first.
std::string cellText(const std::vector<std::uint8_t>& packed, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += ((packed.at(i / 8) >> (7 - i % 8)) & 1) != 0 ? '1' : '0';
  return text;
}

TEST(FluxPll, CellsOfIntervals) {
  // The loop given the 2,000 ns cell: each interval ends in the cell nearest
  // to where the clock, moved on by the phase kept from the transition
  // before, expects it. Fewer than four transitions: the period has not
  // moved yet.
  struct Case {
    const char* what;
    std::vector<std::uint64_t> intervalsNs;
    FluxPllSettings settings;
    std::size_t limit;
    std::string cells;  // as read, every transition a 1 in the cell it falls in
    bool more;          // whether the last transition was taken whole
  };
  const std::string gap = std::string(99, '0') + "1";
  const Case cases[] = {
      {"two, three and four cells", {4000, 6000, 8000}, {}, SIZE_MAX, "010010001", true},
      {"a long gap, then two cells", {200000, 4000}, {}, SIZE_MAX, gap + "01", true},
      // 2.65 cells; 1.85 less the 0.175 kept; 3.35 less 0.1625.
      {"late and early transitions", {5300, 3700, 6700}, {}, SIZE_MAX, "00101001", true},
      // 0.4 cells late, of which half stays as phase: the next 2.35 cells
      // read as 2.55, three cells.
      {"half the error kept as phase", {4800, 4700}, {}, SIZE_MAX, "01001", true},
      {"no phase kept", {4800, 4700}, {kPllFrequencyShift, 16, 0}, SIZE_MAX, "0101", true},
      // 2.15 cells read as 2.55 with all of it kept, as 2.35 with half.
      {"all the error kept as phase", {4800, 4300}, {kPllFrequencyShift, 0, 0}, SIZE_MAX, "01001", true},
      {"half kept, 2.15 cells read as 2.35", {4800, 4300}, {}, SIZE_MAX, "0101", true},
      {"a transition that would pass the limit is not taken", {4000, 4000, 4000}, {}, 5, "0101", false},
      {"the limit reached at a transition", {4000, 4000}, {}, 4, "0101", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> cells;
    FluxPll pll(2000, cells, c.settings);
    bool more = true;
    for (std::uint64_t interval : c.intervalsNs) {
      if (!more) break;
      more = pll.transition(interval, c.limit);
    }
    pll.finish();
    EXPECT_EQ(more, c.more);
    ASSERT_EQ(pll.cellCount(), c.cells.size());
    ASSERT_EQ(cells.size(), (c.cells.size() + 7) / 8);
    EXPECT_EQ(cellText(cells, c.cells.size()), c.cells);
    // The last byte padded with empty cells.
    EXPECT_EQ(cellText(cells, 8 * cells.size()).substr(c.cells.size()),
              std::string(8 * cells.size() - c.cells.size(), '0'));
  }
}

TEST(FluxPll, ALongGapStopsAtTheLimit) {
  std::vector<std::uint8_t> cells;
  FluxPll pll(2000, cells);
  EXPECT_TRUE(pll.transition(4000, 40));
  EXPECT_FALSE(pll.transition(200000, 40));
  pll.finish();
  ASSERT_LE(pll.cellCount(), 40u);
  ASSERT_GE(pll.cellCount(), 2u);
  EXPECT_EQ(cellText(cells, pll.cellCount()), "01" + std::string(pll.cellCount() - 2, '0'));
}

}  // namespace

namespace {

TEST(FluxPll, TheCellOfARevolutionFromItsIntervals) {
  auto repeated = [](std::vector<std::uint32_t> pattern, std::size_t times) {
    std::vector<std::uint32_t> intervals;
    for (std::size_t i = 0; i < times; ++i) intervals.insert(intervals.end(), pattern.begin(), pattern.end());
    return intervals;
  };
  struct Case {
    const char* what;
    std::vector<std::uint32_t> intervalsNs;
    std::uint32_t cellNs;
  };
  const Case cases[] = {
      {"MFM's 2, 3 and 4 cells of 2,000 ns", repeated({4000, 6000, 8000, 4000}, 200), 2000},
      // Their mean: 18,450 ns over 9 cells, whichever cell tried found them.
      {"2, 3 and 4 cells of 2,050 ns", repeated({4100, 6150, 8200}, 200), 2050},
      {"high density: 2, 3 and 4 cells of 1,000 ns", repeated({2000, 3000, 4000}, 200), 1000},
      // 4,000 ns is also 4 cells of 1,000 and 3 of 1,333: the longest cell
      // that takes them all wins.
      {"one span only", repeated({4000}, 500), 2000},
      {"FM's 2 and 4 cells of 2,000 ns", repeated({8000, 4000, 4000}, 200), 2000},
      {"no interval", {}, 2000},
      {"nothing any cell's spans take in", repeated({100, 200}, 100), 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(estimateCellNs(c.intervalsNs), c.cellNs);
  }
}

TEST(FluxPll, OtherPlausibleCellsAfterTheEstimate) {
  // A weak high-density track read mostly as its 3-cell band (3,000 ns),
  // beside noise at 618 ns: the estimate takes the wrong band; the cells
  // tried after it hold the data's 1,000 ns, and 2/3 and 3/2 of the
  // estimate, and the standard cells, each once.
  std::vector<std::uint32_t> intervals;
  for (int i = 0; i < 300; ++i) intervals.insert(intervals.end(), {1236, 1854, 1854, 2472});
  for (int i = 0; i < 100; ++i) intervals.insert(intervals.end(), {2000, 3000, 4000});
  const std::vector<std::uint32_t> cells = candidateCellsNs(intervals);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.front(), estimateCellNs(intervals));
  const auto near = [&cells](std::uint32_t cell) {
    return std::any_of(cells.begin(), cells.end(), [cell](std::uint32_t c) { return c * 100 > cell * 97 && c * 100 < cell * 103; });
  };
  EXPECT_TRUE(near(618));
  EXPECT_TRUE(near(1000));
  EXPECT_TRUE(near(cells.front() * 2 / 3));
  EXPECT_TRUE(near(cells.front() * 3 / 2));
  for (std::uint32_t standard : {2000u, 1667u, 1000u}) EXPECT_TRUE(near(standard));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(cells[i], cells[j]);
  }
  // Nothing to go by: the standard cells.
  EXPECT_EQ(candidateCellsNs({}), (std::vector<std::uint32_t>{2000, 1667, 1000}));
}

TEST(FluxPll, TheStandardRateNearestACell) {
  // 1,000, 1,667 and 2,000 ns cells (500, 300 and 250 kbit/s); between two,
  // the nearer by ratio: 1,291 and 1,826 ns are the geometric means.
  const std::pair<std::uint32_t, unsigned> cases[] = {{800, 500},  {1000, 500}, {1290, 500}, {1292, 300}, {1667, 300},
                                                      {1825, 300}, {1827, 250}, {2000, 250}, {4000, 250}};
  for (const auto& [cellNs, kbps] : cases) EXPECT_EQ(standardBitRateKbps(cellNs), kbps) << cellNs;
}

}  // namespace

namespace {

// Intervals (in ns) of a 2,000 ns cell on a drive whose speed wanders by up
// to `driftPermille` either way, each transition moved by up to
// `jitterPermille` of a cell, with now and then a span no code writes (one
// cell, five to nine, a long gap). From a fixed generator of its own, so
// that every platform reads the same flux.
std::vector<std::uint64_t> wanderingFlux(std::size_t count, int driftPermille, int jitterPermille, std::uint32_t seed) {
  std::uint32_t state = seed;
  auto next = [&state](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  std::vector<std::uint64_t> intervals;
  std::int64_t speed = 0;  // permille slower than nominal
  for (std::size_t i = 0; i < count; ++i) {
    speed += static_cast<std::int64_t>(next(5)) - 2;
    speed = std::max<std::int64_t>(-driftPermille, std::min<std::int64_t>(driftPermille, speed));
    const std::uint32_t kind = next(100);
    std::int64_t cells = 2 + next(3);
    if (kind < 3) cells = 1;
    if (kind >= 3 && kind < 6) cells = 5 + next(5);
    if (kind == 6) cells = 40 + next(300);
    const std::int64_t jitter =
        static_cast<std::int64_t>(next(2 * static_cast<std::uint32_t>(jitterPermille) + 1)) - jitterPermille;
    const std::int64_t ns = (cells * 1000 + jitter) * 2 * (1000 + speed) / 1000;
    intervals.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(ns, 1)));
  }
  return intervals;
}

TEST(FluxPll, TheArrayLoopReadsAsOneTransitionAtATime) {
  // The array loop keeps its state apart from the step; whatever it is
  // given, in whatever pieces, it must read the cells the step reads.
  struct Case {
    const char* what;
    int drift, jitter;
    FluxPllSettings settings;
    std::size_t limit;
    std::vector<std::size_t> pieces;  // the array handed over this many at a time, the rest at once
  };
  const std::size_t kCount = 40000;
  const Case cases[] = {
      {"steady flux, at once", 0, 30, {}, SIZE_MAX, {}},
      {"drift and jitter, at once", 150, 200, {}, SIZE_MAX, {}},
      {"drift and jitter, in uneven pieces", 150, 200, {}, SIZE_MAX, {1, 2, 3, 5, 4096, 7, 16384, 1}},
      {"heavy jitter, no phase kept", 100, 350, {kPllFrequencyShift, 16, 0}, SIZE_MAX, {}},
      {"all the error kept as phase, a fast frequency term", 100, 250, {1, 0, 0}, SIZE_MAX, {3, 3, 3}},
      {"started long", 50, 100, {kPllFrequencyShift, kPllPhaseShift, 150}, SIZE_MAX, {}},
      {"stopped at a limit", 120, 200, {}, 51237, {10, 2000}},
      {"stopped at a limit in a piece", 120, 200, {}, 3001, {1000, 1000, 1000}},
      // 0: the limit is the cells of the first 1,000 intervals exactly, the
      // 1,000th taken and the one after not.
      {"a limit reached at a transition", 120, 200, {}, 0, {}},
      {"a limit reached at a transition, in pieces", 120, 200, {}, 0, {999, 1, 1}},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint64_t> intervals = wanderingFlux(kCount, c.drift, c.jitter, seed++);
    std::size_t limit = c.limit;
    if (limit == 0) {
      std::vector<std::uint8_t> unused;
      FluxPll first(2000, unused, c.settings);
      for (std::size_t i = 0; i < 1000; ++i) ASSERT_TRUE(first.transition(intervals[i], SIZE_MAX));
      limit = first.cellCount();
    }

    std::vector<std::uint8_t> stepped;
    FluxPll one(2000, stepped, c.settings);
    std::size_t steppedTaken = 0;
    while (steppedTaken < intervals.size() && one.transition(intervals[steppedTaken], limit)) ++steppedTaken;
    one.finish();

    std::vector<std::uint8_t> run;
    FluxPll array(2000, run, c.settings);
    std::size_t taken = 0;
    bool stopped = false;
    std::vector<std::size_t> pieces = c.pieces;
    pieces.push_back(intervals.size());
    for (std::size_t piece : pieces) {
      const std::size_t n = std::min(piece, intervals.size() - taken);
      const std::size_t took = array.runIntervals(intervals.data() + taken, n, limit);
      taken += took;
      if (took < n) {
        stopped = true;
        break;
      }
    }
    array.finish();

    EXPECT_EQ(stopped, limit != SIZE_MAX);
    if (c.limit == 0) { EXPECT_EQ(steppedTaken, 1000u); }
    EXPECT_EQ(taken, steppedTaken);
    EXPECT_EQ(array.cellCount(), one.cellCount());
    ASSERT_EQ(run.size(), stepped.size());
    EXPECT_TRUE(run == stepped) << "the cells differ from byte "
                                << (std::mismatch(run.begin(), run.end(), stepped.begin()).first - run.begin());
  }
}

}  // namespace
