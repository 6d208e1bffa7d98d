#include <gtest/gtest.h>

#include "floptool.h"
#include "image_format.h"
#include "image_writers.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

using fixture::twoDDisk;

TEST(Raw2d, TheOneGeometryDecodesToItsRecords) {
  const DiskBuilder disk = twoDDisk();
  const Bytes image = fixture::writeRaw2d(disk);
  ASSERT_EQ(image.size(), 327680u);
  ASSERT_TRUE(claimsRaw2d(image.data(), kClaimPrefixSize, image.size()));
  DecodedDisk got;
  std::string problem;
  ASSERT_TRUE(decodeRaw2d(image.data(), image.size(), got, problem)) << problem;
  EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
  EXPECT_EQ(got.format, "raw 2D");
}

TEST(Raw2d, TheToolDiskCannotBeWritten) {
  EXPECT_THROW(fixture::writeRaw2d(fixture::toolDisk()), std::invalid_argument);
}

TEST(Raw2d, OnlyThatSizeIsClaimed) {
  const Bytes image = fixture::writeRaw2d(twoDDisk());
  for (std::uint64_t size : {327679ull, 327681ull, 655360ull, 0ull}) {
    EXPECT_FALSE(claimsRaw2d(image.data(), kClaimPrefixSize, size)) << size;
  }
  DecodedDisk got;
  std::string problem;
  EXPECT_FALSE(decodeRaw2d(image.data(), image.size() - 1, got, problem));
  EXPECT_EQ(problem, "a raw 2D image is 327680 bytes, not 327679");
}

TEST(Raw2d, ADamagedD88CutToThatLengthIsNotClaimed) {
  // A whole tool disk's D88, cut to the raw 2D size: its header is intact.
  Bytes d88 = fixture::toolDisk().build();
  ASSERT_GT(d88.size(), 327680u);
  d88.resize(327680);
  EXPECT_FALSE(claimsRaw2d(d88.data(), kClaimPrefixSize, d88.size()));
  DecodedDisk got;
  std::string problem;
  EXPECT_FALSE(decodeRaw2d(d88.data(), d88.size(), got, problem));
  EXPECT_EQ(problem, "it starts with a D88 disk header");
  // A D88 laid out after a 160-entry table, and one with a track beyond its
  // size field, both cut so.
  for (int variant = 0; variant < 2; ++variant) {
    DiskBuilder disk = fixture::toolDisk();
    if (variant == 0) disk.trackTableEntries(160);
    Bytes bytes = disk.build();
    bytes.resize(327680);
    EXPECT_FALSE(claimsRaw2d(bytes.data(), kClaimPrefixSize, bytes.size())) << variant;
  }
}

TEST(Raw2d, SectorDataThatLooksLikeNoHeaderIsClaimed) {
  Bytes image = fixture::writeRaw2d(twoDDisk());
  // A size field a disk could have, but a track table of boot code.
  image[0x1C] = 0x00;
  image[0x1D] = 0x00;
  image[0x1E] = 0x01;
  image[0x1F] = 0x00;
  image[0x1B] = 0x00;
  EXPECT_TRUE(claimsRaw2d(image.data(), kClaimPrefixSize, image.size()));
}

}  // namespace
