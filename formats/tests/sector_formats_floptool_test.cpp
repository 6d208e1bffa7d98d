// Each sector-level writer checked against a reader nobody here wrote:
// MAME's floptool reads the written file and writes HxC MFM, the project's
// MFM decoder reads that, and every sector must be the builder's record.
#include <gtest/gtest.h>

#include <functional>

#include "floptool.h"
#include "image_writers.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

struct FloptoolRow {
  const char* name;
  const char* floptoolFormat;
  std::function<Bytes(const DiskBuilder&)> write;
  // The records disk too (for formats that floptool reads with every kind
  // of record; CPC DSK's own test says where it does not).
  bool records;
};

TEST(SectorFormatsFloptool, FloptoolReadsEachWrittenFileToTheBuildersRecords) {
  const FloptoolRow rows[] = {
      {"IMD", "imd", [](const DiskBuilder& d) { return fixture::writeImd(d); }, true},
      {"Teledisk", "td0", [](const DiskBuilder& d) { return fixture::writeTeledisk(d, false); }, true},
      {"Teledisk compressed", "td0", [](const DiskBuilder& d) { return fixture::writeTeledisk(d, true); }, true},
      {"DMK", "dmk", [](const DiskBuilder& d) { return fixture::writeDmk(d); }, true},
      {"CPC DSK extended", "dsk", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, true); }, false},
      {"CPC DSK standard", "dsk", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, false); }, false},
  };
  for (const auto& row : rows) {
    std::vector<std::pair<std::string, DiskBuilder>> disks = fixture::sampleDisks();
    // DMK keeps ID CRC errors; IMD and Teledisk have no way to.
    if (row.records) disks.emplace_back("records", fixture::recordsDisk(std::string(row.name) == "DMK"));
    for (const auto& [name, disk] : disks) {
      SCOPED_TRACE(std::string(row.name) + ", " + name);
      const auto got = fixture::readThroughFloptool(row.floptoolFormat, row.write(disk));
      if (!got) GTEST_SKIP() << fixture::floptoolMissing();
      EXPECT_EQ(fixture::sectorDifferences(*got, disk), "");
    }
  }
  // Raw 2D holds one geometry; floptool knows it as Sharp's "2d".
  const DiskBuilder twoD = fixture::twoDDisk();
  const auto got = fixture::readThroughFloptool("2d", fixture::writeRaw2d(twoD));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(fixture::sectorDifferences(*got, twoD), "");
}

}  // namespace
