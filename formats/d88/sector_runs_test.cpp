#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>
#include <functional>
#include <string>

#include "d88_builder.h"
#include "d88_image.h"
#include "opened_image_test_fixture.h"
#include "program_run.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kUntouched = 0xEE;

using fixture::changedToolDisk;
using fixture::prefix;

// With the sector range the cutter sets, 1 to 5.
struct Loaded : fixture::OpenImage {
  explicit Loaded(const Bytes& bytes) : OpenImage(bytes, 1, 5) { EXPECT_TRUE(opened); }
};

// The sectors' data in order, as the builder stored them.
Bytes sectors(DiskBuilder& disk, std::initializer_list<std::pair<int, int>> trackAndR) {
  Bytes all;
  for (const auto& [track, r] : trackAndR) {
    const Bytes& data = disk.sector(track, r).data;
    all.insert(all.end(), data.begin(), data.end());
  }
  return all;
}


TEST(ListSectorIds, StoresIdsInFileOrderWithinTheRoom) {
  struct Case {
    const char* what;
    std::function<void(DiskBuilder&)> change;
    int track, room;
    Bytes expected;
  } cases[] = {
      {"a whole track", nullptr, 35, 100, {17, 1, 1, 3, 17, 1, 2, 3, 17, 1, 3, 3, 17, 1, 4, 3, 17, 1, 5, 3}},
      {"room 6 holds one entry", nullptr, 35, 6, {17, 1, 1, 3}},
      {"room 4 holds one entry", nullptr, 35, 4, {17, 1, 1, 3}},
      {"room 3", nullptr, 35, 3, {}},
      {"room 0", nullptr, 35, 0, {}},
      {"negative room", nullptr, 35, -8, {}},
      {"file order, not sector order",
       [](DiskBuilder& d) { std::swap(d.track(35)[0], d.track(35)[4]); },
       35,
       8,
       {17, 1, 5, 3, 17, 1, 2, 3}},
      {"unusable track", [](DiskBuilder& d) { d.trackEntry(35, 0xFFFFFFFFu); }, 35, 100, {}},
      {"track out of range", nullptr, kTrackCount, 100, {}},
      {"absent track", nullptr, 60, 100, {}},
      {"count 0 stops", [](DiskBuilder& d) { d.sector(35, 3).sectorCount = 0; }, 35, 100, {17, 1, 1, 3, 17, 1, 2, 3}},
      {"headers that agree on a smaller count",
       [](DiskBuilder& d) {
         for (auto& s : d.track(35)) s.sectorCount = 2;
       },
       35,
       100,
       {17, 1, 1, 3, 17, 1, 2, 3}},
      {"a later header's count already passed",
       [](DiskBuilder& d) { d.sector(35, 4).sectorCount = 3; },
       35,
       100,
       {17, 1, 1, 3, 17, 1, 2, 3, 17, 1, 3, 3, 17, 1, 4, 3}},
      {"a count of 1 in the first header",
       [](DiskBuilder& d) { d.sector(35, 1).sectorCount = 1; },
       35,
       100,
       {17, 1, 1, 3}},
  };
  for (const auto& c : cases) {
    DiskBuilder disk = fixture::toolDisk(40);
    if (c.change) c.change(disk);
    Loaded loaded(disk.build());
    const std::size_t room = c.room > 0 ? static_cast<std::size_t>(c.room) : 0;
    Bytes buffer(room + kGuard, kUntouched);
    const int stored = loaded.image.listSectorIds(c.track, buffer.data(), c.room);
    ASSERT_EQ(stored, static_cast<int>(c.expected.size())) << c.what;
    EXPECT_EQ(prefix(buffer, c.expected.size()), c.expected) << c.what;
    for (std::size_t i = c.expected.size(); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kUntouched) << c.what;
  }
}

