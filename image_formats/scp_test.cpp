#include <gtest/gtest.h>

#include <functional>

#include "floptool.h"
#include "format_test_disks.h"
#include "hxc_mfm.h"
#include "image_format.h"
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

TEST(Scp, DecodesWhatTheWriterWrote) {
  for (const auto& [what, disk] : fixture::formatTestDisks()) {
    SCOPED_TRACE(what);
    const DecodedDisk decoded = decode(fixture::scpImage(disk, {}, {}));
    EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
    EXPECT_EQ(decoded.format, "SCP, 3 revolutions");
    EXPECT_EQ(decoded.name, "SCP flux image");
    EXPECT_EQ(decoded.mediaType, 0x00);
  }
}

TEST(Scp, TheLoopHoldsThroughDriftAndJitter) {
  struct Case {
    int offset, drift, jitter;
    std::uint8_t resolution;
  };
  const Case cases[] = {{0, 30, 40, 0}, {100, 0, 30, 0}, {-100, 0, 30, 0}, {0, 100, 30, 0},
                        {60, 40, 50, 0}, {-60, 40, 50, 0}, {0, 30, 40, 1}};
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
    EXPECT_EQ(fixture::sectorDifferences(decode(fixture::scpImage(disk, {4, false, 250, 300}, options)), disk), "");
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
  for (const Expected& e : {Expected{3, 1, 0, 0x00}, {3, 2, 2, 0x00}, {3, 3, 0, 0x00}, {3, 4, 4, 0x00},
                            {3, 5, 0, 0xB0}, {0, 7, 1, 0x00}, {0, 8, 0, 0x00}}) {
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
  EXPECT_EQ(track->notes, (std::vector<std::string>{"5 sectors, 1 data CRC error",
                                                    "R2 from revolution 3, R4 from revolution 5"}));
  EXPECT_EQ(findTrack(decoded, 0)->notes, (std::vector<std::string>{"16 sectors", "R7 from revolution 2"}));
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
      {"cut in the offsets", [](Bytes& f) { f.resize(0x10 + 5); }, "the track offsets (2 at 16) pass the end of the file"},
      {"cut in a track header", [](Bytes& f) { f.resize(0x2B0 + 20); },
       "the header of track 0 (at 688) passes the end of the file"},
      {"cut in the flux", [](Bytes& f) { f.resize(0x2CC + 100); },
       "revolution 1 of track 0 (", },
      {"no revolutions", [](Bytes& f) { f[5] = 0; }, "the header says 0 revolutions"},
      {"tracks backwards", [](Bytes& f) { f[6] = 1; f[7] = 0; }, "the header says tracks 1 to 0"},
      {"tracks past 167", [](Bytes& f) { f[7] = 168; }, "the header says tracks 0 to 168"},
      {"8-bit values", [](Bytes& f) { f[9] = 8; }, "8-bit flux values are not supported"},
      {"a track offset past the end", [](Bytes& f) { fixture::putLe32(f, 0x10, 0xFFFFFFF0u); },
       "the header of track 0 (at 4294967280) passes the end of the file"},
      {"a wrong track header", [](Bytes& f) { f[0x2B0 + 3] = 1; }, "the header of track 0 (at 688) is not that track's"},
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
      {"revolutions past the end", [](Bytes& f) { f[5] = 255; f.resize(0x2B0 + 600); },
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
  EXPECT_TRUE(disk.tracks.empty());
}

}  // namespace
