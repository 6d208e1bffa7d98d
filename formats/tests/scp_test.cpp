#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "floptool.h"
#include "flux_damage.h"
#include "format_test_disks.h"
#include "hxc_mfm.h"
#include "image_format.h"
#include "mfm_decoder.h"
#include "plain_pll.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

DecodedDisk decode(const Bytes& file) { return fixture::decodedOrThrow(decodeScp, file); }

const DecodedTrack* findTrack(const DecodedDisk& disk, int index) {
  for (const auto& track : disk.tracks) {
    if (track.cylinder * 2 + track.head == index) return &track;
  }
  return nullptr;
}

const DecodedSector* findSector(const DecodedDisk& disk, int index, int r) {
  const DecodedTrack* track = findTrack(disk, index);
  if (track == nullptr) return nullptr;
  for (const auto& sector : track->sectors) {
    if (sector.r == r) return &sector;
  }
  return nullptr;
}

TEST(Scp, TheLoopHoldsThroughDriftAndJitter) {
  struct Case {
    int offset, drift, jitter;
    std::uint8_t resolution;
  };
  // The last: jitter of a quarter cell either way on a slow, wandering
  // drive, where the loop's phase term decides. It reads whole because half
  // of each transition's error stays as phase; with none of it kept (the
  // frequency term alone) or all of it dropped (the clock moved to each
  // transition) sectors are lost.
  const Case cases[] = {{0, 30, 40, 0},  {100, 0, 30, 0},  {-100, 0, 30, 0}, {0, 100, 30, 0},
                        {60, 40, 50, 0}, {-60, 40, 50, 0}, {0, 30, 40, 1},   {60, 60, 250, 0}};
  DiskBuilder disk = fixture::toolDisk(8);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.drift) + " " + std::to_string(c.jitter) + " " +
                 std::to_string(c.resolution));
    fixture::FluxOptions options;
    options.speedOffsetPermille = c.offset;
    options.driftPermille = c.drift;
    options.jitterPermille = c.jitter;
    options.resolution = c.resolution;
    options.revolutions = 1;
    const DecodedDisk decoded = decode(fixture::scpImage(disk, {4, false, 250, 300}, options));
    EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
    // The rate from the cells in ns, whatever the tick: 2 us cells are
    // 250 kbit/s (those of a drive 10 % fast, 1.8 us, are nearer 300's).
    const unsigned kbps = c.offset <= -100 ? 300 : 250;
    for (const DecodedTrack& track : decoded.tracks) EXPECT_EQ(track.dataRateKbps, kbps);
  }
}

TEST(Scp, EachSectorFromTheFirstRevolutionThatReadItCleanly) {
  DiskBuilder disk = fixture::toolDisk(8);
  fixture::FluxOptions options;
  options.revolutions = 5;
  // Track 3 (cylinder 1, head 1): R2 bad in the first two, R4 in all but
  // the last, R5 in every one; track 0's R7 in the first.
  options.spoils = {{1, 1, 2, {0, 1}}, {1, 1, 4, {0, 1, 2, 3}}, {1, 1, 5, {0, 1, 2, 3, 4}}, {0, 0, 7, {0}}};
  const DecodedDisk decoded = decode(fixture::scpImage(disk, {4, false, 250, 300}, options));
  EXPECT_EQ(decoded.format, "SCP, 5 revolutions");
  struct Expected {
    int track, r, revolution;
    std::uint8_t status;
  };
  for (const Expected& e : {Expected{3, 1, 0, 0x00},
                            {3, 2, 2, 0x00},
                            {3, 3, 0, 0x00},
                            {3, 4, 4, 0x00},
                            {3, 5, 0, 0xB0},
                            {0, 7, 1, 0x00},
                            {0, 8, 0, 0x00}}) {
    SCOPED_TRACE(std::to_string(e.track) + "/" + std::to_string(e.r));
    const DecodedSector* sector = findSector(decoded, e.track, e.r);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->revolution, e.revolution);
    EXPECT_EQ(sector->status, e.status);
  }
  // Apart from the status of the sector no revolution read, the records.
  auto& unread = disk.sector(3, 5);
  unread.status = 0xB0;
  unread.data = findSector(decoded, 3, 5)->data;
  EXPECT_NE(unread.data, fixture::toolDisk(8).sector(3, 5).data);
  EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
  const DecodedTrack* track = findTrack(decoded, 3);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->notes,
            (std::vector<std::string>{"5 sectors, 1 data CRC error", "R2 from revolution 3, R4 from revolution 5"}));
  EXPECT_EQ(findTrack(decoded, 0)->notes, (std::vector<std::string>{"R7 from revolution 2"}));
}