TEST(ListSectorIds, SixteenSectorTrackFillsSixtyFourBytes) {
  Loaded loaded(fixture::toolDisk(2).build());
  for (int room : {64, 65, 1000}) {
    Bytes buffer(1000, kUntouched);
    ASSERT_EQ(loaded.image.listSectorIds(0, buffer.data(), room), 64) << room;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[4 * i + 2], i + 1);
  }
  Bytes buffer(63);
  EXPECT_EQ(loaded.image.listSectorIds(0, buffer.data(), 63), 60);
}

TEST(ListSectorHeaders, SaysWhyTheWalkEnded) {
  using End = D88Image::WalkEnd;
  const std::uint64_t track35 = kDiskHeaderSize + 16 * (kSectorHeaderSize + 256) + 34 * 5 * (kSectorHeaderSize + 1024);
  struct Case {
    const char* what;
    std::function<void(DiskBuilder&)> change;
    std::size_t cutFileAt;
    int track, room, sectors;
    End end;
  } cases[] = {
      {"whole track", nullptr, 0, 35, 100, 5, End::kCountReached},
      {"room for two", nullptr, 0, 35, 2, 2, End::kNoRoom},
      {"count 0 in the fourth header", [](DiskBuilder& d) { d.sector(35, 4).sectorCount = 0; }, 0, 35, 100, 3,
       End::kZeroCount},
      {"file ends inside the third header", nullptr, track35 + 2 * (kSectorHeaderSize + 1024) + 3, 35, 100, 2,
       End::kFileEnds},
      {"entry past the size", [](DiskBuilder& d) { d.trackEntry(35, 0xFFFFFFFFu); }, 0, 35, 100, 0,
       End::kUnusableTrack},
      {"absent track", nullptr, 0, 90, 100, 0, End::kUnusableTrack},
  };
  for (const auto& c : cases) {
    Loaded loaded(changedToolDisk(40, c.change, c.cutFileAt));
    std::vector<D88Image::SectorInfo> records(static_cast<std::size_t>(c.room) + 1);
    records.back().r = 0xEE;  // guard
    const D88Image::TrackWalk walk = loaded.image.listSectorHeaders(c.track, records.data(), c.room);
    EXPECT_EQ(walk.sectors, c.sectors) << c.what;
    EXPECT_EQ(walk.end, c.end) << c.what;
    EXPECT_EQ(records.back().r, 0xEE) << c.what;
    for (int i = 0; i < walk.sectors; ++i) {
      EXPECT_EQ(records[i].r, i + 1) << c.what;
      EXPECT_EQ(records[i].dataSize, 1024) << c.what;
      EXPECT_EQ(records[i].headerOffset, track35 + static_cast<std::uint64_t>(i) * (kSectorHeaderSize + 1024))
          << c.what;
    }
  }
}

TEST(ListSectorIds, NeedsASelectedDisk) {
  Loaded loaded(fixture::toolDisk(40).build());
  Bytes buffer(4096);
  loaded.image.selectDisk(5);
  EXPECT_EQ(loaded.image.listSectorIds(34, buffer.data(), 4096), 0);
  D88Image none;
  EXPECT_EQ(none.listSectorIds(34, buffer.data(), 4096), 0);
}

TEST(ListSectorIds, StopsWhereTheFileEnds) {
  Bytes bytes = fixture::toolDisk(2).build();
  // Cut inside the third header of track 0.
  bytes.resize(kDiskHeaderSize + 2 * (kSectorHeaderSize + 256) + 5);
  Loaded loaded(bytes);
  Bytes buffer(64);
  EXPECT_EQ(loaded.image.listSectorIds(0, buffer.data(), 64), 8);
}

