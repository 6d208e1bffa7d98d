#include "mfm_decoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "d88_builder.h"
#include "floptool.h"

namespace {

using fixture::DiskBuilder;

struct DiskCase {
  const char* what;
  std::function<void(DiskBuilder&)> change;
};

// The disks every bitstream format is checked on: as dumped, with read
// errors the dump recorded, and with deleted-data marks.
const DiskCase kDisks[] = {
    {"sample", [](DiskBuilder&) {}},
    {"damaged",
     [](DiskBuilder& d) {
       d.removeSector(35, 1);
       d.sector(24, 3).status = 0xB0;
       d.sector(34, 4).status = 0xB0;
       d.sector(26, 2).status = 0xA0;
       d.sector(2, 5).status = 0xF0;
     }},
    {"marked",
     [](DiskBuilder& d) {
       d.sector(23, 2).deleted = 0x10;
       d.sector(0, 3).deleted = 0x10;
       d.sector(35, 5).deleted = 0x10;
     }},
};

TEST(MfmDecoder, ReadsWhatFloptoolWritesFromAD88) {
  for (const auto& disk : kDisks) {
    SCOPED_TRACE(disk.what);
    DiskBuilder built = fixture::toolDisk();
    disk.change(built);
    const auto decoded = fixture::readThroughFloptool("d88", built.build());
    if (!decoded) GTEST_SKIP() << fixture::floptoolMissing();
    // MAME's D88 reader takes only 0xB0 as a bad data CRC.
    EXPECT_EQ(fixture::sectorDifferences(*decoded, built, fixture::StatusesKept::kDataCrcOnly), "");
  }
}

}  // namespace