// Flux made from the cells MAME writes for each disk: MAME's encoding, our
// loop and decoder.
TEST(Scp, FluxFromFloptoolsCells) {
  const std::pair<std::string, DiskBuilder> disks[] = {{"sample", fixture::toolDisk()},
                                                       {"read errors", fixture::readErrorsDisk()}};
  for (const auto& [what, disk] : disks) {
    SCOPED_TRACE(what);
    const auto mfm = fixture::convertWithFloptool("d88", disk.build());
    if (!mfm) GTEST_SKIP() << fixture::floptoolMissing();
    HxcMfmImage image;
    std::string problem;
    ASSERT_TRUE(unpackHxcMfm(mfm->data(), mfm->size(), image, problem)) << problem;
    std::vector<fixture::TrackCells> tracks;
    for (const auto& view : image.tracks) {
      fixture::TrackCells cells;
      cells.cylinder = static_cast<int>(view.cylinder);
      cells.head = static_cast<int>(view.head);
      cells.cellCount = view.cellCount;
      cells.packed.assign(view.cells, view.cells + (view.cellCount + 7) / 8);
      tracks.push_back(std::move(cells));
    }
    fixture::FluxOptions options;
    options.revolutions = 4;
    options.speedOffsetPermille = 40;
    options.driftPermille = 40;
    options.jitterPermille = 50;
    options.seed = 7;
    // The blocks' sectors: OPMDRV's first spoiled in the first three
    // revolutions, a music sector in every one.
    options.spoils = {{17, 0, 3, {0, 1, 2}}, {12, 0, 4, {0, 1, 2, 3}}};
    const DecodedDisk decoded = decode(fixture::writeScp(tracks, options));
    DiskBuilder expected = disk;
    auto& unread = expected.sector(24, 4);
    unread.status = 0xB0;
    const DecodedSector* got = findSector(decoded, 24, 4);
    ASSERT_NE(got, nullptr);
    unread.data = got->data;
    EXPECT_EQ(fixture::sectorDifferences(decoded, expected, fixture::StatusesKept::kDataCrcOnly), "");
    ASSERT_NE(findSector(decoded, 34, 3), nullptr);
    EXPECT_EQ(findSector(decoded, 34, 3)->revolution, 3);
    EXPECT_EQ(findSector(decoded, 34, 3)->status, 0x00);
  }
}

