// Every sector-level reader on its own files with bytes changed at random:
// each decodes or names a problem, never reads outside the file (the
// sanitizer build checks), never allocates beyond the file's worth.
#include <gtest/gtest.h>

#include <random>

#include "image_format.h"
#include "image_writers.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;

struct NoiseRow {
  const char* name;
  decltype(&decodeImd) decode;
  Bytes image;
  std::size_t keep;  // leading bytes left alone, so the signature stays
};

TEST(SectorFormatsNoise, ChangedBytesDecodeOrNameAProblem) {
  const fixture::DiskBuilder disk = fixture::recordsDisk(false);
  const NoiseRow rows[] = {
      {"IMD", decodeImd, fixture::writeImd(disk), 4},
      {"Teledisk", decodeTeledisk, fixture::writeTeledisk(disk, false), 12},
      {"Teledisk compressed", decodeTeledisk, fixture::writeTeledisk(disk, true), 12},
      {"CPC DSK extended", decodeCpcDsk, fixture::writeCpcDsk(disk, true), 0x30},
      {"CPC DSK standard", decodeCpcDsk, fixture::writeCpcDsk(fixture::toolDisk(6), false), 0x30},
      {"DMK", decodeDmk, fixture::writeDmk(disk), 16},
      {"raw 2D", decodeRaw2d, fixture::writeRaw2d(fixture::twoDDisk()), 0},
  };
  std::mt19937 random(17);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int decoded = 0;
    for (int round = 0; round < 300; ++round) {
      Bytes noisy = row.image;
      const int changes = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < changes; ++i) {
        const std::size_t at = row.keep + random() % (noisy.size() - row.keep);
        noisy[at] = static_cast<std::uint8_t>(random());
      }
      if (round % 3 == 0) noisy.resize(row.keep + random() % (noisy.size() - row.keep));
      DecodedDisk got;
      std::string problem;
      if (row.decode(noisy.data(), noisy.size(), got, problem)) {
        ++decoded;
      } else {
        EXPECT_FALSE(problem.empty());
      }
    }
    // Some changes land in sector data and leave a readable file.
    EXPECT_GT(decoded, 0);
  }
}

TEST(SectorFormatsNoise, EveryCutOfAFileDecodesOrNamesAProblem) {
  const fixture::DiskBuilder disk = fixture::recordsDisk(false);
  const NoiseRow rows[] = {
      {"IMD", decodeImd, fixture::writeImd(disk), 0},
      {"Teledisk", decodeTeledisk, fixture::writeTeledisk(disk, false), 0},
      {"Teledisk compressed", decodeTeledisk, fixture::writeTeledisk(disk, true), 0},
      {"CPC DSK", decodeCpcDsk, fixture::writeCpcDsk(disk, true), 0},
      {"DMK", decodeDmk, fixture::writeDmk(disk), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every length near the start, where the headers are; a few hundred
    // further on.
    for (std::size_t length = 0; length < row.image.size(); length += length < 1024 ? 1 : row.image.size() / 300) {
      DecodedDisk got;
      std::string problem;
      if (!row.decode(row.image.data(), length, got, problem)) { EXPECT_FALSE(problem.empty()) << length; }
    }
  }
}

}  // namespace