TEST(ReadSectors, RunsOverTheToolsLayout) {
  struct Run {
    int track, c, h, r, n, total;
  };
  struct Case {
    const char* what;
    std::function<void(DiskBuilder&)> change;
    Run run;
    // The bytes the run delivers, taken from the changed disk.
    std::function<Bytes(DiskBuilder&)> expected;
    std::size_t cutFileAt = 0;  // 0: the whole image
  } cases[] = {
      {"three sectors then head 1 of the same cylinder on the next track",
       nullptr,
       {34, 17, 0, 3, 3, 4096},
       [](DiskBuilder& d) {
         return sectors(d, {{34, 3}, {34, 4}, {34, 5}, {35, 1}});
       }},
      {"half a sector",
       nullptr,
       {2, 1, 0, 1, 3, 512},
       [](DiskBuilder& d) {
         return prefix(sectors(d, {{2, 1}}), 512);
       }},
      {"head 1 at the last sector goes on at head 0 of the next cylinder",
       nullptr,
       {35, 17, 1, 5, 3, 2048},
       [](DiskBuilder& d) {
         return sectors(d, {{35, 5}, {36, 1}});
       }},
      {"total 0", nullptr, {34, 17, 0, 3, 3, 0}, [](DiskBuilder&) { return Bytes{}; }},
      {"negative total", nullptr, {34, 17, 0, 3, 3, -1024}, [](DiskBuilder&) { return Bytes{}; }},
      {"total 100 with N = 1 is one short step",
       nullptr,
       {0, 0, 0, 2, 1, 100},
       [](DiskBuilder& d) {
         return prefix(sectors(d, {{0, 2}}), 100);
       }},
      {"missing first sector",
       [](DiskBuilder& d) { d.removeSector(34, 3); },
       {34, 17, 0, 3, 3, 4096},
       [](DiskBuilder&) { return Bytes{}; }},
      {"missing third of four",
       [](DiskBuilder& d) { d.removeSector(34, 5); },
       {34, 17, 0, 3, 3, 4096},
       [](DiskBuilder& d) {
         return sectors(d, {{34, 3}, {34, 4}});
       }},
      {"short second sector is not counted",
       [](DiskBuilder& d) { d.sector(34, 4).data.resize(1000); },
       {34, 17, 0, 3, 3, 4096},
       [](DiskBuilder& d) {
         return sectors(d, {{34, 3}});
       }},
      {"a short sector is enough for a short last step",
       [](DiskBuilder& d) { d.sector(34, 4).data.resize(1000); },
       {34, 17, 0, 3, 3, 2000},
       [](DiskBuilder& d) {
         return prefix(sectors(d, {{34, 3}, {34, 4}}), 2000);
       }},
      {"r above the last sector number keeps rising",
       [](DiskBuilder& d) {
         for (int r = 6; r <= 7; ++r) {
           d.addSector(3, fixture::sectorRecord(1, 1, r, 3, fixture::sectorPattern(3, r, 1024)));
         }
       },
       {3, 1, 1, 6, 3, 5120},
       [](DiskBuilder& d) {
         return sectors(d, {{3, 6}, {3, 7}});
       }},
      // Exactly 128 bytes each: a step of any other length reads less.
      {"size code 0 steps by 128",
       [](DiskBuilder& d) {
         for (int r = 6; r <= 8; ++r) {
           d.addSector(3, fixture::sectorRecord(1, 1, r, 0, fixture::sectorPattern(3, r, 128)));
         }
       },
       {3, 1, 1, 6, 0, 384},
       [](DiskBuilder& d) {
         return sectors(d, {{3, 6}, {3, 7}, {3, 8}});
       }},
      {"size code too large to shift is one step of the whole total",
       [](DiskBuilder& d) { d.addSector(5, fixture::sectorRecord(2, 1, 9, 200, fixture::sectorPattern(5, 9, 3000))); },
       {5, 2, 1, 9, 200, 3000},
       [](DiskBuilder& d) {
         return sectors(d, {{5, 9}});
       }},
      {"negative size code finds nothing", nullptr, {34, 17, 0, 3, -1, 4096}, [](DiskBuilder&) { return Bytes{}; }},
      {"size code 32 is not a shift", nullptr, {34, 17, 0, 3, 32, 4096}, [](DiskBuilder&) { return Bytes{}; }},
      {"run cut by the end of the file",
       nullptr,
       {34, 17, 0, 3, 3, 4096},
       [](DiskBuilder& d) {
         return sectors(d, {{34, 3}, {34, 4}, {34, 5}});
       },
       // Inside the data of 35/1: track 35 starts after 35 tracks of records.
       kDiskHeaderSize + 16 * (kSectorHeaderSize + 256) + 34 * 5 * (kSectorHeaderSize + 1024) + kSectorHeaderSize +
           512},
  };
  for (const auto& c : cases) {
    DiskBuilder disk = fixture::toolDisk(40);
    if (c.change) c.change(disk);
    const Bytes expected = c.expected(disk);
    Bytes bytes = disk.build();
    if (c.cutFileAt) bytes.resize(c.cutFileAt);
    Loaded loaded(bytes);

    const std::size_t room = c.run.total > 0 ? static_cast<std::size_t>(c.run.total) : 0;
    Bytes buffer(room + kGuard, kUntouched);
    const int got =
        loaded.image.readSectors(c.run.track, c.run.c, c.run.h, c.run.r, c.run.n, buffer.data(), c.run.total);
    ASSERT_EQ(got, static_cast<int>(expected.size())) << c.what;
    EXPECT_EQ(prefix(buffer, expected.size()), expected) << c.what;
    for (std::size_t i = room; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kUntouched) << c.what << ": written past the total at " << i;
    }
  }
}