TEST(Scp, BrokenContainers) {
  fixture::FluxOptions options;
  options.revolutions = 2;
  const Bytes good = fixture::scpImage(fixture::toolDisk(2), {1, false, 250, 300}, options);
  // Offsets at 0x10 (168 of them), track 0's header at 0x2B0 (4 + 24
  // bytes), its first revolution's values at 0x2CC.
  const std::vector<fixture::BrokenContainer> cases = {
      {"empty", [](Bytes& f) { f.clear(); }, "the header is cut short (0 of 16 bytes)"},
      {"cut in the header", [](Bytes& f) { f.resize(15); }, "the header is cut short (15 of 16 bytes)"},
      {"cut in the offsets", [](Bytes& f) { f.resize(0x10 + 5); },
       "the track offsets (2 at 16) pass the end of the file"},
      {"cut in a track header", [](Bytes& f) { f.resize(0x2B0 + 20); },
       "the header of track 0 (at 688) passes the end of the file"},
      {
          "cut in the flux",
          [](Bytes& f) { f.resize(0x2CC + 100); },
          "revolution 1 of track 0 (",
      },
      {"zeros from the track offsets on", [](Bytes& f) { std::fill(f.begin() + 0x10, f.end(), 0); },
       "the track offsets from track 0 on are zeros that fill the file from byte "},
      {"no revolutions", [](Bytes& f) { f[5] = 0; }, "the header says 0 revolutions"},
      {"tracks backwards",
       [](Bytes& f) {
         f[6] = 1;
         f[7] = 0;
       },
       "the header says tracks 1 to 0"},
      {"tracks past 167", [](Bytes& f) { f[7] = 168; }, "the header says tracks 0 to 168"},
      {"8-bit values", [](Bytes& f) { f[9] = 8; }, "8-bit flux values are not supported"},
      {"a track offset past the end", [](Bytes& f) { fixture::putLe32(f, 0x10, 0xFFFFFFF0u); },
       "the header of track 0 (at 4294967280) passes the end of the file"},
      {"a wrong track header", [](Bytes& f) { f[0x2B0 + 3] = 1; },
       "the header of track 0 (at 688) is not that track's"},
      {"too many values", [](Bytes& f) { fixture::putLe32(f, 0x2B0 + 4 + 4, 0xFFFFFFFFu); },
       "revolution 1 of track 0 (4294967295 values at 716) passes the end of the file"},
      {"values past the end", [](Bytes& f) { fixture::putLe32(f, 0x2B0 + 4 + 12 + 8, 0xFFFFFFFFu); },
       "revolution 2 of track 0 ("},
      {"more revolutions than stored", [](Bytes& f) { f[5] = 3; }, "revolution 3 of track 0 ("},
      {"revolutions sharing their values",
       [](Bytes& f) {
         // Both of track 0's revolutions: every value from the first on.
         for (int r = 0; r < 2; ++r) {
           fixture::putLe32(f, 0x2B0 + 4 + 12 * r + 4, static_cast<std::uint32_t>((f.size() - 0x2CC) / 2));
           fixture::putLe32(f, 0x2B0 + 4 + 12 * r + 8, 28);
         }
       },
       "the revolutions of track 0 and those before it claim more flux values than the file holds"},
      {"revolutions past the end",
       [](Bytes& f) {
         f[5] = 255;
         f.resize(0x2B0 + 600);
       },
       "the header of track 0 (at 688) passes the end of the file"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeScp, good, cases), "");
}

TEST(Scp, AFileCutShortFails) {
  fixture::FluxOptions options;
  options.revolutions = 2;
  const Bytes good = fixture::scpImage(fixture::toolDisk(2), {1, false, 250, 300}, options);
  EXPECT_EQ(fixture::cutsThatDecode(decodeScp, good, 800, 1499), "");
}

TEST(Scp, FluxOfNothingButOverflowsMakesNoWork) {
  // Every value 0: each adds 65,536 ticks and no transition comes.
  fixture::FluxOptions options;
  options.revolutions = 1;
  Bytes file = fixture::scpImage(fixture::toolDisk(1), {1, false, 250, 300}, options);
  const std::size_t next = file[0x14] | (file[0x15] << 8) | (file[0x16] << 16);
  for (std::size_t i = 0x2B0 + 16; i < next; ++i) file[i] = 0;
  DecodedDisk disk;
  std::string problem;
  EXPECT_TRUE(decodeScp(file.data(), file.size(), disk, problem)) << problem;
  // Track 0's flux is no flux: nothing is said of it. Track 1 (unformatted,
  // its flux without a mark) is said to be so.
  ASSERT_EQ(disk.tracks.size(), 1u);
  EXPECT_EQ(disk.tracks[0].head, 1);
  EXPECT_TRUE(disk.tracks[0].sectors.empty());
  EXPECT_EQ(disk.tracks[0].notes, std::vector<std::string>{"flux in 1 revolution, no sector ID"});
}

}  // namespace

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// Each track's sectors by R, so that disks read from another index compare.
DecodedDisk byRecord(DecodedDisk disk) {
  for (auto& track : disk.tracks) {
    std::stable_sort(track.sectors.begin(), track.sectors.end(),
                     [](const DecodedSector& a, const DecodedSector& b) { return a.r < b.r; });
  }
  return disk;
}

