#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "sector_reading.h"

namespace {

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

// Every reader's bounds rest on these: a range that reaches the end is
// there, one byte further is not, and no offset or length wraps.
TEST(ByteRangeTest, ReachesExactlyToItsEnd) {
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const ByteRange range(bytes, sizeof bytes);
  struct Case {
    const char* what;
    std::size_t offset, length;
    bool there;
  } const cases[] = {
      {"the whole", 0, 8, true},
      {"the last byte", 7, 1, true},
      {"nothing at the end", 8, 0, true},
      {"one byte past the end", 8, 1, false},
      {"one byte longer than the whole", 0, 9, false},
      {"nothing past the end", 9, 0, false},
      {"a length that would wrap the sum", 1, kHuge, false},
      {"an offset that would wrap the sum", kHuge, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(range.at(c.offset, c.length) != nullptr, c.there);
    if (c.there) { EXPECT_EQ(range.at(c.offset, c.length), bytes + c.offset); }
  }
}

// Counts of items as a container states them (entries, 16-bit flux values):
// held at the edge exactly, and never wrapped by the count times the size,
// which a 32-bit size_t would wrap at a count of 2^31 two-byte values.
TEST(ByteRangeTest, HoldsCountsOfItemsToTheByte) {
  const std::uint8_t bytes[16] = {};
  const ByteRange range(bytes, sizeof bytes);
  constexpr std::uint64_t kWide = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    std::uint64_t offset, count, itemSize;
    bool held;
  } const cases[] = {
      {"every byte", 0, 16, 1, true},
      {"one byte more", 0, 17, 1, false},
      {"eight values of two bytes", 0, 8, 2, true},
      {"nine values of two bytes", 0, 9, 2, false},
      {"the last whole entry of eight", 8, 1, 8, true},
      {"an entry with a byte past the end", 9, 1, 8, false},
      {"no item at the end", 16, 0, 8, true},
      {"no item past the end", 17, 0, 8, false},
      {"an odd byte left after the values", 1, 7, 2, true},
      {"2^31 two-byte values", 0, std::uint64_t{1} << 31, 2, false},
      {"2^63 two-byte values", 0, std::uint64_t{1} << 63, 2, false},
      {"an offset past any size", kWide, 0, 1, false},
      {"items of no size", 4, kWide, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(range.holds(c.offset, c.count, c.itemSize), c.held);
  }
}

TEST(ByteRangeTest, ReadsLittleEndianOnlyWhenWhole) {
  const std::uint8_t bytes[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
  const ByteRange range(bytes, sizeof bytes);
  std::uint16_t le16 = 0;
  std::uint32_t le32 = 0;
  std::uint8_t byte = 0;
  EXPECT_TRUE(range.le16At(3, le16));
  EXPECT_EQ(le16, 0x5544);
  EXPECT_FALSE(range.le16At(4, le16));
  EXPECT_TRUE(range.le32At(1, le32));
  EXPECT_EQ(le32, 0x55443322u);
  EXPECT_FALSE(range.le32At(2, le32));
  EXPECT_TRUE(range.byteAt(4, byte));
  EXPECT_EQ(byte, 0x55);
  EXPECT_FALSE(range.byteAt(5, byte));
  EXPECT_FALSE(range.byteAt(kHuge, byte));
}

TEST(ByteRangeTest, WindowKeepsWhatTheFileHolds) {
  const std::uint8_t bytes[10] = {};
  const ByteRange range(bytes, sizeof bytes);
  struct Case {
    const char* what;
    std::size_t offset, length, held;
  } const cases[] = {
      {"inside", 2, 4, 4},
      {"cut by the end", 6, 100, 4},
      {"at the end", 10, 4, 0},
      {"past the end", 11, 4, 0},
      {"a length that would wrap", 3, kHuge, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteRange window = range.window(c.offset, c.length);
    EXPECT_EQ(window.size(), c.held);
    EXPECT_EQ(range.remainingFrom(c.offset), c.offset < 10 ? 10 - c.offset : 0);
    if (c.held > 0) { EXPECT_EQ(window.at(0, c.held), bytes + c.offset); }
  }
}

TEST(ByteCursorTest, AFailedReadLeavesThePosition) {
  const std::uint8_t bytes[3] = {0xAA, 0xBB, 0xCC};
  ByteCursor cursor(bytes, sizeof bytes);
  std::uint16_t value = 0;
  EXPECT_TRUE(cursor.le16(value));
  EXPECT_EQ(value, 0xBBAA);
  EXPECT_FALSE(cursor.le16(value));
  EXPECT_EQ(cursor.position(), 2u);
  EXPECT_EQ(cursor.take(kHuge), nullptr);
  EXPECT_EQ(cursor.position(), 2u);
  std::uint8_t last = 0;
  EXPECT_TRUE(cursor.byte(last));
  EXPECT_EQ(last, 0xCC);
  EXPECT_TRUE(cursor.atEnd());
}

TEST(ByteRangeTest, StartsWithNeedsEveryCharacter) {
  const std::uint8_t bytes[] = {'T', 'D', 0};
  EXPECT_TRUE(ByteRange(bytes, 2).startsWith("TD"));
  EXPECT_FALSE(ByteRange(bytes, 1).startsWith("TD"));
  EXPECT_FALSE(ByteRange(bytes, 3).startsWith("td"));
  EXPECT_TRUE(ByteRange(bytes, 0).startsWith(""));
}

// The bound every decoder's output is held to: up to it exactly, and not a
// byte past it, however it is reached.
TEST(DecodedBytesBudgetTest, HoldsExactlyTheSpoolBound) {
  std::string problem;
  DecodedBytesBudget whole;
  EXPECT_TRUE(whole.take(kMaxSpoolSize, problem));
  EXPECT_TRUE(whole.take(0, problem));
  EXPECT_FALSE(whole.take(1, problem));
  EXPECT_EQ(problem, "the sectors hold more than " + std::to_string(kMaxSpoolSize >> 20) + " MiB");
  DecodedBytesBudget parts;
  EXPECT_TRUE(parts.take(kMaxSpoolSize - 1, problem));
  EXPECT_TRUE(parts.take(1, problem));
  EXPECT_FALSE(parts.take(1, problem));
  DecodedBytesBudget huge;
  EXPECT_FALSE(huge.take(kHuge, problem));
}

// Notes show printable ASCII (0x20 to 0x7E) as it is; anything else, DEL
// and bytes above it included, as '.'; a line end as " /", none at the end.
TEST(PrintableTextTest, KeepsPrintableAsciiOnly) {
  struct Row {
    const char* what;
    std::string bytes;
    std::size_t limit;
    std::string text;
  };
  const Row rows[] = {
      {"the printable ends", std::string("\x20~!\x7E"), 10, " ~!~"},
      {"DEL, a control byte, high bytes",
       std::string("a\x7F"
                   "b\x1F"
                   "c\x80\xFF"),
       10, "a.b.c.."},
      {"line ends", "one\r\ntwo\nthree\r\n\n", 40, "one / two / three"},
      {"the limit", "abcdef", 4, "abcd"},
  };
  for (const Row& row : rows) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row.bytes.data());
    EXPECT_EQ(printableText(bytes, row.bytes.size(), row.limit), row.text) << row.what;
  }
}

}  // namespace
