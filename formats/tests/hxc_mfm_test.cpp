#include "hxc_mfm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "floptool.h"
#include "format_test_disks.h"
#include "hxc_mfm_writer.h"
#include "image_format.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

DecodedDisk decode(const Bytes& file) { return fixture::decodedOrThrow(decodeHxcMfm, file); }

TEST(HxcMfm, ADoubleSteppedDiskTakesItsOwnCylinders) {
  const DiskBuilder disk = fixture::readErrorsDisk();
  fixture::BitstreamGeometry geometry;
  geometry.cylinders = 80;
  geometry.doubleStep = true;
  const DecodedDisk decoded = decode(fixture::hxcMfmImage(disk, geometry));
  EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
  EXPECT_EQ(decoded.format, "HxC MFM, 250 kbit/s, 300 rpm, 80 cylinders, 2 sides, double step");
}

TEST(HxcMfm, TracksSayWhatTheyHeld) {
  const DecodedDisk decoded = decode(fixture::hxcMfmImage(fixture::readErrorsDisk()));
  // Only the tracks with something to tell beside their sectors: a track
  // read cleanly, even one short of a sector, has no note.
  std::map<int, std::vector<std::string>> notes;
  for (const auto& track : decoded.tracks) {
    if (!track.notes.empty()) notes[track.cylinder * 2 + track.head] = track.notes;
  }
  EXPECT_EQ(notes, (std::map<int, std::vector<std::string>>{{2, {"5 sectors, 1 without data"}},
                                                             {24, {"5 sectors, 1 data CRC error"}},
                                                             {26, {"5 sectors, 1 ID CRC error"}},
                                                             {34, {"5 sectors, 1 data CRC error"}}}));
}

TEST(HxcMfm, ClaimsItsSignatureOnly) {
  const Bytes file = fixture::hxcMfmImage(fixture::toolDisk(4));
  EXPECT_TRUE(claimsHxcMfm(file.data(), file.size(), file.size()));
  Bytes other = file;
  other[6] = 'X';
  EXPECT_FALSE(claimsHxcMfm(other.data(), other.size(), other.size()));
  EXPECT_FALSE(claimsHxcMfm(file.data(), 6, 6));
}

TEST(HxcMfm, BrokenContainers) {
  const Bytes good = fixture::hxcMfmImage(fixture::toolDisk(4), {2, false, 250, 300});
  // Entries start at 0x13, 11 bytes each; four tracks.
  const std::vector<fixture::BrokenContainer> cases = {
      {"empty", [](Bytes& f) { f.clear(); }, "the header is cut short (0 of 19 bytes)"},
      {"cut in the header", [](Bytes& f) { f.resize(18); }, "the header is cut short (18 of 19 bytes)"},
      {"cut in the track list", [](Bytes& f) { f.resize(0x13 + 11 * 3 + 5); },
       "the track list (4 entries at 19) passes the end of the file"},
      {"cut in the last track's cells", [](Bytes& f) { f.pop_back(); },
       "the cells of track 1 side 1 (12500 bytes at 37563) pass the end of the file"},
      {"too many cylinders",
       [](Bytes& f) {
         f[7] = 0xFF;
         f[8] = 0xFF;
       },
       "the header says 65535 cylinders, more than 168"},
      // As many cylinders as a drive can step to are in range; the list then
      // runs on into the first track's cells.
      {"168 cylinders", [](Bytes& f) { f[7] = 168; }, "track list entry 4 names track "},
      {"169 cylinders", [](Bytes& f) { f[7] = 169; }, "the header says 169 cylinders, more than 168"},
      {"no sides", [](Bytes& f) { f[9] = 0; }, "the header says 0 sides"},
      {"three sides", [](Bytes& f) { f[9] = 3; }, "the header says 3 sides"},
      {"track list past the end", [](Bytes& f) { fixture::putLe32(f, 0x0F, 0xFFFFFFF0u); },
       "the track list (4 entries at 4294967280) passes the end of the file"},
      {"cells past the end", [](Bytes& f) { fixture::putLe32(f, 0x13 + 11 + 7, 0xFFFFFFFFu); },
       "the cells of track 0 side 1 (12500 bytes at 4294967295) pass the end of the file"},
      {"length past the end", [](Bytes& f) { fixture::putLe32(f, 0x13 + 3, 0xFFFFFFFFu); },
       "the cells of track 0 side 0 (4294967295 bytes at 63) pass the end of the file"},
      {"tracks sharing their cells",
       [](Bytes& f) {
         // Every track: all the cells of the file.
         for (int t = 0; t < 4; ++t) {
           fixture::putLe32(f, 0x13 + 11 * t + 3, static_cast<std::uint32_t>(f.size() - 63));
           fixture::putLe32(f, 0x13 + 11 * t + 7, 63);
         }
       },
       "the cells of track 0 side 1 and the tracks before it are more than the file holds"},
      // 256 zero bytes are the least that count as a file filled out.
      {"its last 256 bytes zeros", [](Bytes& f) { std::fill(f.end() - 256, f.end(), 0); },
       "the cells of track 1 side 1 run into the zeros that fill the file from byte "},
      {"a track named twice", [](Bytes& f) { f[0x13 + 11 + 2] = 0; }, "the track list names track 0 side 0 twice"},
      {"a side out of range", [](Bytes& f) { f[0x13 + 2] = 2; }, "track list entry 0 names track 0 side 2"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeHxcMfm, good, cases), "");
}