// Every sector of `disk` (tracks 0 to trackCount - 1) spoiled in every
// revolution but `kept`.
std::vector<fixture::FluxSpoil> spoiledButIn(const DiskBuilder& disk, int revolutions, int kept) {
  std::vector<fixture::FluxSpoil> spoils;
  std::vector<int> others;
  for (int r = 0; r < revolutions; ++r) {
    if (r != kept) others.push_back(r);
  }
  for (const auto& [index, records] : disk.tracks()) {
    for (const auto& record : records) spoils.push_back({index / 2, index % 2, record.r, others});
  }
  return spoils;
}

TEST(Scp, BothLayoutsReadEveryRevolutionAlike) {
  const DiskBuilder disk = fixture::toolDisk(6);
  struct Case {
    const char* what;
    int indexPermille;  // where the index sits, in thousandths of a turn from the track's start
    // Each index pulse up to 7 us early or late, so that the time carried
    // over the index differs from turn to turn.
    bool continuous;
    // Track 0's last revolution given a duration of exactly the sum of its
    // values: no revolution's values sum to more than its duration, so the
    // file is still cut at the index.
    bool lastLastsItsValues = false;
  };
  const Case cases[] = {{"cut at the index", 0, false},
                        {"one stream", 0, true},
                        {"cut at the index, 0.37 on", 370, false},
                        {"one stream, 0.37 on", 370, true},
                        {"cut at the index, 0.61 on", 610, false},
                        {"one stream, 0.61 on", 610, true},
                        {"cut at the index, 0.37 on, a revolution lasting its values", 370, false, true}};
  // The SCP layout as documented: track 0's header at the 32-bit offset at
  // 0x10, "TRK" and its number, then per revolution its duration, its
  // count of 16-bit big-endian values and their offset from the header.
  const auto lastLastsItsValues = [](Bytes& scp) {
    auto le32 = [&scp](std::size_t at) {
      return std::uint32_t{scp.at(at)} | std::uint32_t{scp.at(at + 1)} << 8 | std::uint32_t{scp.at(at + 2)} << 16 |
             std::uint32_t{scp.at(at + 3)} << 24;
    };
    const std::size_t entry = le32(0x10) + 4 + 12 * (std::size_t{scp.at(5)} - 1);
    const std::size_t at = le32(0x10) + le32(entry + 8);
    std::uint32_t sum = 0;
    for (std::size_t v = 0; v < le32(entry + 4); ++v) {
      const std::uint32_t value = std::uint32_t{scp.at(at + 2 * v)} << 8 | scp.at(at + 2 * v + 1);
      sum += value == 0 ? 65536 : value;
    }
    ASSERT_LT(sum, le32(entry));
    fixture::putLe32(scp, entry, sum);
  };
  // The last revolution has no flux after it: a sector across its end is
  // read on from its own start, which only a jitter-free index would fit.
  // So each revolution but the last is the one read whole.
  for (const Case& c : cases) {
    for (int kept = 0; kept < 2; ++kept) {
      SCOPED_TRACE(std::string(c.what) + ", read whole only in revolution " + std::to_string(kept + 1));
      std::vector<fixture::TrackCells> tracks = fixture::encodeDisk(disk, 3);
      for (auto& track : tracks) {
        const int cylinder = track.cylinder, head = track.head;
        track = fixture::rotated(track, track.cellCount * static_cast<std::size_t>(c.indexPermille) / 1000);
        track.cylinder = cylinder;
        track.head = head;
      }
      fixture::FluxOptions options;
      options.revolutions = 3;
      options.continuous = c.continuous;
      options.speedOffsetPermille = 15;
      options.indexJitterNs = 7000;
      options.spoils = spoiledButIn(disk, 3, kept);
      Bytes file = fixture::writeScp(tracks, options);
      if (c.lastLastsItsValues) lastLastsItsValues(file);
      const DecodedDisk decoded = byRecord(decode(file));
      EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
    }
  }
}

