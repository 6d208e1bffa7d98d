/*
 * Tests the listing of a track's sectors, both as packed four-byte IDs and as full header records.
 * Tool disks are built, changed or cut short, and then loaded through Loaded, which reports a
 * failed open. Both listings walk the sector headers in file order until the count, the room, a
 * zero count or the end of the file stops them. The tests check how many entries come back and
 * that nothing is written behind them; the record listing also says why it stopped.
 */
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

// Bytes kept behind the room handed to the reader, so that an overrun lands in memory the test
// owns and can inspect.
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kUntouched = 0xEE;

using fixture::changedToolDisk;
using fixture::prefix;

// Adds the check that the file opened, so a test does not go on unnoticed with an empty image. It
// is an EXPECT because a constructor cannot use ASSERT, which returns from its function.
struct Loaded : fixture::OpenImage {
  explicit Loaded(const Bytes& bytes) : OpenImage(bytes) { EXPECT_TRUE(opened); }
};

// An entry is C, H, R, N, so track 35 gives 17, 1, R, 3. Only whole entries are stored: room 6
// holds one and room 3 none. When sector 4 says the count is 3, it is itself still stored, as its
// count is learned only by reading it, and the walk ends there.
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
    // A negative room would turn into a huge size here, so it becomes 0 and the buffer is all
    // guard. The reader still gets the original value.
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
    // Byte 2 of each entry is R, which runs from 1 to 16 on this track.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[4 * i + 2], i + 1);
  }
  // 63 bytes hold 15 whole entries, 60 bytes; the sixteenth would need one byte more.
  Bytes buffer(63);
  EXPECT_EQ(loaded.image.listSectorIds(0, buffer.data(), 63), 60);
}

TEST(ListSectorHeaders, SaysWhyTheWalkEnded) {
  using End = D88Image::WalkEnd;
  // File offset of track 35: the disk header, track 0 with 16 sectors of 256 bytes, then tracks 1
  // to 34 with 5 sectors of 1024 bytes each.
  const std::uint64_t track35 = kDiskHeaderSize + 16 * (kSectorHeaderSize + 256) + 34 * 5 * (kSectorHeaderSize + 1024);
  struct Case {
    const char* what;
    std::function<void(DiskBuilder&)> change;
    // 0 leaves the file whole; any other value is the length it is cut to.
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
    // One record more than the room, so that the last one shows a write beyond it.
    std::vector<D88Image::SectorInfo> records(static_cast<std::size_t>(c.room) + 1);
    records.back().r = 0xEE;  // guard
    const D88Image::TrackWalk walk = loaded.image.listSectorHeaders(c.track, records.data(), c.room);
    EXPECT_EQ(walk.sectors, c.sectors) << c.what;
    EXPECT_EQ(walk.end, c.end) << c.what;
    EXPECT_EQ(records.back().r, 0xEE) << c.what;
    for (int i = 0; i < walk.sectors; ++i) {
      EXPECT_EQ(records[i].r, i + 1) << c.what;
      EXPECT_EQ(records[i].dataSize, 1024) << c.what;
      // Offsets count from the start of the file: for i = 2 that is track35 plus two headers and
      // 2048 data bytes.
      EXPECT_EQ(records[i].headerOffset, track35 + static_cast<std::uint64_t>(i) * (kSectorHeaderSize + 1024))
          << c.what;
    }
  }
}

TEST(ListSectorIds, NeedsASelectedDisk) {
  Loaded loaded(fixture::toolDisk(40).build());
  Bytes buffer(4096);
  // The image has one disk, so this fails and clears the selection. Track 34 does exist, so the 0
  // below can only come from having no disk selected.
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

}  // namespace
