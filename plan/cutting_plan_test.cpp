#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cutting_plan.h"
#include "d88_builder.h"
#include "d88_image.h"
#include "opened_image_test_fixture.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// The statuses as the help text states them: 0 when every block is cut
// whole or the disk is not the one cut, 2 when a recognised disk's block is not.
TEST(CutStatus, AsTheHelpTextStatesThem) {
  struct Case {
    bool recognised, everyBlockWhole;
    int status;
  } cases[] = {
      {true, true, 0},
      {true, false, 2},
      {false, true, 0},
      {false, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cutStatus(c.recognised, c.everyBlockWhole), c.status) << c.recognised << " " << c.everyBlockWhole;
  }
}

// The disk chosen, its blocks are read over sectors 1 to 5 of each track,
// whatever range the image had: a sixth sector on track 34 is no part of
// OPMDRV, which goes on at 17/1/1 of track 35.
TEST(SelectToolDisk, SetsThePlansSectorRange) {
  DiskBuilder disk = fixture::toolDisk(40);
  disk.addSector(34, fixture::sectorRecord(17, 0, 6, 3, fixture::sectorPattern(34, 6, 1024)));
  fixture::OpenImage open(disk.build(), 1, 16);
  std::uint8_t boot[kBootSectorLength];
  ASSERT_EQ(selectToolDisk(open.image, boot), 0);
  Bytes buffer(4096);
  const BlockOutcome outcome = readBlock(open.image, 34, 17, 0, 3, kPlanSizeCode, buffer.data(), 4096);
  EXPECT_EQ(outcome.kind, BlockOutcome::Kind::kAllRead);
  EXPECT_EQ(Bytes(buffer.begin() + 3072, buffer.end()), fixture::sectorPattern(35, 1, 1024));
}

// The tracks the blocks lie on, each once, in the order the cut first
// reads them: what is decoded ahead of a cut.
TEST(TracksThePlanReads, InTheOrderTheCutReadsThem) {
  EXPECT_EQ(tracksThePlanReads(), (std::vector<int>{2, 34, 35, 23, 24, 25, 26}));
  EXPECT_EQ(tracksTheCutReads(), (std::vector<int>{0, 2, 34, 35, 23, 24, 25, 26}));
}

}  // namespace