TEST(Scp, NoiseBetweenTheFieldsLosesNoSector) {
  // Track 0: five 1,024-byte sectors (their fields end at cell 95,600 of
  // 100,000); track 1: four (ending at 76,400); track 2: twelve FM sectors
  // of 128 bytes (ending at 85,000); track 3: sixteen of 256 bytes.
  DiskBuilder disk = fixture::toolDisk(4);
  std::swap(disk.track(0), disk.track(3));
  for (auto& record : disk.track(0)) record.c = 0, record.h = 0;
  for (auto& record : disk.track(3)) record.c = 1, record.h = 1;
  disk.track(1).pop_back();
  disk.track(2).clear();
  for (int r = 1; r <= 12; ++r) {
    fixture::SectorRecord record = fixture::sectorRecord(1, 0, r, 0, fixture::sectorPattern(2, r, 128));
    record.density = 0x40;
    disk.addSector(2, record);
  }
  struct Case {
    const char* what;
    std::vector<fixture::FluxNoise> noise;
    int spoiledTrack, spoiledR;  // the sector the noise lies over, if any (0)
  };
  const Case cases[] = {
      {"noise in gap 4", {{0, 0, 97800, 100000}}, 0, 0},
      {"noise over the last 12 % of a track", {{0, 1, 88000, 100000}}, 0, 0},
      {"noise over the last 12 % of an FM track", {{1, 0, 88000, 100000}}, 0, 0},
      {"noise in gap 4 and before the first sector", {{1, 1, 98000, 100000}, {1, 1, 0, 900}}, 0, 0},
      {"noise in every gap 4",
       {{0, 0, 97000, 100000}, {0, 1, 80000, 100000}, {1, 0, 88000, 100000}, {1, 1, 98500, 100000}},
       0,
       0},
      {"noise over a sector's data, the loop locking again after it", {{0, 0, 42000, 50000}}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::FluxOptions options;
    options.revolutions = 2;
    options.noise = c.noise;
    const DecodedDisk decoded = decode(fixture::scpImage(disk, {2, false, 250, 300}, options));
    DiskBuilder expected = disk;
    if (c.spoiledR != 0) {
      auto& record = expected.sector(c.spoiledTrack, c.spoiledR);
      record.status = 0xB0;
      const DecodedSector* got = findSector(decoded, c.spoiledTrack, c.spoiledR);
      ASSERT_NE(got, nullptr);
      record.data = got->data;
    }
    EXPECT_EQ(fixture::sectorDifferences(decoded, expected), "");
    for (const auto& track : decoded.tracks) {
      std::set<int> seen;
      for (const auto& sector : track.sectors)
        EXPECT_TRUE(seen.insert(sector.r).second) << "R" << int{sector.r} << " twice";
    }
  }
}

TEST(Scp, TheHeadsByteSaysHowTracksAreNumbered) {
  // One side read: its tracks at 2 x cylinder + head, as the format's
  // description has it (side 1's landed at D88 track 4c + 3, side 0's was
  // taken for a double step), or numbered by cylinder, as older writers
  // did; one cylinder of the older layout on side 1 is told by its number
  // (track 0) too.
  struct Case {
    std::uint8_t heads;
    bool consecutive;
    int cylinders;
    std::uint8_t lastTrack;
  };
  const Case cases[] = {{1, true, 4, 3}, {2, true, 4, 3}, {1, false, 4, 6}, {2, false, 4, 7}, {2, true, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.heads) + (c.consecutive ? " by cylinder" : " at 2c + h") + ", " +
                 std::to_string(c.cylinders) + " cylinders");
    const DiskBuilder disk = fixture::toolDisk(2 * c.cylinders);
    fixture::FluxOptions options;
    options.revolutions = 1;
    options.heads = c.heads;
    options.consecutiveOneSide = c.consecutive;
    const Bytes file = fixture::scpImage(disk, {c.cylinders, false, 250, 300}, options);
    ASSERT_EQ(file[0x0A], c.heads);
    ASSERT_EQ(file[0x07], c.lastTrack);
    const DecodedDisk decoded = decode(file);
    DiskBuilder expected;
    for (const auto& [index, records] : disk.tracks()) {
      if (index % 2 == c.heads - 1) expected.track(index) = records;
    }
    EXPECT_EQ(fixture::sectorDifferences(decoded, expected), "");
    EXPECT_EQ(decoded.tracks.size(), static_cast<std::size_t>(c.cylinders));
    EXPECT_EQ(decoded.format, "SCP, 1 revolution");
    for (const auto& track : decoded.tracks) EXPECT_EQ(track.head, c.heads - 1);
  }
}

}  // namespace

