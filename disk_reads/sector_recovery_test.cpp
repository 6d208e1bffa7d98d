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

TEST(SectorRecovery, CandidatesInTheirOrder) {
  SectorCopy clean = copyWith({});
  clean.status = 0x00;
  SectorCopy badPll = copyWith({{5, 1}});
  badPll.status = 0x00;  // said clean, but its CRC does not hold: not taken
  struct Case {
    const char* what;
    std::vector<SectorCopy> copies;
    std::vector<const SectorCopy*> pll;
    bool whole;
    Recovery::How how;
    int candidates;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {"one copy, nothing to vote",
       {copyWith({{3, 0x10}})},
       {},
       false,
       Recovery::How::kNone,
       1,
       copyWith({{3, 0x10}}).data},
      {"majority of three differing in other bytes",
       {copyWith({{3, 1}}), copyWith({{9, 4}}), copyWith({{200, 0x80}})},
       {},
       true,
       Recovery::How::kMajority,
       1,
       original()},
      {"another setting of the loop first",
       {copyWith({{3, 1}}), copyWith({{9, 4}}), copyWith({{200, 0x80}})},
       {nullptr, &clean},
       true,
       Recovery::How::kPll,
       2,
       original()},
      {"a setting whose copy fails its CRC is tried and passed over",
       {copyWith({{3, 1}}), copyWith({{9, 4}}), copyWith({{200, 0x80}})},
       {&badPll},
       true,
       Recovery::How::kMajority,
       2,
       original()},
      {"two copies, three weak bits: recombined",
       {copyWith({{3, 1}, {4, 0x20}}), copyWith({{100, 2}})},
       {},
       true,
       Recovery::How::kRecombined,
       1 + 3,
       original()},
      {"five weak bits: not tried",
       {copyWith({{3, 1}, {4, 0x20}, {5, 1}}), copyWith({{100, 2}, {101, 2}})},
       {},
       false,
       Recovery::How::kNone,
       1,
       copyWith({{3, 1}, {4, 0x20}, {5, 1}}).data},
      {"no carried CRC: voted, never whole",
       {copyWith({{3, 1}}, false), copyWith({{9, 4}}, false), copyWith({{200, 1}}, false)},
       {},
       false,
       Recovery::How::kNone,
       0,
       original()},
      {"two copies, four weak bits: still recombined",
       {copyWith({{3, 1}, {4, 0x20}}), copyWith({{100, 2}, {101, 2}})},
       {},
       true,
       Recovery::How::kRecombined,
       1 + 3,
       original()},
      {"single density: the CRC covers no sync bytes",
       {markedCopyWith({{3, 1}}, true, false), markedCopyWith({{9, 4}}, true, false),
        markedCopyWith({{200, 0x80}}, true, false)},
       {},
       true,
       Recovery::How::kMajority,
       1,
       original()},
      {"deleted data: the CRC covers its own mark",
       {markedCopyWith({{3, 1}}, false, true), markedCopyWith({{9, 4}}, false, true),
        markedCopyWith({{200, 0x80}}, false, true)},
       {},
       true,
       Recovery::How::kMajority,
       1,
       original()},
      {"sixteen settings tried leave no candidate for the majority",
       {copyWith({{3, 1}}), copyWith({{9, 4}}), copyWith({{200, 0x80}})},
       std::vector<const SectorCopy*>(17, nullptr),
       false,
       Recovery::How::kNone,
       16,
       original()},
      {"at most sixteen candidates",
       {copyWith({{3, 1}, {4, 0x20}, {50, 1}}), copyWith({{100, 2}, {101, 1}, {50, 1}})},
       {nullptr, nullptr, nullptr, nullptr},
       false,
       Recovery::How::kNone,
       16,
       copyWith({{3, 1}, {4, 0x20}, {50, 1}}).data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Recovery got = recoverSector(c.copies, c.pll);
    EXPECT_EQ(got.whole, c.whole);
    EXPECT_EQ(static_cast<int>(got.how), static_cast<int>(c.how));
    EXPECT_EQ(got.candidates, c.candidates);
    EXPECT_TRUE(got.data == c.data);
  }
}

TEST(SectorRecovery, MajorityTakesTheModalLengthAndTheEarliestOnATie) {
  SectorCopy a = copyWith({{0, 0xFF}}), b = copyWith({}), shorter = copyWith({});
  shorter.data.resize(128);
  const std::vector<std::uint8_t> got = majorityData({shorter, a, b});
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got[0], a.data[0]);  // a and b tie: a came first
  EXPECT_TRUE(majorityData({}).empty());
}

}  // namespace
