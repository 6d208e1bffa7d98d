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

TEST(Imd, EveryRecordTypeAndMapDecodes) {
  const DiskBuilder disk = fixture::recordsDisk(false);
  const DecodedDisk got = decoded(fixture::writeImd(disk, "line one\r\nline two"));
  EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
  ASSERT_EQ(got.notes.size(), 1u);
  EXPECT_EQ(got.notes[0], "comment: line one / line two");
}

TEST(Imd, SizeTableAndEveryRate) {
  DiskBuilder disk;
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
    changed[modeAt] = mode;
    const DecodedDisk modeDisk = decoded(changed);
    ASSERT_EQ(modeDisk.tracks.size(), 1u);
    EXPECT_EQ(modeDisk.tracks[0].sectors[0].density, mode < 3 ? 0x40 : 0x00);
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
      {"maps cut", [&](Bytes& b) { b.resize(track0 + 5 + 15); },
       "track 0/0 at offset 33: its sector maps are cut short"},
      {"first record missing", [&](Bytes& b) { b.resize(track0 + 5 + 16); },
       "track 0/0 at offset 33: record of sector 1 is missing"},
      {"data cut", [&](Bytes& b) { b.resize(track0 + 5 + 16 + 1 + 255); },
       "track 0/0 at offset 33: data of sector 1 is cut short"},
      {"mode 6", [&](Bytes& b) { b[track0] = 6; }, "track 0/0 at offset 33: mode 6 is none of 0 to 5"},
      {"size code 7", [&](Bytes& b) { b[track0 + 4] = 7; },
       "track 0/0 at offset 33: sector size code 7 is none of 0 to 6"},
      {"record type 9", [&](Bytes& b) { b[track0 + 5 + 16] = 9; },
       "track 0/0 at offset 33: record type 9 of sector 1 is none of 0 to 8"},
      {"same track twice",
       [&](Bytes& b) {
         b[track1 + 1] = 0;
         b[track1 + 2] = 0;
       },
       "track 0/0 is stored twice"},
      {"size table not a power",
       [&](Bytes& b) {
         b[track0 + 4] = 0xFF;
         Bytes table(32, 0x01);
         table[1] = 0x01;
         table[0] = 0x00;
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(track0 + 5 + 16), table.begin(), table.end());
       },
       "track 0/0 at offset 33: sector size 257 in its size table is not 128 << N"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeImd, image, cases), "");
}

}  // namespace

