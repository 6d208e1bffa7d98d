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

// The D88 header fields that tell a damaged D88 from a sector dump of the
// same length, each as a byte edit on a D88 cut to that length: a media
// byte D88 documents (2D 0x00, 2DD 0x10, 2HD 0x20, 1D 0x30, 1DD 0x40), a
// size field that covers a header, and track entries after a 160-entry
// table and before the disk's end.
TEST(Raw2d, TheD88HeaderFieldsThatKeepADamagedD88ADamagedD88) {
  Bytes d88 = fixture::toolDisk().build();
  d88.resize(327680);
  const std::uint32_t size = static_cast<std::uint32_t>(d88[0x1C] | (d88[0x1D] << 8) | (d88[0x1E] << 16)) |
                             (static_cast<std::uint32_t>(d88[0x1F]) << 24);
  struct Row {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::size_t width;
    bool raw;
  };
  const Row rows[] = {
      {"media 2D", 0x1B, 0x00, 1, false},
      {"media 2DD", 0x1B, 0x10, 1, false},
      {"media 2HD", 0x1B, 0x20, 1, false},
      {"media 1D", 0x1B, 0x30, 1, false},
      {"media 1DD", 0x1B, 0x40, 1, false},
      {"media 0x50", 0x1B, 0x50, 1, true},
      {"media 0x01", 0x1B, 0x01, 1, true},
      {"a size of 0", 0x1C, 0, 4, true},
      {"a size short of a header", 0x1C, 0x2AF, 4, true},
      {"a track entry one byte short of the disk's end", 0x24, size - 1, 4, false},
      {"a track entry at the disk's end", 0x24, size, 4, true},
      {"a track entry right after a 160-entry table", 0x24, 0x2A0, 4, false},
      {"a track entry inside a 160-entry table", 0x24, 0x29F, 4, true},
  };
  for (const Row& row : rows) {
    Bytes image = d88;
    for (std::size_t i = 0; i < row.width; ++i) image[row.at + i] = static_cast<std::uint8_t>(row.value >> (8 * i));
    EXPECT_EQ(claimsRaw2d(image.data(), kClaimPrefixSize, image.size()), row.raw) << row.what;
  }
}

}  // namespace
