#include "lzhuf.h"

#include <gtest/gtest.h>

#include <random>

#include "d88_builder.h"
#include "floptool.h"
#include "format_test_support.h"
#include "image_writers.h"

namespace {

using fixture::Bytes;

Bytes roundTrip(const Bytes& data) {
  const Bytes packed = fixture::telediskCompress(data);
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(lzhufDecompress(packed.data(), packed.size(), data.size() + 4096, out));
  // The zero bits after the last code may decode to a few more symbols.
  if (out.size() > data.size()) out.resize(data.size());
  return out;
}

TEST(Lzhuf, TextNoiseAndLongRunsComeBack) {
  std::mt19937 random(7);
  Bytes noise(20000);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  Bytes runs(100000, 0xE5);
  for (std::size_t i = 0; i < runs.size(); i += 777) runs[i] = static_cast<std::uint8_t>(i);
  const std::string text = "The quick brown fox jumps over the lazy dog; the lazy dog sleeps. ";
  Bytes words;
  for (int i = 0; i < 300; ++i) words.insert(words.end(), text.begin(), text.end());
  for (const Bytes& data : {Bytes{}, Bytes{0x41}, noise, runs, words, fixture::toolDisk(12).build()}) {
    EXPECT_EQ(roundTrip(data), data);
  }
}

TEST(Lzhuf, ManySymbolsRebuildTheTree) {
  // Over 32,768 symbols of few kinds: the counts are halved more than once.
  Bytes data(200000);
  std::mt19937 random(3);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random() % 3);
  const Bytes packed = fixture::telediskCompress(data);
  EXPECT_LT(packed.size(), data.size() / 3);
  EXPECT_EQ(roundTrip(data), data);
}

TEST(Lzhuf, OutputStopsAtTheLimit) {
  const Bytes data(50000, 0x00);
  const Bytes packed = fixture::telediskCompress(data);
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(lzhufDecompress(packed.data(), packed.size(), 1000, out));
  EXPECT_EQ(out.size(), 1000u);
}

TEST(Lzhuf, NoiseDecodesWithoutReadingOutside) {
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    Bytes noise(1 + random() % 3000);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> out;
    lzhufDecompress(noise.data(), noise.size(), 1 << 20, out);
    // Each symbol takes at least one bit; a match yields at most 60 bytes.
    EXPECT_LE(out.size(), noise.size() * 8 * 60);
  }
}

TEST(Lzhuf, PositionCodesAreCanonical) {
  EXPECT_EQ(lzhufPositionCode(0).length, 3);
  EXPECT_EQ(lzhufPositionCode(0).code, 0x00);
  EXPECT_EQ(lzhufPositionCode(1).code, 0x20);
  EXPECT_EQ(lzhufPositionCode(4).length, 5);
  EXPECT_EQ(lzhufPositionCode(4).code, 0x50);
  EXPECT_EQ(lzhufPositionCode(12).length, 6);
  EXPECT_EQ(lzhufPositionCode(12).code, 0x90);
  EXPECT_EQ(lzhufPositionCode(24).code, 0xC0);
  EXPECT_EQ(lzhufPositionCode(48).length, 8);
  EXPECT_EQ(lzhufPositionCode(63).code, 0xFF);
}

// A Teledisk file whose compressed stream holds far more symbols than it
// takes to fill the tree's counts (the root reaches 0x8000 after about
// 32,500 symbols, and the tree is rebuilt with halved counts): sectors of
// noise, nearly one literal per byte. Read by this reader and by floptool,
// both give the builder's records.
TEST(Lzhuf, StreamsThatRebuildTheTreeReadAsFloptoolReadsThem) {
  fixture::DiskBuilder disk = fixture::toolDisk(24);
  std::mt19937 random(5);
  std::size_t noiseBytes = 0;
  for (int index = 1; index < 24; ++index) {
    for (auto& record : disk.track(index)) {
      for (auto& byte : record.data) byte = static_cast<std::uint8_t>(random());
      noiseBytes += record.data.size();
    }
  }
  ASSERT_GT(noiseBytes, 3 * 32768u);
  const Bytes image = fixture::writeTeledisk(disk, true);
  // Noise does not compress: the stream is at least as long as the noise.
  ASSERT_GT(image.size(), noiseBytes);
  EXPECT_EQ(fixture::sectorDifferences(decodedOrFail(imageFormat("Teledisk"), image), disk), "");
  const auto got = fixture::readThroughFloptool("td0", image);
  if (!got) GTEST_SKIP() << fixture::floptoolMissing();
  EXPECT_EQ(fixture::sectorDifferences(*got, disk), "");
}

// Text with runs of spaces, compressed with matches into the spaces the
// ring starts with (the 4,036 places before the first byte written): read
// back, the runs are spaces, here and in floptool's reading of a Teledisk
// file whose sectors hold such text.
TEST(Lzhuf, MatchesIntoTheRingsStartingSpacesReadAsSpaces) {
  const std::string text = "   three first,      six, then    four   and   three.    ";
  const Bytes data(text.begin(), text.end());
  const Bytes packed = fixture::telediskCompress(data, true);
  ASSERT_NE(packed, fixture::telediskCompress(data, false));
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(lzhufDecompress(packed.data(), packed.size(), data.size() + 4096, out));
  ASSERT_GE(out.size(), data.size());
  out.resize(data.size());
  EXPECT_EQ(out, data);

  fixture::DiskBuilder disk = fixture::toolDisk(2);
  std::mt19937 random(9);
  for (auto& record : disk.track(0)) {
    for (auto& byte : record.data) byte = random() % 4 == 0 ? ' ' : static_cast<std::uint8_t>('a' + random() % 26);
  }
  const Bytes image = fixture::writeTeledisk(disk, true, "", true);
  ASSERT_NE(image, fixture::writeTeledisk(disk, true, ""));
  EXPECT_EQ(fixture::sectorDifferences(decodedOrFail(imageFormat("Teledisk"), image), disk), "");
  const auto got = fixture::readThroughFloptool("td0", image);
  if (!got) GTEST_SKIP() << fixture::floptoolMissing();
  EXPECT_EQ(fixture::sectorDifferences(*got, disk), "");
}

}  // namespace
