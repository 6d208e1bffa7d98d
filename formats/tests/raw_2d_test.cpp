#include <gtest/gtest.h>

#include <iterator>

#include "d88_image.h"
#include "floptool.h"
#include "image_format.h"
#include "image_writers.h"
#include "open_image.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

using fixture::twoDDisk;

// The row of the table that wins `bytes`, as the door weighs the claims;
// "" when none claims them.
std::string winner(const Bytes& bytes) {
  D88Image image;
  if (!image.openMemory(bytes)) return "(not opened)";
  ImageRecognition recognition;
  recogniseOpenImage(image, &recognition, kImageFormats, std::size(kImageFormats));
  return recognition.winner;
}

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

// Raw 2D is known by its size alone: a D88 of that length whose header
// holds shows more, and is read as the D88 it is.
TEST(Raw2d, ADamagedD88CutToThatLengthIsAD88) {
  // A whole tool disk's D88, cut to the raw 2D size: its header is intact.
  Bytes d88 = fixture::toolDisk().build();
  ASSERT_GT(d88.size(), 327680u);
  d88.resize(327680);
  EXPECT_EQ(winner(d88), "D88");
  // A D88 laid out after a 160-entry table, and one with a track beyond its
  // size field, both cut so.
  for (int variant = 0; variant < 2; ++variant) {
    DiskBuilder disk = fixture::toolDisk();
    if (variant == 0) disk.trackTableEntries(160);
    Bytes bytes = disk.build();
    bytes.resize(327680);
    EXPECT_EQ(winner(bytes), "D88") << variant;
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
  EXPECT_EQ(winner(image), "raw 2D");
}

// The D88 header fields that tell a damaged D88 from a sector dump of the
// same length, each as a byte edit on a D88 cut to that length: a media
// byte D88 documents (2D 0x00, 2DD 0x10, 2HD 0x20, 1D 0x30, 1DD 0x40), a
// size field that covers a header, and track entries after a 160-entry
// table and not past the disk's end (a track at the very end is the
// reader's to read, as it reads any entry up to the size field).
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
      {"a size no D88 disk has", 0x1C, 0x2000000, 4, true},
      {"a track entry one byte short of the disk's end", 0x24, size - 1, 4, false},
      {"a track entry at the disk's end", 0x24, size, 4, false},
      {"a track entry one byte past the disk's end", 0x24, size + 1, 4, true},
      {"a track entry right after a 160-entry table", 0x24, 0x2A0, 4, false},
      {"a track entry inside a 160-entry table", 0x24, 0x29F, 4, true},
  };
  for (const Row& row : rows) {
    Bytes image = d88;
    for (std::size_t i = 0; i < row.width; ++i) image[row.at + i] = static_cast<std::uint8_t>(row.value >> (8 * i));
    EXPECT_EQ(winner(image), row.raw ? "raw 2D" : "D88") << row.what;
  }
}

}  // namespace
