#include <gtest/gtest.h>

#include <functional>

#include "floptool.h"
#include "format_test_disks.h"
#include "format_test_support.h"
#include "image_format.h"
#include "image_writers.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

DecodedDisk decoded(const Bytes& bytes) { return decodedOrFail(imageFormat("IMD"), bytes); }


TEST(Imd, SampleDisksDecodeToTheirRecords) {
  for (const auto& [name, disk] : fixture::sampleDisks()) {
    SCOPED_TRACE(name);
    const Bytes image = fixture::writeImd(disk);
    ASSERT_TRUE(claimsImd(image.data(), std::min(image.size(), kClaimPrefixSize), image.size()));
    const DecodedDisk got = decoded(image);
    EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
    EXPECT_EQ(got.format, "IMD 1.18");
    EXPECT_EQ(got.name, "IMD 1.18");
  }
}

TEST(Imd, EveryRecordTypeAndMapDecodes) {
  const DiskBuilder disk = fixture::recordsDisk(false);
  const DecodedDisk got = decoded(fixture::writeImd(disk, "line one\r\nline two"));
  EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
  ASSERT_EQ(got.notes.size(), 1u);
  // The line break inside the comment shows as " / "; the separator left by the header line's own
  // CR LF is stripped by decodeImd before the note is stored.
  EXPECT_EQ(got.notes[0], "comment: line one / line two");
}

TEST(Imd, SizeTableAndEveryRate) {
  DiskBuilder disk;
  // Lengths of 128, 1024 and 8192 bytes in one track fit no single size code, so the track needs a
  // size table; codes 0 and 6 are the ends of the accepted range.
  disk.addSector(0, fixture::sectorRecord(0, 0, 1, 0, fixture::sectorPattern(0, 1, 128)));
  disk.addSector(0, fixture::sectorRecord(0, 0, 2, 3, fixture::sectorPattern(0, 2, 1024)));
  disk.addSector(0, fixture::sectorRecord(0, 0, 3, 6, fixture::sectorPattern(0, 3, 8192)));
  disk.mediaType(0x20);
  const Bytes image = fixture::writeImd(disk);
  const DecodedDisk got = decoded(image);
  EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
  // Modes 0..5: FM for the first three, MFM for the rest; 500, 300 and
  // 250 kbit/s in turn.
  const std::size_t modeAt = std::find(image.begin(), image.end(), 0x1A) - image.begin() + 1;
  for (std::uint8_t mode = 0; mode < 6; ++mode) {
    SCOPED_TRACE(int{mode});
    Bytes changed = image;
    // The mode is the first byte of the track header and does not affect the layout, so the rest
    // of the image stays valid.
    changed[modeAt] = mode;
    const DecodedDisk modeDisk = decoded(changed);
    ASSERT_EQ(modeDisk.tracks.size(), 1u);
    EXPECT_EQ(modeDisk.tracks[0].sectors[0].density, mode < 3 ? 0x40 : 0x00);
    // Mode 4, for example, is MFM because it is at least 3, and runs at 300 kbit/s because 4 % 3
    // is 1.
    EXPECT_EQ(modeDisk.tracks[0].dataRateKbps, (mode % 3 == 0 ? 500u : mode % 3 == 1 ? 300u : 250u));
  }
}

TEST(Imd, BrokenFilesNameTheirProblem) {
  DiskBuilder disk = fixture::toolDisk(3);
  const Bytes image = fixture::writeImd(disk, "c");
  const std::size_t track0 = std::find(image.begin(), image.end(), 0x1A) - image.begin() + 1;
  const std::size_t track1 = track0 + 5 + 16 + 16 * (1 + 256);
  const std::vector<fixture::BrokenContainer> cases = {
      {"no comment end", [](Bytes& b) { b.resize(20); }, "the comment has no end (no byte 0x1A)"},
      {"no tracks", [&](Bytes& b) { b.resize(track0); }, "no tracks after the comment"},
      {"header cut", [&](Bytes& b) { b.resize(track0 + 4); }, "track header at offset 33 is cut short"},
      {"maps cut", [&](Bytes& b) { b.resize(track0 + 5 + 15); }, "track 0/0 at offset 33: its sector maps are cut short"},
      {"first record missing", [&](Bytes& b) { b.resize(track0 + 5 + 16); },
       "track 0/0 at offset 33: record of sector 1 is missing"},
      {"data cut", [&](Bytes& b) { b.resize(track0 + 5 + 16 + 1 + 255); },
       "track 0/0 at offset 33: data of sector 1 is cut short"},
      {"mode 6", [&](Bytes& b) { b[track0] = 6; }, "track 0/0 at offset 33: mode 6 is none of 0 to 5"},
      {"size code 7", [&](Bytes& b) { b[track0 + 4] = 7; },
       "track 0/0 at offset 33: sector size code 7 is none of 0 to 6"},
      {"record type 9", [&](Bytes& b) { b[track0 + 5 + 16] = 9; },
       "track 0/0 at offset 33: record type 9 of sector 1 is none of 0 to 8"},
      {"same track twice", [&](Bytes& b) { b[track1 + 1] = 0; b[track1 + 2] = 0; },
       "track 0/0 is stored twice"},
      {"size table not a power", [&](Bytes& b) {
         b[track0 + 4] = 0xFF;
         Bytes table(32, 0x01);
         table[1] = 0x01;
         table[0] = 0x00;
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(track0 + 5 + 16), table.begin(), table.end());
       }, "track 0/0 at offset 33: sector size 257 in its size table is not 128 << N"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeImd, image, cases), "");
}

}  // namespace