// A run says how many bytes the file really gave, the short sector's
// included, and whether any sector that gave bytes records a read error.
TEST(SectorRun, TellsTheBytesDeliveredAndRecordedReadErrors) {
  struct Case {
    const char* what;
    std::function<void(DiskBuilder&)> change;
    std::size_t cutAt;  // 0: whole image
    int whole, delivered;
    bool readError;
  } cases[] = {
      {"whole run", nullptr, 0, 4096, 4096, false},
      {"an error on a whole step", [](DiskBuilder& d) { d.sector(34, 4).status = 0xE0; }, 0, 4096, 4096, true},
      {"a short last sector", [](DiskBuilder& d) { d.sector(35, 1).data.resize(300); }, 0, 3072, 3372, false},
      {"a short last sector with an error",
       [](DiskBuilder& d) {
         d.sector(35, 1).data.resize(300);
         d.sector(35, 1).status = 0xF0;
       },
       0, 3072, 3372, true},
      {"an empty sector with an error gives nothing",
       [](DiskBuilder& d) {
         d.sector(34, 4).data.clear();
         d.sector(34, 4).status = 0xA0;
       },
       0, 1024, 1024, false},
      {"a missing sector", [](DiskBuilder& d) { d.removeSector(34, 5); }, 0, 2048, 2048, false},
      {"an error beyond the missing sector is never met",
       [](DiskBuilder& d) {
         d.removeSector(34, 5);
         d.sector(35, 1).status = 0xB0;
       },
       0, 2048, 2048, false},
  };
  for (const auto& c : cases) {
    Loaded open(changedToolDisk(36, c.change, c.cutAt));
    std::uint8_t buffer[4096];
    SectorRun run{};
    open.image.readSectors(34, 17, 0, 3, 3, buffer, 4096, &run);
    EXPECT_EQ(run.whole, c.whole) << c.what;
    EXPECT_EQ(run.delivered, c.delivered) << c.what;
    EXPECT_EQ(run.readErrorRecorded, c.readError) << c.what;
  }
}

// Every int is a size code the two functions answer for: a negative code
// names no length at all, so both give 0 for it.
TEST(SizeCodes, NominalLengthAndStepForEveryCode) {
  struct Case {
    int n;
    std::uint32_t nominal;
    int step;  // with 5000 bytes of the run left
  } cases[] = {
      {0, 128, 128},
      {3, 1024, 1024},
      {5, 4096, 4096},
      {6, 8192, 5000},
      {kMaxShiftableSizeCode, std::uint32_t{128} << kMaxShiftableSizeCode, 5000},
      {kMaxShiftableSizeCode + 1, UINT32_MAX, 5000},
      {255, UINT32_MAX, 5000},
      {INT_MAX, UINT32_MAX, 5000},
      {-1, 0, 0},
      {-31, 0, 0},
      {-32, 0, 0},
      {INT_MIN, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D88Image::nominalLength(c.n), c.nominal) << "size code " << c.n;
    EXPECT_EQ(D88Image::stepLength(c.n, 5000), c.step) << "size code " << c.n;
  }
}

