#include <gtest/gtest.h>

#include <algorithm>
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

DecodedDisk decoded(const Bytes& bytes) { return decodedOrFail(imageFormat("CPC DSK"), bytes); }

TEST(CpcDsk, StatusBytesAndEveryRecordDecode) {
  const DiskBuilder disk = fixture::recordsDisk(true);
  const DecodedDisk got = decoded(fixture::writeCpcDsk(disk, true));
  EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
  ASSERT_EQ(got.notes.size(), 1u);
  EXPECT_EQ(got.notes[0], "creator: vorindal test");
}

TEST(CpcDsk, WeakSectorCopiesKeepTheFirst) {
  DiskBuilder disk = fixture::toolDisk(2);
  fixture::SectorRecord& weak = disk.sector(1, 2);
  const Bytes first = weak.data;
  weak.data.insert(weak.data.end(), first.rbegin(), first.rend());
  const Bytes image = fixture::writeCpcDsk(disk, true);
  weak.data = first;
  EXPECT_EQ(fixture::sectorDifferences(decoded(image), disk), "");
}

// MAME reads ST1's data-error bit as a data CRC error whether or not ST2
// says the error was in the data field (the 765's own words: ST1 bit 5 is
// a CRC error in the ID or the data field, ST2 bit 5 narrows it to the
// data field, which this reader follows); it knows no FM in a DSK, and
// writes a data field for a sector the image says had none. The records
// disk without those, and its ID CRC error as MAME reads it, agree.
TEST(CpcDsk, FloptoolReadsTheStatusBytes) {
  DiskBuilder disk = fixture::recordsDisk(true);
  for (auto& record : disk.track(1)) record.density = 0x00;
  disk.removeSector(2, 4);
  const auto got = fixture::readThroughFloptool("dsk", fixture::writeCpcDsk(disk, true));
  if (!got) GTEST_SKIP() << fixture::floptoolMissing();
  disk.sector(6, 2).status = 0xB0;
  EXPECT_EQ(fixture::sectorDifferences(*got, disk), "");
}

TEST(CpcDsk, BrokenFilesNameTheirProblem) {
  const DiskBuilder disk = fixture::toolDisk(4);
  const std::vector<fixture::BrokenContainer> extended = {
      {"header cut", [](Bytes& b) { b.resize(255); }, "the disk header is cut short (255 of 256 bytes)"},
      {"no sides", [](Bytes& b) { b[0x31] = 0; }, "0 sides: a CPC DSK image has 1 or 2"},
      {"table too long", [](Bytes& b) { b[0x30] = 200; }, "200 tracks of 2 sides: more than the header's table holds"},
      {"first track cut", [](Bytes& b) { b.resize(0x100 + 0x200); },
       "track 0/0 at offset 256: data of sector 2 runs past the end of the file; left out: 15 of its 16 sectors and "
       "the 3 track blocks after it"},
      {"first track header cut", [](Bytes& b) { b.resize(0x100 + 0xFF); },
       "track 0/0 at offset 256: its 4352 bytes run past the end of the file; left out: that track and the 3 track "
       "blocks after it"},
      {"track past the end", [](Bytes& b) { b[0x34 + 3] = 0xFF; },
       "track 1/1 at offset 15360: its 65280 bytes run past the end of the file"},
      {"no Track-Info", [](Bytes& b) { b[0x100] = 'X'; }, "track 0/0 at offset 256: no Track-Info header"},
      {"30 sectors", [](Bytes& b) { b[0x100 + 0x15] = 30; },
       "track 0/0 at offset 256: 30 sectors, more than the header holds (29)"},
      {"sector past its track", [](Bytes& b) { b[0x100 + 0x18 + 7] = 0x40; },
       "track 0/0 at offset 256: data of sector 1 runs past the track's end"},
      {"no tracks",
       [](Bytes& b) {
         b.resize(0x100);
         std::fill(b.begin() + 0x34, b.end(), 0);
       },
       "no tracks"},
  };
  const std::vector<fixture::BrokenContainer> standard = {
      {"three sides", [](Bytes& b) { b[0x31] = 3; }, "3 sides: a CPC DSK image has 1 or 2"},
      {"standard cut", [](Bytes& b) { b.resize(b.size() - 1); },
       "track 1/1 at offset 16384: data of sector 5 runs past the end of the file; left out: 1 of its 5 sectors"},
      {"size code", [](Bytes& b) { b[0x100 + 0x14] = 9; }, "track 0/0 at offset 256: size code 9 is beyond 8"},
      {"padding cut",
       [](Bytes& b) {
         b[16384 + 0x15] = 4;  // four sectors: the fifth's room is now padding
         b.resize(b.size() - 1024);
       },
       "track 1/1 at offset 16384: its 5376 bytes run past the end of the file; every sector of it is kept"},
      {"sector past its track", [](Bytes& b) { b[0x100 + 0x14] = 5; },
       "track 0/0 at offset 256: data of sector 2 runs past the track's end"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeCpcDsk, fixture::writeCpcDsk(disk, true), extended), "");
  EXPECT_EQ(fixture::brokenContainerMisses(decodeCpcDsk, fixture::writeCpcDsk(disk, false), standard), "");
}