TEST(HxcMfm, CellsThatEndWhereTheZerosBeginAreWhole) {
  // A file filled out with zeros after its last track's cells: those cells
  // are all there, and nothing runs into the zeros.
  const DiskBuilder disk = fixture::toolDisk(2);
  Bytes file = fixture::hxcMfmImage(disk, {1, false, 250, 300});
  ASSERT_NE(file.back(), 0);
  file.resize(file.size() + 256, 0);
  EXPECT_EQ(fixture::sectorDifferences(decode(file), disk), "");
}

TEST(HxcMfm, AFileCutShortFails) {
  const Bytes good = fixture::hxcMfmImage(fixture::toolDisk(2), {1, false, 250, 300});
  EXPECT_EQ(fixture::cutsThatDecode(decodeHxcMfm, good, 64, 997), "");
}

}  // namespace

namespace {

TEST(HxcMfm, FloptoolReadsTheWrittenFile) {
  for (const auto& [what, disk] : fixture::formatTestDisks()) {
    SCOPED_TRACE(what);
    const auto read = fixture::readThroughFloptool("mfm", fixture::hxcMfmImage(disk));
    if (!read) GTEST_SKIP() << fixture::floptoolMissing();
    EXPECT_EQ(fixture::sectorDifferences(*read, disk), "");
  }
}

}  // namespace

namespace {

TEST(HxcMfm, ASectorAcrossTheIndexIsReadOnToTheTracksStart) {
  // Every track turned so that the index falls inside its first sector's
  // data: that sector is read from the end of the cells on into their
  // start, and comes last.
  const DiskBuilder disk = fixture::toolDisk(2);
  std::vector<fixture::TrackCells> tracks = fixture::encodeDisk(disk, 1);
  for (auto& track : tracks) {
    const int cylinder = track.cylinder, head = track.head;
    track = fixture::rotated(track, 2200);
    track.cylinder = cylinder;
    track.head = head;
  }
  DiskBuilder expected = disk;
  for (int index : {0, 1}) {
    auto& records = expected.track(index);
    std::rotate(records.begin(), records.begin() + 1, records.end());
  }
  EXPECT_EQ(fixture::sectorDifferences(decode(fixture::writeHxcMfm(tracks, {1, false, 250, 300})), expected), "");
}

}  // namespace
