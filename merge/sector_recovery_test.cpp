// The candidates a sector no copy read cleanly is rebuilt from, on copies
// made here with their CRC computed from the field's documented layout.
#include "sector_recovery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// The D88 marks of a copy: single density, deleted data.
constexpr std::uint8_t kFm = 0x40;
constexpr std::uint8_t kDeleted = 0x10;

// CRC-16/CCITT, MSB first, seeded 0xFFFF, over the field as the disk holds
// it: in MFM A1 A1 A1 first, then the mark (FB, or F8 for deleted data) and
// the data. Written out here rather than taken from the decoder.
std::uint16_t fieldCrc(const std::vector<std::uint8_t>& data, bool fm = false, bool deleted = false) {
  std::uint16_t crc = 0xFFFF;
  auto add = [&crc](std::uint8_t byte) {
    crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  };
  if (!fm) {
    for (int i = 0; i < 3; ++i) add(0xA1);
  }
  add(deleted ? 0xF8 : 0xFB);
  for (std::uint8_t b : data) add(b);
  return crc;
}

std::vector<std::uint8_t> original() {
  std::vector<std::uint8_t> data(256);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return data;
}

// A copy of the original with bits flipped: {byte, mask} pairs.
SectorCopy copyWith(std::vector<std::pair<std::size_t, std::uint8_t>> flips, bool crc = true) {
  SectorCopy copy;
  copy.n = 1;
  copy.status = 0xB0;
  copy.data = original();
  for (auto [at, mask] : flips) copy.data[at] ^= mask;
  copy.crcCarried = crc;
  copy.storedDataCrc = fieldCrc(original());
  return copy;
}

// The same, of a single-density or deleted-data field.
SectorCopy markedCopyWith(std::vector<std::pair<std::size_t, std::uint8_t>> flips, bool fm, bool deleted) {
  SectorCopy copy = copyWith(std::move(flips));
  copy.density = fm ? kFm : 0;
  copy.deleted = deleted ? kDeleted : 0;
  copy.storedDataCrc = fieldCrc(original(), fm, deleted);
  return copy;
}

