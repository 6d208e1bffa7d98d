#include "teledisk.h"

#include <gtest/gtest.h>

#include <functional>

#include "floptool.h"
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
  DiskBuilder disk = fixture::recordsDisk(false);
  // A sector of runs and literals: method 2.
  Bytes& runs = disk.sector(7, 1).data;
  std::fill(runs.begin() + 100, runs.begin() + 600, 0x00);
  for (const bool advanced : {false, true}) {
    SCOPED_TRACE(advanced);
    const DecodedDisk got = decoded(fixture::writeTeledisk(disk, advanced, "first line\nsecond line"));
    EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
    ASSERT_EQ(got.notes.size(), 1u);
    EXPECT_EQ(got.notes[0], "comment: first line / second line");
  }
}

TEST(Teledisk, FloptoolReadsTheWrittenFiles) {
  std::vector<std::pair<std::string, DiskBuilder>> disks = fixture::sampleDisks();
  disks.emplace_back("records", fixture::recordsDisk(false));
  for (const bool advanced : {false, true}) {
    for (const auto& [name, disk] : disks) {
      SCOPED_TRACE(name + (advanced ? " advanced" : " plain"));
      const auto got = fixture::readThroughFloptool("td0", fixture::writeTeledisk(disk, advanced));
      if (!got) GTEST_SKIP() << fixture::floptoolMissing();
      EXPECT_EQ(fixture::sectorDifferences(*got, disk), "");
    }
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

struct BrokenCase {
  const char* what;
  bool advanced;
  std::function<Bytes(Bytes)> change;
  const char* problem;
};

// The plain stream of a small disk: header, comment "c" (10 + 1 bytes),
// track 0 at 11: sixteen 256-byte sectors, each a 6-byte header and a
// block; a track header, then the end mark.
TEST(Teledisk, BrokenFilesNameTheirProblem) {
  DiskBuilder disk = fixture::toolDisk(2);
  const Bytes plain = fixture::writeTeledisk(disk, false, "c");
  const Bytes packed = fixture::writeTeledisk(disk, true, "c");
  const std::size_t track0 = 12 + 11;
  const std::size_t sector0 = track0 + 4;
  auto cut = [](std::size_t length) { return [length](Bytes b) { b.resize(length); return b; }; };
  auto set = [](std::size_t at, std::uint8_t value) { return [at, value](Bytes b) { b[at] = value; return b; }; };
  const BrokenCase cases[] = {
      {"header cut", false, cut(11), "the header is cut short (11 of 12 bytes)"},
      {"header CRC", false, set(10, 0), "the header's CRC does not match"},
      {"comment cut", false, cut(12 + 10), "the comment block is cut short"},
      {"no end mark", false, cut(track0), "the tracks end without the end mark (0xFF) at 11"},
      {"track header cut", false, cut(track0 + 3), "track header at 11 is cut short"},
      {"sector header cut", false, cut(sector0 + 5), "track 0/0 at 11: sector header at 15 is cut short"},
      {"block cut", false, cut(sector0 + 6 + 100), "track 0/0 at 11 sector 1: data block is cut short"},
      {"zero block", false, [&](Bytes b) { b[sector0 + 6] = 0; b[sector0 + 7] = 0; return b; },
       "track 0/0 at 11 sector 1: data block is cut short"},
      {"size code 9", false, set(sector0 + 3, 9), "track 0/0 at 11 sector 1: size code 9 is beyond 8"},
      {"size code 2", false, set(sector0 + 3, 2), "track 0/0 at 11 sector 1: data block holds 256 bytes, not 512"},
      {"method 3", false, set(sector0 + 8, 3), "track 0/0 at 11 sector 1: data block method 3 is none of 0, 1, 2"},
      {"repeat count", false, [&](Bytes b) {
         b[sector0 + 8] = 1;
         b[sector0 + 9] = 0xFF;
         b[sector0 + 10] = 0xFF;
         return b;
       }, "track 0/0 at 11 sector 1: data block its repeated pattern is not 4 bytes"},
      {"repeat count too large", false, [&](Bytes b) {
         b[sector0 + 6] = 5;
         b[sector0 + 7] = 0;
         b[sector0 + 8] = 1;
         b[sector0 + 9] = 0xFF;
         b[sector0 + 10] = 0xFF;
         return b;
       }, "track 0/0 at 11 sector 1: data block repeats its pattern to 131070 bytes, not 256"},
      {"fragments too long", false, [&](Bytes b) {
         b[sector0 + 8] = 2;
         b[sector0 + 9] = 7;
         b[sector0 + 10] = 0xFF;
         return b;
       }, "track 0/0 at 11 sector 1: data block its fragments come to more than 256 bytes"},
      {"fragment pattern too long", false, [&](Bytes b) {
         b[sector0 + 8] = 2;
         b[sector0 + 9] = 13;
         return b;
       }, "track 0/0 at 11 sector 1: data block a fragment's pattern of 2^13 bytes is too long"},
      {"same track twice", false, [&](Bytes b) {
         Bytes twice(b.begin(), b.end() - 1);
         twice.insert(twice.end(), b.begin() + static_cast<std::ptrdiff_t>(track0), b.end());
         return twice;
       }, "track 0/0 is stored twice"},
      {"compressed cut", true, [](Bytes b) { b.resize(b.size() / 2); return b; }, nullptr},
      {"compressed header CRC", true, set(11, 0), "the header's CRC does not match"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const std::string problem = problemOf(row.change(row.advanced ? packed : plain));
    if (row.problem == nullptr) {
      EXPECT_NE(problem, "(decoded)");
    } else {
      EXPECT_EQ(problem, row.problem);
    }
  }
}

}  // namespace