TEST(ReadSectors, LeavesTheBufferBeyondAMissingSectorAsItWas) {
  DiskBuilder disk = fixture::toolDisk(40);
  disk.removeSector(34, 5);
  Loaded loaded(disk.build());
  Bytes buffer(4096, kUntouched);
  ASSERT_EQ(loaded.image.readSectors(34, 17, 0, 3, 3, buffer.data(), 4096), 2048);
  EXPECT_EQ(Bytes(buffer.begin() + 2048, buffer.end()), Bytes(2048, kUntouched));
}

// The plan's sectors are numbered 1 to 5: after 5 the run goes on at 1 of
// the next head, whatever else the track holds.
TEST(ReadSectors, StepsOverThePlansSectorNumbers) {
  DiskBuilder disk = fixture::toolDisk(4);
  disk.addSector(2, fixture::sectorRecord(1, 0, 6, 3, fixture::sectorPattern(2, 6, 1024)));
  Loaded loaded(disk.build());
  Bytes two(2048);
  ASSERT_EQ(loaded.image.readSectors(2, 1, 0, 5, 3, two.data(), 2048), 2048);
  EXPECT_EQ(Bytes(two.begin(), two.begin() + 1024), fixture::sectorPattern(2, 5, 1024));
  EXPECT_EQ(Bytes(two.begin() + 1024, two.end()), fixture::sectorPattern(3, 1, 1024));
}

TEST(ReadSectors, NeedsASelectedDisk) {
  Loaded loaded(fixture::toolDisk(40).build());
  Bytes buffer(4096);
  loaded.image.selectDisk(5);
  EXPECT_EQ(loaded.image.readSectors(34, 17, 0, 3, 3, buffer.data(), 4096), 0);
  D88Image none;
  EXPECT_EQ(none.readSectors(34, 17, 0, 3, 3, buffer.data(), 4096), 0);
}
}  // namespace

namespace {

// A compact tool disk cut at every length from whole to empty: nothing may
// fail, and what each run and listing delivers may only shrink as the file
// does, always as a prefix of what the whole file gives.
TEST(Truncation, EveryLengthOnlyShrinksWhatIsRead) {
  struct Run {
    int track, c, h, r, total;
  };
  const Run runs[] = {{2, 1, 0, 1, 512},    {34, 17, 0, 3, 4096}, {23, 11, 1, 2, 2048}, {24, 12, 0, 5, 2048},
                      {25, 12, 1, 2, 2048}, {26, 13, 0, 1, 2048}, {0, 0, 0, 1, 256}};
  constexpr int kRuns = sizeof runs / sizeof runs[0];
  const int listedTracks[] = {0, 2, 23, 24, 25, 26, 34, 35};
  constexpr int kListed = sizeof listedTracks / sizeof listedTracks[0];

  fixture::ScratchDir dir;
  const std::string path = dir.file("image.d88");
  const Bytes whole = fixture::compactToolDisk().build();
  fixture::writeFile(path, whole);

  std::vector<Bytes> full(kRuns);
  int previous[kRuns + kListed];
  std::fill(std::begin(previous), std::end(previous), 1 << 30);
  Bytes buffer(4096);
  Bytes ids(64);
  for (std::size_t length = whole.size() + 1; length-- > 0;) {
    std::filesystem::resize_file(path, length);
    D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    image.selectDisk(0);
    image.setSectorRange(1, 5);
    for (int i = 0; i < kRuns; ++i) {
      const Run& run = runs[i];
      const int got =
          image.readSectors(run.track, run.c, run.h, run.r, run.track == 0 ? 1 : 3, buffer.data(), run.total);
      ASSERT_LE(got, previous[i]) << "run " << i << " grew at length " << length;
      if (length == whole.size()) {
        ASSERT_EQ(got, run.total) << "run " << i << " on the whole image";
        full[i] = prefix(buffer, static_cast<std::size_t>(got));
      }
      ASSERT_EQ(prefix(buffer, static_cast<std::size_t>(got)), prefix(full[i], static_cast<std::size_t>(got)))
          << "run " << i << " at length " << length;
      previous[i] = got;
    }
    for (int t = 0; t < kListed; ++t) {
      const int stored = image.listSectorIds(listedTracks[t], ids.data(), static_cast<int>(ids.size()));
      ASSERT_LE(stored, previous[kRuns + t]) << "track " << listedTracks[t] << " at length " << length;
      previous[kRuns + t] = stored;
    }
  }
  for (int got : previous) EXPECT_EQ(got, 0);
}

}  // namespace