// An extended file of toolDisk(2): the first track block at 0x100, its
// first sector's ST1 and ST2 at 0x11C and 0x11D.
constexpr std::size_t kFirstSt1 = 0x100 + 0x18 + 4;

struct StatusRow {
  const char* what;
  std::uint8_t st1, st2;
  std::function<void(fixture::SectorRecord&)> expected;
};

// The 765's status bits as an image records them, each set on one sector
// of a written file.
TEST(CpcDsk, StatusBytesAreReadAsThe765DocumentsThem) {
  auto none = [](fixture::SectorRecord&) {};
  auto dataCrc = [](fixture::SectorRecord& r) { r.status = 0xB0; };
  auto noData = [](fixture::SectorRecord& r) {
    r.status = 0xF0;
    r.data.clear();
  };
  const std::vector<StatusRow> rows = {
      {"sound", 0x00, 0x00, none},
      {"data error in the data field", 0x20, 0x20, dataCrc},
      {"data error, ID field", 0x20, 0x00, [](fixture::SectorRecord& r) { r.status = 0xA0; }},
      {"data field error without the summary bit", 0x00, 0x20, dataCrc},
      {"missing address mark", 0x01, 0x00, [](fixture::SectorRecord& r) { r.status = 0xE0; }},
      {"missing address mark in the data field", 0x01, 0x01, noData},
      {"missing data mark alone", 0x00, 0x01, noData},
      {"control mark", 0x00, 0x40, [](fixture::SectorRecord& r) { r.deleted = 0x10; }},
      {"control mark with a data error", 0x20, 0x60,
       [](fixture::SectorRecord& r) {
         r.deleted = 0x10;
         r.status = 0xB0;
       }},
      {"end of cylinder", 0x80, 0x00, none},
      {"overrun", 0x10, 0x00, none},
      {"wrong and bad cylinder", 0x00, 0x12, none},
  };
  const Bytes good = fixture::writeCpcDsk(fixture::toolDisk(2), true);
  for (const StatusRow& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes image = good;
    image[kFirstSt1] = row.st1;
    image[kFirstSt1 + 1] = row.st2;
    DiskBuilder want = fixture::toolDisk(2);
    row.expected(want.sector(0, 1));
    EXPECT_EQ(fixture::sectorDifferences(decoded(image), want), "");
  }
}

// The data field's error bit without ST1's summary bit: floptool reads a
// bad data CRC, and so does this reader.
TEST(CpcDsk, TheDataFieldErrorBitAloneReadsAsFloptoolReadsIt) {
  Bytes image = fixture::writeCpcDsk(fixture::toolDisk(2), true);
  image[kFirstSt1] = 0x00;
  image[kFirstSt1 + 1] = 0x20;
  DiskBuilder want = fixture::toolDisk(2);
  want.sector(0, 1).status = 0xB0;
  EXPECT_EQ(fixture::sectorDifferences(decoded(image), want), "");
  const auto got = fixture::readThroughFloptool("dsk", image);
  if (!got) GTEST_SKIP() << fixture::floptoolMissing();
  EXPECT_EQ(fixture::sectorDifferences(*got, want), "");
}

// The sectors of `disk` in order, as "C/H R" and a data length.
std::vector<std::string> recordsOf(const DecodedDisk& disk) {
  std::vector<std::string> records;
  for (const DecodedTrack& track : disk.tracks) {
    for (const DecodedSector& sector : track.sectors) {
      records.push_back(std::to_string(track.cylinder) + "/" + std::to_string(track.head) + " R" +
                        std::to_string(sector.r) + " " + std::to_string(sector.data.size()) + " bytes");
    }
  }
  return records;
}