namespace {

// The sync of the ID of sector `r` in `track` broken (its first A1 written
// with its clock), so that no ID of R`r` is read from these cells.
void breakIdSync(fixture::TrackCells& track, int r) {
  const std::size_t clock = fixture::idSyncCell(track, r) + 10;  // 0x4489 becomes 0x44A9
  track.packed[clock >> 3] = static_cast<std::uint8_t>(track.packed[clock >> 3] | (0x80 >> (clock & 7)));
}

TEST(Scp, ASectorOnlyALaterRevolutionReadTakesItsPlaceOnTheTrack) {
  // Track 0's R3 and track 1's R1 and R5 (its first and last) have no
  // readable ID in the first revolution: the second gives them, each in
  // its place among the sectors the first gave.
  const DiskBuilder disk = fixture::toolDisk(2);
  fixture::FluxOptions options;
  options.revolutions = 2;
  options.alter = [](int revolution, fixture::TrackCells& track) {
    if (revolution != 0) return;
    if (track.cylinder == 0 && track.head == 0) breakIdSync(track, 3);
    if (track.cylinder == 0 && track.head == 1) {
      breakIdSync(track, 1);
      breakIdSync(track, 5);
    }
  };
  const DecodedDisk decoded = decode(fixture::scpImage(disk, {1, false, 250, 300}, options));
  EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
  ASSERT_NE(findTrack(decoded, 0), nullptr);
  ASSERT_NE(findTrack(decoded, 1), nullptr);
  EXPECT_EQ(findTrack(decoded, 0)->notes, (std::vector<std::string>{"R3 from revolution 2"}));
  EXPECT_EQ(findTrack(decoded, 1)->notes,
            (std::vector<std::string>{"R1 from revolution 2, R5 from revolution 2"}));
}

TEST(Scp, AGarbageSizeFromAFailedIdReadsNoLongRecord) {
  // Track 0's R3 read with a garbage size code in its ID in the first
  // revolution, and as R4 with one in the second: neither reads the
  // sectors after it as one long record, and the third revolution's sound
  // R3 is the one sector there. No record stands beside the sound ones.
  const DiskBuilder disk = fixture::toolDisk(2);
  fixture::FluxOptions options;
  options.revolutions = 3;
  options.alter = [](int revolution, fixture::TrackCells& track) {
    if (track.cylinder != 0 || track.head != 0 || revolution == 2) return;
    fixture::setIdByte(track, 3, 3, 0xE7);
    if (revolution == 1) fixture::setIdByte(track, 3, 2, 4);
  };
  const DecodedDisk decoded = decode(fixture::scpImage(disk, {1, false, 250, 300}, options));
  EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
  ASSERT_NE(findTrack(decoded, 0), nullptr);
  EXPECT_EQ(findTrack(decoded, 0)->notes, (std::vector<std::string>{"R3 from revolution 3"}));
  for (const DecodedSector& copy : findTrack(decoded, 0)->revolutionCopies) EXPECT_LE(copy.data.size(), 256u);
}

TEST(Scp, ARevolutionSilentBeforeItsIndexReadsEachIdOnce) {
  // One revolution of three reads noise in gap 4 (or not), then nothing up
  // to the index. Its cells were counted from its first transition to its
  // last, so its sectors stood at other angles than the other turns' and
  // the track held them twice; the turn is as long as the others.
  const DiskBuilder disk = fixture::toolDisk(2);
  for (const bool continuous : {false, true}) {
    for (const bool noise : {false, true}) {
      for (int silent = 0; silent < 3; ++silent) {
        SCOPED_TRACE(std::string(continuous ? "one stream" : "cut at the index") + (noise ? ", noise" : "") +
                     ", revolution " + std::to_string(silent + 1));
        fixture::FluxOptions options;
        options.revolutions = 3;
        options.continuous = continuous;
        options.alter = [silent, noise](int revolution, fixture::TrackCells& track) {
          if (revolution != silent) return;
          for (std::size_t i = 97000; i < track.cellCount; ++i) {
            // Transitions 1 to 3 cells apart, no code's spacing, then none.
            const bool on = noise && i < 98000 && (i % 3 == 0 || i % 7 == 0);
            const auto mask = static_cast<std::uint8_t>(0x80u >> (i & 7));
            track.packed[i >> 3] =
                static_cast<std::uint8_t>(on ? track.packed[i >> 3] | mask : track.packed[i >> 3] & ~mask);
          }
        };
        const DecodedDisk decoded = decode(fixture::scpImage(disk, {1, false, 250, 300}, options));
        EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
        // Every sector read cleanly once: nothing to note of any track.
        for (const auto& track : decoded.tracks) {
          EXPECT_TRUE(track.notes.empty()) << (track.notes.empty() ? "" : track.notes.front());
        }
      }
    }
  }
}

TEST(Scp, ASectorAtTheIndexIsOneSectorOnEitherSideOfIt) {
  // Each track turned so that R1's ID sync starts a cell after the index
  // in the first revolution, and (the index coming four cells later) two
  // cells before its end in the others: one revolution reads R1 at its
  // start, the others at the end of the one before. Either way it is one
  // place round the track, and one sector.
  const DiskBuilder disk = fixture::toolDisk(2);
  for (const bool continuous : {false, true}) {
    SCOPED_TRACE(continuous ? "one stream" : "cut at the index");
    std::vector<fixture::TrackCells> tracks = fixture::encodeDisk(disk, 1);
    for (auto& track : tracks) {
      const int cylinder = track.cylinder, head = track.head;
      track = fixture::rotated(track, fixture::idSyncCell(track, 1) - 1);
      track.cylinder = cylinder;
      track.head = head;
    }
    fixture::FluxOptions options;
    options.revolutions = 4;
    options.continuous = continuous;
    options.alter = [](int revolution, fixture::TrackCells& track) {
      if (revolution == 0) return;
      const int cylinder = track.cylinder, head = track.head;
      track = fixture::rotated(track, 3);
      track.cylinder = cylinder;
      track.head = head;
    };
    const DecodedDisk decoded = decode(fixture::writeScp(tracks, options));
    EXPECT_EQ(fixture::sectorDifferences(byRecord(decoded), disk), "");
  }
}

}  // namespace