namespace {

struct Place {
  int track, c, h, r;
  bool operator==(const Place& o) const { return track == o.track && c == o.c && h == o.h && r == o.r; }
};
std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << p.track << ":" << p.c << "/" << p.h << "/" << p.r;
}

// Any sector range is taken as it is: after the last number a run goes on
// at the first, on the next head and track index; a run that never meets
// the last number rises until a sector is not found, and one whose next
// sector could be in no image ends there (without stepping an int past its
// range). Every place the run looks at is told, and runPlaces walks the
// same places without an image.
TEST(ReadSectors, StepsOverAnySectorRange) {
  struct Run {
    int track, c, h, r, total;
  };
  struct Case {
    const char* what;
    int first, last;
    Run run;
    std::vector<Place> places;  // every place looked up, in order
    int whole;                  // bytes the run counts: whole steps of the places first found
  } cases[] = {
      {"1 to 16: sector 6 is missing", 1, 16, {2, 1, 0, 1, 6144},
       {{2, 1, 0, 1}, {2, 1, 0, 2}, {2, 1, 0, 3}, {2, 1, 0, 4}, {2, 1, 0, 5}, {2, 1, 0, 6}}, 5120},
      {"1 to 2", 1, 2, {2, 1, 0, 1, 4096}, {{2, 1, 0, 1}, {2, 1, 0, 2}, {3, 1, 1, 1}, {3, 1, 1, 2}}, 4096},
      {"3 to 4 goes on at 3", 3, 4, {2, 1, 0, 4, 3072}, {{2, 1, 0, 4}, {3, 1, 1, 3}, {3, 1, 1, 4}}, 3072},
      {"one sector per track crosses head and cylinder", 3, 3, {2, 1, 0, 3, 3072},
       {{2, 1, 0, 3}, {3, 1, 1, 3}, {4, 2, 0, 3}}, 3072},
      {"first above last", 5, 1, {2, 1, 0, 1, 3072}, {{2, 1, 0, 1}, {3, 1, 1, 5}, {3, 1, 1, 6}}, 2048},
      {"a negative first number ends the run", -1, 2, {2, 1, 0, 2, 2048}, {{2, 1, 0, 2}}, 1024},
      {"INT_MAX as the first number ends the run", INT_MAX, 5, {2, 1, 0, 5, 2048}, {{2, 1, 0, 5}}, 1024},
      {"INT_MAX as the last number is never met", 1, INT_MAX, {2, 1, 0, 4, 3072},
       {{2, 1, 0, 4}, {2, 1, 0, 5}, {2, 1, 0, 6}}, 2048},
      {"the last track of the table ends the run", 1, 5, {163, 81, 1, 4, 3072}, {{163, 81, 1, 4}, {163, 81, 1, 5}},
       2048},
      {"a start outside the table reads nothing", 1, 5, {kTrackCount, 82, 0, 1, 1024}, {}, 0},
      {"a start beyond a byte reads nothing", 1, 5, {2, 1, 0, 256, 1024}, {}, 0},
  };
  fixture::ScratchDir dir;
  const std::string path = dir.file("image.d88");
  fixture::writeFile(path, fixture::toolDisk(kTrackCount).build());
  {
    // 1 to 16 until set.
    D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    Bytes buffer(6144);
    EXPECT_EQ(image.readSectors(2, 1, 0, 1, 3, buffer.data(), 6144), 5120);
  }
  for (const auto& c : cases) {
    // Set before the file is opened: the range outlives open and selection.
    D88Image image;
    image.setSectorRange(c.first, c.last);
    ASSERT_TRUE(image.open(path.c_str())) << c.what;
    ASSERT_TRUE(image.selectDisk(0)) << c.what;

    Bytes buffer(static_cast<std::size_t>(c.run.total) + kGuard, kUntouched);
    EXPECT_EQ(image.readSectors(c.run.track, c.run.c, c.run.h, c.run.r, 3, buffer.data(), c.run.total), c.whole)
        << c.what;
    Bytes expected;
    for (std::size_t i = 0; i < static_cast<std::size_t>(c.whole) / fixture::kToolSectorLength; ++i) {
      const Bytes data = fixture::sectorPattern(c.places[i].track, c.places[i].r, fixture::kToolSectorLength);
      expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_EQ(prefix(buffer, expected.size()), expected) << c.what;
    for (std::size_t i = static_cast<std::size_t>(c.run.total); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kUntouched) << c.what << ": written past the total at " << i;
    }

    SectorRun run{};
    std::vector<SectorRead> told;
    EXPECT_EQ(image.readSectors(c.run.track, c.run.c, c.run.h, c.run.r, 3, buffer.data(), c.run.total, &run, &told),
              c.whole)
        << c.what;
    EXPECT_EQ(run.whole, c.whole) << c.what;
    std::vector<Place> looked;
    for (const SectorRead& s : told) looked.push_back({s.track, s.c, s.h, s.r});
    EXPECT_EQ(looked, c.places) << c.what;
    std::vector<Place> walked;
    for (const D88Image::RunPlace& p :
         D88Image::runPlaces(c.first, c.last, c.run.track, c.run.c, c.run.h, c.run.r, 3, c.run.total)) {
      walked.push_back({p.track, p.c, p.h, p.r});
    }
    EXPECT_EQ(walked, c.places) << c.what;
  }
}