// A damaged file keeps the track blocks before the damage and the sectors
// of the damaged one whose data lies whole before it, and says what it
// left out.
TEST(CpcDsk, DamagedFilesKeepWhatLiesBeforeTheDamage) {
  for (const bool extended : {true, false}) {
    SCOPED_TRACE(extended ? "extended" : "standard");
    const Bytes good = fixture::writeCpcDsk(fixture::toolDisk(6), extended);
    const DecodedDisk whole = decoded(good);
    const std::vector<std::string> all = recordsOf(whole);
    const std::vector<std::size_t> ends = fixture::cpcDskRecordEnds(good);
    ASSERT_EQ(ends.size(), all.size());
    for (const unsigned percent : {0u, 30u, 90u, 99u}) {
      const std::size_t length = percent == 0 ? good.size() - 1 : good.size() * percent / 100;
      SCOPED_TRACE(length);
      Bytes image(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
      DecodedDisk got;
      std::string problem;
      EXPECT_FALSE(decodeCpcDsk(image.data(), image.size(), got, problem));
      const auto kept = std::upper_bound(ends.begin(), ends.end(), length) - ends.begin();
      EXPECT_EQ(recordsOf(got), std::vector<std::string>(all.begin(), all.begin() + kept));
      EXPECT_NE(problem.find("; left out: "), std::string::npos) << problem;
      // The sectors kept are the whole file's, byte for byte.
      for (std::size_t t = 0; t < got.tracks.size(); ++t) {
        for (std::size_t s = 0; s < got.tracks[t].sectors.size(); ++s) {
          EXPECT_EQ(got.tracks[t].sectors[s].data, whole.tracks[t].sectors[s].data);
        }
      }
    }
    // The tail zeroed from the third track block on: the blocks before it.
    Bytes zeroed = good;
    const std::size_t thirdBlock =
        0x100 + (extended ? (good[0x34] + good[0x35]) * 256u : 2 * (good[0x32] + 256u * good[0x33]));
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(thirdBlock), zeroed.end(), 0);
    DecodedDisk got;
    std::string problem;
    EXPECT_FALSE(decodeCpcDsk(zeroed.data(), zeroed.size(), got, problem));
    EXPECT_EQ(recordsOf(got), std::vector<std::string>(all.begin(), all.begin() + 16 + 5));
    EXPECT_EQ(problem, "track 1/0 at offset " + std::to_string(thirdBlock) +
                           ": no Track-Info header; left out: that track and the 3 track blocks after it");
    // Zeros after the last block are no part of the image.
    Bytes padded = good;
    padded.resize(good.size() + 4096, 0);
    EXPECT_EQ(recordsOf(decoded(padded)), all);
  }
}

// The track header's data rate (0x12) and recording mode (0x13), which
// only the extended form defines (rates 1 to 3: 250, 500 and 1,000 kbit/s;
// mode 1 FM), set on every track block of a written file.
TEST(CpcDsk, TheTrackHeadersRateAndModeAreTheExtendedForms) {
  struct Row {
    const char* what;
    bool extended;
    std::uint8_t rate, mode;
    unsigned kbps;
    std::uint8_t density;
  };
  const Row rows[] = {
      {"extended, rate unknown", true, 0, 0, 0, 0x00},
      {"extended, rate 1", true, 1, 0, 250, 0x00},
      {"extended, rate 2", true, 2, 2, 500, 0x00},
      {"extended, rate 3", true, 3, 0, 1000, 0x00},
      {"extended, a rate of no meaning", true, 4, 0, 0, 0x00},
      {"extended, FM", true, 1, 1, 250, 0x40},
      {"standard, rate 2 and FM", false, 2, 1, 0, 0x00},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes image = fixture::writeCpcDsk(fixture::toolDisk(4), row.extended);
    std::size_t blocks = 0;
    for (std::size_t at = 0x100; at + 12 <= image.size(); ++at) {
      if (std::equal(image.begin() + static_cast<std::ptrdiff_t>(at),
                     image.begin() + static_cast<std::ptrdiff_t>(at + 12), "Track-Info\r\n")) {
        image[at + 0x12] = row.rate;
        image[at + 0x13] = row.mode;
        ++blocks;
      }
    }
    ASSERT_EQ(blocks, 4u);
    const DecodedDisk got = decoded(image);
    ASSERT_EQ(got.tracks.size(), 4u);
    for (const DecodedTrack& track : got.tracks) {
      EXPECT_EQ(track.dataRateKbps, row.kbps);
      for (const DecodedSector& sector : track.sectors) EXPECT_EQ(sector.density, row.density);
    }
  }
}

}  // namespace