// The copy with the bits at `bits` (bit index: byte * 8 + bit from the
// first) flipped.
SectorCopy copyWithBits(const std::vector<std::size_t>& bits) {
  SectorCopy copy = copyWith({});
  for (std::size_t bit : bits) copy.data[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
  return copy;
}

// Flipping the bits p, p + 4, p + 11 and p + 16 of a field adds a multiple
// of the CRC's polynomial x^16 + x^12 + x^5 + 1: the CRC stays as it was.
std::vector<std::size_t> crcNeutral(std::size_t p) { return {p, p + 4, p + 11, p + 16}; }

TEST(SectorRecovery, RebuiltOnlyWhenExactlyOneCandidatePasses) {
  SectorCopy rereadClean = copyWith({});
  rereadClean.status = 0x00;
  SectorCopy rereadWrong = copyWith({{5, 1}});
  rereadWrong.status = 0x00;  // said clean, but its CRC does not hold: a trial that fails
  const SectorCopy neutral = copyWithBits(crcNeutral(40));
  std::vector<SectorCopy> manyRereads;
  // Twenty wrong copies, each given twice: the most frequent are tried first.
  for (int i = 0; i < 40; ++i) manyRereads.push_back(copyWith({{static_cast<std::size_t>(10 + i / 2), 1}}));
  struct Case {
    const char* what;
    std::vector<SectorCopy> copies;
    std::vector<SectorCopy> reread;
    bool whole;
    Recovery::How how;
    int trials;
    bool ambiguous;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {"one copy, nothing to vote", {copyWith({{3, 0x10}})}, {}, false, Recovery::How::kNone, 1, false,
       copyWith({{3, 0x10}}).data},
      {"three copies differing in other bytes: the majority, every combination tried",
       {copyWith({{3, 1}}), copyWith({{9, 4}}), copyWith({{200, 0x80}})}, {}, true, Recovery::How::kMajority, 8,
       false, original()},
      {"a re-read's clean copy that is the majority is one trial, not two",
       {copyWith({{3, 1}}), copyWith({{9, 4}}), copyWith({{200, 0x80}})}, {rereadClean, rereadClean}, true,
       Recovery::How::kMajority, 8, false, original()},
      {"a re-read gives what the copies cannot",
       {copyWith({{3, 1}, {4, 0x20}, {5, 1}}), copyWith({{100, 2}, {101, 2}})}, {rereadWrong, rereadClean}, true,
       Recovery::How::kPll, 2, false, original()},
      {"two copies, three weak bits: recombined", {copyWith({{3, 1}, {4, 0x20}}), copyWith({{100, 2}})}, {}, true,
       Recovery::How::kRecombined, 8, false, original()},
      {"two copies, four weak bits: still recombined", {copyWith({{3, 1}, {4, 0x20}}), copyWith({{100, 2}, {101, 2}})},
       {}, true, Recovery::How::kRecombined, 16, false, original()},
      {"five weak bits: no combination, not even the majority, is tried",
       {copyWith({{3, 1}, {4, 0x20}, {5, 1}}), copyWith({{100, 2}, {101, 2}})}, {}, false, Recovery::How::kNone, 0,
       false, majorityData({copyWith({{3, 1}, {4, 0x20}, {5, 1}}), copyWith({{100, 2}, {101, 2}})})},
      {"no carried CRC: voted, never whole",
       {copyWith({{3, 1}}, false), copyWith({{9, 4}}, false), copyWith({{200, 1}}, false)}, {}, false,
       Recovery::How::kNone, 0, false, original()},
      {"single density: the CRC covers no sync bytes",
       {markedCopyWith({{3, 1}}, true, false), markedCopyWith({{9, 4}}, true, false),
        markedCopyWith({{200, 0x80}}, true, false)},
       {}, true, Recovery::How::kMajority, 8, false, original()},
      {"deleted data: the CRC covers its own mark",
       {markedCopyWith({{3, 1}}, false, true), markedCopyWith({{9, 4}}, false, true),
        markedCopyWith({{200, 0x80}}, false, true)},
       {}, true, Recovery::How::kMajority, 8, false, original()},
      {"two copies that differ by a pattern the CRC cannot see: both pass, neither is taken",
       {copyWith({}), neutral}, {}, false, Recovery::How::kNone, 16, true, majorityData({copyWith({}), neutral})},
      {"the same, the other order",
       {neutral, copyWith({})}, {}, false, Recovery::How::kNone, 16, true, majorityData({copyWith({}), neutral})},
      {"three copies each three bits wrong vote bytes that pass: too many weak bits to trust them",
       {copyWithBits({40, 44, 51}), copyWithBits({40, 44, 56}), copyWithBits({51, 56, 900})}, {}, false,
       Recovery::How::kNone, 0, false, copyWithBits(crcNeutral(40)).data},
      {"a re-read's copy that passes beside another that passes: neither",
       {copyWith({{3, 1}, {4, 0x20}, {5, 1}}), copyWith({{100, 2}, {101, 2}})},
       {rereadClean, [&] {
          SectorCopy other = neutral;
          other.status = 0x00;
          return other;
        }()},
       false, Recovery::How::kNone, 2, true,
       majorityData({copyWith({{3, 1}, {4, 0x20}, {5, 1}}), copyWith({{100, 2}, {101, 2}})})},
      {"at most sixteen trials: the true bytes past them are never tried",
       {copyWith({{3, 1}}, false)}, [&] {
         std::vector<SectorCopy> reread = manyRereads;
         reread.push_back(rereadClean);
         return reread;
       }(), false, Recovery::How::kNone, 16, false, copyWith({{3, 1}}).data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Recovery got = recoverSector(c.copies, c.reread);
    EXPECT_EQ(got.whole, c.whole);
    EXPECT_EQ(static_cast<int>(got.how), static_cast<int>(c.how));
    EXPECT_EQ(got.trials, c.trials);
    EXPECT_EQ(got.ambiguous, c.ambiguous);
    EXPECT_TRUE(got.data == c.data);
  }
  // The odds each count of trials leaves.
  EXPECT_EQ(wrongPassOdds(1), 65536u);
  EXPECT_EQ(wrongPassOdds(16), 4096u);
  EXPECT_EQ(wrongPassOdds(3), 21845u);
}

TEST(SectorRecovery, TheMajorityDoesNotDependOnTheCopiesOrder) {
  SectorCopy a = copyWith({{0, 0xFF}}), b = copyWith({}), shorter = copyWith({});
  shorter.data.resize(128);
  for (const auto& copies : {std::vector<SectorCopy>{shorter, a, b}, std::vector<SectorCopy>{b, shorter, a}}) {
    const std::vector<std::uint8_t> got = majorityData(copies);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[0], std::min(a.data[0], b.data[0]));  // a and b tie: the smaller value
  }
  // A copy the file cut short votes only when every copy is: one whole copy
  // outweighs two short ones.
  SectorCopy cut = copyWith({{1, 1}});
  cut.data.resize(100);
  cut.cutShort = true;
  EXPECT_EQ(majorityData({cut, cut, b}).size(), 256u);
  EXPECT_EQ(majorityData({cut, cut}).size(), 100u);
  EXPECT_TRUE(majorityData({}).empty());
}

}  // namespace
