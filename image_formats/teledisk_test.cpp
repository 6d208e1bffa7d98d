#include "teledisk.h"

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

DecodedDisk decoded(const Bytes& bytes) { return decodedOrFail(imageFormat("Teledisk"), bytes); }

std::string problemOf(const Bytes& bytes) { return decodeProblem(imageFormat("Teledisk"), bytes); }

TEST(Teledisk, SampleDisksDecodeToTheirRecordsPlainAndCompressed) {
  for (const bool advanced : {false, true}) {
    for (const auto& [name, disk] : fixture::sampleDisks()) {
      SCOPED_TRACE(name + (advanced ? " advanced" : " plain"));
      const Bytes image = fixture::writeTeledisk(disk, advanced);
      const DecodedDisk got = decoded(image);
      EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
      EXPECT_EQ(got.format, advanced ? "Teledisk 2.1, advanced compression" : "Teledisk 2.1");
      EXPECT_EQ(got.name, "Teledisk 2.1");
      if (advanced) {
        EXPECT_LT(image.size(), fixture::writeTeledisk(disk, false).size() / 2);
      }
    }
  }
}

TEST(Teledisk, FlagsMethodsAndTheCommentDecode) {
  const DiskBuilder disk = fixture::recordsDisk(false);
  for (const bool advanced : {false, true}) {
    SCOPED_TRACE(advanced);
    const DecodedDisk got = decoded(fixture::writeTeledisk(disk, advanced, "first line\nsecond line"));
    EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
    ASSERT_EQ(got.notes.size(), 1u);
    EXPECT_EQ(got.notes[0], "comment: first line / second line");
  }
}

// The header with byte `at` set to `value` and its CRC made right again.
Bytes withHeaderByte(Bytes image, std::size_t at, std::uint8_t value) {
  image[at] = value;
  const std::uint16_t crc = telediskCrc(image.data(), kTelediskHeaderCrcAt);
  image[kTelediskHeaderCrcAt] = static_cast<std::uint8_t>(crc);
  image[kTelediskHeaderCrcAt + 1] = static_cast<std::uint8_t>(crc >> 8);
  return image;
}

TEST(Teledisk, OldCompressionIsNotSupported) {
  const Bytes image = fixture::writeTeledisk(fixture::toolDisk(3), true);
  EXPECT_EQ(problemOf(withHeaderByte(image, 4, 19)), "Teledisk 1.x compression is not supported");
  EXPECT_EQ(problemOf(withHeaderByte(image, 4, 10)), "Teledisk 1.x compression is not supported");
  // A plain file of an old version is read.
  const DecodedDisk old = decoded(withHeaderByte(fixture::writeTeledisk(fixture::toolDisk(3), false), 4, 15));
  EXPECT_EQ(old.format, "Teledisk 1.5");
}

TEST(Teledisk, HeaderCrcIsTheOneDocumented) {
  // The CRC of the header Teledisk 2.1 writes for a plain, two-sided
  // 250 kbit/s disk of drive type 1, computed by hand with polynomial
  // 0xA097 from 0.
  const std::uint8_t header[] = {'T', 'D', 0, 0, 21, 0, 1, 0x80, 0, 2};
  std::uint16_t crc = 0;
  for (std::uint8_t byte : header) {
    crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  EXPECT_EQ(telediskCrc(header, sizeof header), crc);
  EXPECT_EQ(telediskCrc(header, 0), 0);
}

// The plain stream of a small disk: header, comment "c" (10 + 1 bytes),
// track 0 at 11: sixteen 256-byte sectors, each a 6-byte header and a
// block; a track header, then the end mark.
TEST(Teledisk, BrokenFilesNameTheirProblem) {
  DiskBuilder disk = fixture::toolDisk(2);
  const std::size_t track0 = 12 + 11;
  const std::size_t sector0 = track0 + 4;
  auto cut = [](std::size_t length) { return [length](Bytes& b) { b.resize(length); }; };
  auto set = [](std::size_t at, std::uint8_t value) { return [at, value](Bytes& b) { b[at] = value; }; };
  // The sector's data block from its length field on.
  auto block = [&](const Bytes& bytes) {
    return [=](Bytes& b) {
      std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(sector0 + 6));
    };
  };
  const std::vector<fixture::BrokenContainer> plain = {
      {"header cut", cut(11), "the header is cut short (11 of 12 bytes)"},
      {"header CRC", set(10, 0), "the header's CRC does not match"},
      {"comment cut", cut(12 + 10), "the comment block is cut short"},
      {"no end mark", cut(track0), "the tracks end without the end mark (0xFF) at 11"},
      {"track header cut", cut(track0 + 3), "track header at 11 is cut short"},
      {"sector header cut", cut(sector0 + 5), "track 0/0 at 11: sector header at 15 is cut short"},
      {"block cut", cut(sector0 + 6 + 100), "track 0/0 at 11 sector 1: data block is cut short"},
      {"zero block", block({0, 0}), "track 0/0 at 11 sector 1: data block is cut short"},
      {"size code 9", set(sector0 + 3, 9), "track 0/0 at 11 sector 1: size code 9 is beyond 8"},
      {"size code 2", set(sector0 + 3, 2), "track 0/0 at 11 sector 1: data block holds 256 bytes, not 512"},
      {"method 3", set(sector0 + 8, 3), "track 0/0 at 11 sector 1: data block method 3 is none of 0, 1, 2"},
      {"repeated patterns short", block({5, 0, 1, 64, 0, 0xAA, 0x55}),
       "track 0/0 at 11 sector 1: data block its repeated patterns end at 128 of 256 bytes"},
      {"repeated patterns and more", block({9, 0, 1, 128, 0, 0xAA, 0x55, 1, 0, 0, 0}),
       "track 0/0 at 11 sector 1: data block holds 4 bytes after its repeated patterns fill the sector"},
      {"second pattern too long", block({9, 0, 1, 100, 0, 0xAA, 0x55, 29, 0, 0, 0}),
       "track 0/0 at 11 sector 1: data block repeats its pattern to 258 bytes, not 256"},
      {"repeat count too large", block({5, 0, 1, 0xFF, 0xFF}),
       "track 0/0 at 11 sector 1: data block repeats its pattern to 131070 bytes, not 256"},
      {"fragments too long", block({1, 1, 2, 7, 0xFF}),
       "track 0/0 at 11 sector 1: data block its fragments come to more than 256 bytes"},
      {"fragment pattern too long", block({1, 1, 2, 13}),
       "track 0/0 at 11 sector 1: data block a fragment's pattern of 2^13 bytes is too long"},
      {"same track twice", [&](Bytes& b) {
         const Bytes track(b.begin() + static_cast<std::ptrdiff_t>(track0), b.end() - 1);
         b.insert(b.end() - 1, track.begin(), track.end());
       }, "track 0/0 is stored twice"},
  };
  const std::vector<fixture::BrokenContainer> packed = {
      {"compressed cut", [](Bytes& b) { b.resize(b.size() / 2); }, ""},
      {"compressed header CRC", set(11, 0), "the header's CRC does not match"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeTeledisk, fixture::writeTeledisk(disk, false, "c"), plain), "");
  EXPECT_EQ(fixture::brokenContainerMisses(decodeTeledisk, fixture::writeTeledisk(disk, true, "c"), packed), "");
}

}  // namespace