namespace {

TEST(Scp, AWornTrackKeepsItsIdsThroughNoiseInItsData) {
  // Five sound IDs of 1,024-byte sectors whose data fields are mostly noise
  // (transitions 0.5 to 1.5 us apart, more of them than of the data): the
  // cell estimate took the noise's band, and the track gave no sector, or
  // FM junk. The other plausible cells are tried: each ID kept, MFM, with
  // its data CRC error.
  DiskBuilder disk;
  disk.track(0) = fixture::toolDisk(4).tracks().at(2);
  for (auto& record : disk.track(0)) record.c = 0, record.h = 0;
  const auto tracks = fixture::encodeDisk(disk, 1);
  for (const int jitter : {40, 120}) {
    for (const std::size_t noisyBytes : {400, 950}) {
      SCOPED_TRACE("jitter " + std::to_string(jitter) + ", " + std::to_string(noisyBytes) + " bytes of noise");
      fixture::FluxOptions options;
      options.revolutions = 2;
      options.jitterPermille = jitter;
      for (int r = 1; r <= 5; ++r) {
        const std::size_t at = fixture::dataFieldCell(tracks[0], r);
        options.noise.push_back({0, 0, at + 16 * (1000 - noisyBytes), at + 16 * 1000});
      }
      const DecodedDisk decoded = decode(fixture::writeScp(tracks, options));
      const DecodedTrack* track = findTrack(decoded, 0);
      ASSERT_NE(track, nullptr);
      ASSERT_EQ(track->sectors.size(), 5u);
      for (std::size_t s = 0; s < 5; ++s) {
        EXPECT_EQ(track->sectors[s].r, s + 1);
        EXPECT_EQ(track->sectors[s].density, 0x00);
        EXPECT_EQ(track->sectors[s].status, 0xB0);
        EXPECT_EQ(track->sectors[s].data.size(), 1024u);
      }
      EXPECT_EQ(track->notes, std::vector<std::string>{"5 sectors, 5 data CRC errors"});
    }
  }
}

}  // namespace
namespace {

TEST(Scp, TheLoopFollowsARandomWalkOfTheSpeedAsAPlainLoopDoes) {
  // The drive's speed wandering at random from transition to transition
  // (by up to 1.6 to 3.2 % a step, held within 10 %): the usual loop, slow
  // to follow, lost most sectors a plain loop reads. It reads at least as
  // many, and at the gentler walks all.
  const DiskBuilder disk = fixture::toolDisk(16);
  for (const int step : {160, 240, 320}) {
    SCOPED_TRACE("steps of " + std::to_string(step) + " tenths of a thousandth");
    fixture::FluxOptions options;
    options.revolutions = 1;
    options.driftPermille = 0;
    options.walkPermille = 100;
    options.walkStepPermille = step;
    const Bytes file = fixture::scpImage(disk, {8, false, 250, 300}, options);
    std::size_t ours = 0, plain = 0, built = 0;
    const DecodedDisk decoded = decode(file);
    for (const auto& track : decoded.tracks) {
      for (const auto& sector : track.sectors) ours += sector.status == 0x00;
    }
    for (const auto& [index, records] : disk.tracks()) {
      built += records.size();
      const fixture::TrackCells cells = fixture::plainPllCells(fixture::scpIntervalsNs(file, index, 0), 2000);
      for (const auto& sector : decodeTrackCells(cells.packed.data(), cells.cellCount)) plain += sector.status == 0x00;
    }
    EXPECT_GE(ours, plain);
    if (step == 160) {
      EXPECT_EQ(ours, built);
    }
  }
}

}  // namespace