// What a run tells of each sector it needs: found or not, the bytes it gave
// of its step, its status and data size; with the list asked for, the
// sectors after the one that ended the run are looked up too.
TEST(ReadSectors, TellsEverySectorOfTheRun) {
  DiskBuilder disk = fixture::toolDisk(36);
  disk.removeSector(34, 4);
  disk.sector(34, 5).data.resize(100);
  disk.sector(35, 1).status = kStatusDataCrcError;
  Loaded loaded(disk.build());
  Bytes buffer(4096);
  SectorRun run{};
  std::vector<SectorRead> told;
  ASSERT_EQ(loaded.image.readSectors(34, 17, 0, 3, 3, buffer.data(), 4096, &run, &told), 1024);
  EXPECT_EQ(run.delivered, 1024);
  EXPECT_FALSE(run.readErrorRecorded);  // only sectors up to the end count
  struct Told {
    int track, r;
    bool found;
    int got;
    std::uint8_t status;
    std::uint16_t dataSize;
  } const expected[] = {
      {34, 3, true, 1024, kStatusNormal, 1024},
      {34, 4, false, 0, 0, 0},
      {34, 5, true, 100, kStatusNormal, 100},
      {35, 1, true, 1024, kStatusDataCrcError, 1024},
  };
  ASSERT_EQ(told.size(), std::size(expected));
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].track, expected[i].track) << i;
    EXPECT_EQ(told[i].r, expected[i].r) << i;
    EXPECT_EQ(told[i].n, 3) << i;
    EXPECT_EQ(told[i].step, 1024) << i;
    EXPECT_EQ(told[i].found, expected[i].found) << i;
    EXPECT_EQ(told[i].got, expected[i].got) << i;
    if (!told[i].found) continue;
    EXPECT_EQ(told[i].status, expected[i].status) << i;
    EXPECT_EQ(told[i].dataSize, expected[i].dataSize) << i;
  }
}

}  // namespace