namespace {

// One track of one 256-byte sector of distinct bytes, as the fixture writes
// it: its record's type byte is the file's last 257th.
struct OneRecord {
  Bytes image;
  std::size_t typeAt;
  Bytes data;
};

OneRecord oneRecordImage() {
  DiskBuilder disk;
  disk.addSector(0, fixture::sectorRecord(0, 0, 1, 1, fixture::sectorPattern(0, 1, 256)));
  OneRecord one{fixture::writeImd(disk), 0, disk.sector(0, 1).data};
  one.typeAt = one.image.size() - 257;
  return one;
}

// The documented record types as byte edits on a written file: the type
// byte, and the data as that type stores it (none, all of it, one byte).
TEST(Imd, EveryDocumentedRecordType) {
  struct Row {
    std::uint8_t type;
    std::uint8_t status, deleted;
    bool compressed;
  };
  const Row rows[] = {
      {0, 0xF0, 0x00, false}, {1, 0x00, 0x00, false}, {2, 0x00, 0x00, true},
      {3, 0x00, 0x10, false}, {4, 0x00, 0x10, true},  {5, 0xB0, 0x00, false},
      {6, 0xB0, 0x00, true},  {7, 0xB0, 0x10, false}, {8, 0xB0, 0x10, true},
  };
  const OneRecord one = oneRecordImage();
  ASSERT_EQ(one.image[one.typeAt], 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(int{row.type});
    Bytes image = one.image;
    image[one.typeAt] = row.type;
    Bytes want = one.data;
    if (row.type == 0) {
      image.resize(one.typeAt + 1);
      want.clear();
    } else if (row.compressed) {
      image[one.typeAt + 1] = 0xC7;
      image.resize(one.typeAt + 2);
      want.assign(256, 0xC7);
    }
    const DecodedDisk got = decoded(image);
    ASSERT_EQ(got.tracks.size(), 1u);
    ASSERT_EQ(got.tracks[0].sectors.size(), 1u);
    const DecodedSector& sector = got.tracks[0].sectors[0];
    EXPECT_EQ(sector.status, row.status);
    EXPECT_EQ(sector.deleted, row.deleted);
    EXPECT_TRUE(sector.data == want);
  }
}

TEST(Imd, TheCommentOfAHeaderLineClosedBy1AIsKept) {
  struct Row {
    const char* what;
    std::string header;
    std::vector<std::string> notes;
  };
  const Row rows[] = {
      {"CR LF, then the comment",
       "IMD 1.18: 01/02/2003 04:05:06\r\nline one\r\nline two",
       {"comment: line one / line two"}},
      {"the comment on the header line", "IMD 1.18: 01/02/2003 04:05:06 dumped by hand", {"comment: dumped by hand"}},
      {"the comment right after the time", "IMD 1.18: 01/02/2003 04:05:06dumped", {"comment: dumped"}},
      {"no comment, no CR LF", "IMD 1.18: 01/02/2003 04:05:06", {}},
      {"no time stamp: the line ends at CR LF", "IMD 1.18: today\r\nline", {"comment: line"}},
  };
  const OneRecord one = oneRecordImage();
  const std::size_t tracksAt = one.typeAt - 5 - 1;
  for (const auto& row : rows) {
    Bytes image(row.header.begin(), row.header.end());
    image.push_back(0x1A);
    image.insert(image.end(), one.image.begin() + static_cast<std::ptrdiff_t>(tracksAt), one.image.end());
    EXPECT_EQ(decoded(image).notes, row.notes) << row.what;
  }
}

// A file cut inside a track keeps the tracks before it and that track's
// records before the one cut; the problem says where.
TEST(Imd, ADamagedFileKeepsWhatLiesBeforeTheDamage) {
  const Bytes image = fixture::writeImd(fixture::toolDisk(3), "c");
  const std::size_t track0 = std::find(image.begin(), image.end(), 0x1A) - image.begin() + 1;
  const std::size_t track1 = track0 + 5 + 16 + 16 * (1 + 256);
  // Track 1's header, numbers, then records of one type byte and the data.
  const std::size_t count = image[track1 + 3], record = 1 + (std::size_t{128} << image[track1 + 4]);
  ASSERT_GE(count, 4u);
  const std::size_t records = track1 + 5 + count;
  const std::string at = std::to_string(track1);
  struct Row {
    const char* what;
    std::size_t length;
    std::size_t tracks, lastSectors;
    std::string problem;
  };
  const Row rows[] = {
      {"cut inside sector 4 of track 1", records + 3 * record + 100, 2, 3,
       "track 0/1 at offset " + at + ": data of sector 4 is cut short"},
      {"cut inside track 1's header", track1 + 3, 1, 16, "track header at offset " + at + " is cut short"},
      {"cut after the first record of track 1", records + record, 2, 1,
       "track 0/1 at offset " + at + ": record of sector 2 is missing"},
      {"a record type 9 in track 1", 0, 2, 2,
       "track 0/1 at offset " + at + ": record type 9 of sector 3 is none of 0 to 8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes cut = image;
    if (row.length != 0) cut.resize(row.length);
    if (row.length == 0) cut[records + 2 * record] = 9;
    DecodedDisk disk;
    std::string problem;
    EXPECT_FALSE(decodeImd(cut.data(), cut.size(), disk, problem));
    EXPECT_EQ(problem, row.problem);
    ASSERT_EQ(disk.tracks.size(), row.tracks);
    EXPECT_EQ(disk.tracks.back().sectors.size(), row.lastSectors);
  }
}

}  // namespace