namespace {

TEST(Scp, AHardTrackTriesTheCellTheDisksOtherTracksShow) {
  // A drive a quarter slow (2,500 ns cells, beyond the loop's reach from
  // any standard cell), and track 0's data fields all but wholly noise: its
  // own flux shows neither the data's cell nor a peak near it. The cell
  // the disk's other tracks show is tried too, on the whole decode and on
  // the track decoded alone alike.
  DiskBuilder disk = fixture::toolDisk(6);
  const auto tracks = fixture::encodeDisk(disk, 3);
  fixture::FluxOptions options;
  options.revolutions = 1;
  options.speedOffsetPermille = 250;
  options.driftPermille = 0;
  const auto& records = disk.tracks().at(0);
  for (const auto& record : records) {
    const std::size_t at = fixture::dataFieldCell(tracks[0], record.r);
    options.noise.push_back({0, 0, at + 16 * 4, at + 16 * (record.data.size() - 2)});
  }
  const Bytes file = fixture::writeScp(tracks, options);
  const DecodedDisk decoded = decode(file);
  const DecodedTrack* track = findTrack(decoded, 0);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->sectors.size(), records.size());
  for (const auto& sector : track->sectors) EXPECT_EQ(sector.status, 0xB0);
  TrackListing listing;
  std::string problem;
  ASSERT_TRUE(listScp(file.data(), file.size(), listing, problem)) << problem;
  ASSERT_FALSE(listing.tracks.empty());
  EXPECT_EQ(listing.tracks[0].decode().sectors.size(), records.size());
}

}  // namespace
