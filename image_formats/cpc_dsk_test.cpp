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

DecodedDisk decoded(const Bytes& bytes) { return decodedOrFail(imageFormat("CPC DSK"), bytes); }


TEST(CpcDsk, SampleDisksDecodeToTheirRecordsInBothForms) {
  for (const bool extended : {true, false}) {
    for (const auto& [name, disk] : fixture::sampleDisks()) {
      SCOPED_TRACE(name + (extended ? " extended" : " standard"));
      const DecodedDisk got = decoded(fixture::writeCpcDsk(disk, extended));
      EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
      EXPECT_EQ(got.format, extended ? "CPC DSK extended" : "CPC DSK standard");
    }
  }
}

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
      {"no tracks", [](Bytes& b) { b.resize(0x100); std::fill(b.begin() + 0x34, b.end(), 0); }, "no tracks"},
  };
  const std::vector<fixture::BrokenContainer> standard = {
      {"three sides", [](Bytes& b) { b[0x31] = 3; }, "3 sides: a CPC DSK image has 1 or 2"},
      {"standard cut", [](Bytes& b) { b.resize(b.size() - 1); },
       "track 1/1 at offset 16384: data of sector 5 runs past the end of the file; left out: 1 of its 5 sectors"},
      {"size code", [](Bytes& b) { b[0x100 + 0x14] = 9; }, "track 0/0 at offset 256: size code 9 is beyond 8"},
      {"sector past its track", [](Bytes& b) { b[0x100 + 0x14] = 5; },
       "track 0/0 at offset 256: data of sector 2 runs past the track's end"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeCpcDsk, fixture::writeCpcDsk(disk, true), extended), "");
  EXPECT_EQ(fixture::brokenContainerMisses(decodeCpcDsk, fixture::writeCpcDsk(disk, false), standard), "");
}

}  // namespace
