#include "teledisk.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// How each sample disk decodes in both forms is in the table of every
// format; here, that the advanced form did compress what it holds.
TEST(Teledisk, AdvancedCompressionHalvesTheSampleDisks) {
  for (const auto& [name, disk] : fixture::sampleDisks()) {
    SCOPED_TRACE(name);
    EXPECT_LT(fixture::writeTeledisk(disk, true).size(), fixture::writeTeledisk(disk, false).size() / 2);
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
    return
        [=](Bytes& b) { std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(sector0 + 6)); };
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
      {"same track twice",
       [&](Bytes& b) {
         const Bytes track(b.begin() + static_cast<std::ptrdiff_t>(track0), b.end() - 1);
         b.insert(b.end() - 1, track.begin(), track.end());
       },
       "track 0/0 is stored twice"},
  };
  const std::vector<fixture::BrokenContainer> packed = {
      {"compressed cut", [](Bytes& b) { b.resize(b.size() / 2); }, ""},
      {"compressed header CRC", set(11, 0), "the header's CRC does not match"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeTeledisk, fixture::writeTeledisk(disk, false, "c"), plain), "");
  EXPECT_EQ(fixture::brokenContainerMisses(decodeTeledisk, fixture::writeTeledisk(disk, true, "c"), packed), "");
}

// The plain file of toolDisk(2) with comment "c": track 0's header at 23,
// its first sector's header at 27 and that sector's data block (length,
// method, payload) at 33.
constexpr std::size_t kFirstSector = 12 + 11 + 4;
constexpr std::size_t kFirstBlock = kFirstSector + 6;

std::size_t firstBlockSize(const Bytes& image) {
  return 2 + std::size_t{image[kFirstBlock]} + (std::size_t{image[kFirstBlock + 1]} << 8);
}

// The file with the first sector's flags set to `flags` and its data block
// replaced by `block` (nothing: no block).
Bytes withFirstSector(std::uint8_t flags, const Bytes& block) {
  Bytes image = fixture::writeTeledisk(fixture::toolDisk(2), false, "c");
  image[kFirstSector + 4] = flags;
  const auto from = image.begin() + static_cast<std::ptrdiff_t>(kFirstBlock);
  image.erase(from, from + static_cast<std::ptrdiff_t>(firstBlockSize(image)));
  image.insert(image.begin() + static_cast<std::ptrdiff_t>(kFirstBlock), block.begin(), block.end());
  return image;
}

// The first sector's own data block, as the writer wrote it.
Bytes firstBlock() {
  const Bytes image = fixture::writeTeledisk(fixture::toolDisk(2), false, "c");
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(kFirstBlock),
               image.begin() + static_cast<std::ptrdiff_t>(kFirstBlock + firstBlockSize(image)));
}

struct FlagRow {
  const char* what;
  std::uint8_t flags;
  bool block;  // whether the data block stays
  std::function<void(fixture::SectorRecord&)> expected;
  std::vector<std::string> trackNotes;
};

// The flags as Teledisk's format notes document them, each set on one
// sector of a written file. MAME's reader (floptool 0.251) departs from the
// notes here: it reads 0x10 as a sector without data, and refuses a
// repeated-pattern block of more than one pair (below), so neither is
// checked against it.
TEST(Teledisk, SectorFlagsAreReadAsDocumented) {
  const std::string e5Note = "sector 1 not stored (unallocated, skipped in DOS mode): read as E5";
  auto e5 = [](fixture::SectorRecord& r) { r.data.assign(256, 0xE5); };
  const std::vector<FlagRow> rows = {
      {"none", 0x00, true, [](fixture::SectorRecord&) {}, {}},
      {"duplicate within the track", 0x01, true, [](fixture::SectorRecord&) {}, {}},
      {"data CRC error", 0x02, true, [](fixture::SectorRecord& r) { r.status = 0xB0; }, {}},
      {"deleted data", 0x04, true, [](fixture::SectorRecord& r) { r.deleted = 0x10; }, {}},
      {"deleted data with a CRC error",
       0x06,
       true,
       [](fixture::SectorRecord& r) {
         r.deleted = 0x10;
         r.status = 0xB0;
       },
       {}},
      {"skipped by DOS allocation", 0x10, false, e5, {e5Note}},
      {"skipped by DOS allocation, deleted mark",
       0x14,
       false,
       [&](fixture::SectorRecord& r) {
         e5(r);
         r.deleted = 0x10;
       },
       {e5Note}},
      {"ID without data",
       0x20,
       false,
       [](fixture::SectorRecord& r) {
         r.status = 0xF0;
         r.data.clear();
       },
       {}},
      {"both: no data to skip",
       0x30,
       false,
       [](fixture::SectorRecord& r) {
         r.status = 0xF0;
         r.data.clear();
       },
       {}},
  };
  const Bytes block = firstBlock();
  for (const FlagRow& row : rows) {
    SCOPED_TRACE(row.what);
    DiskBuilder want = fixture::toolDisk(2);
    row.expected(want.sector(0, 1));
    const DecodedDisk got = decoded(withFirstSector(row.flags, row.block ? block : Bytes{}));
    EXPECT_EQ(fixture::sectorDifferences(got, want), "");
    ASSERT_FALSE(got.tracks.empty());
    EXPECT_EQ(got.tracks[0].notes, row.trackNotes);
  }
}

// A block of method 1 holding `pairs` (count, pattern) one after the other.
Bytes repeatedBlock(const std::vector<std::pair<unsigned, std::pair<std::uint8_t, std::uint8_t>>>& pairs) {
  Bytes body = {1};
  for (const auto& [count, pattern] : pairs) {
    body.push_back(static_cast<std::uint8_t>(count));
    body.push_back(static_cast<std::uint8_t>(count >> 8));
    body.push_back(pattern.first);
    body.push_back(pattern.second);
  }
  Bytes block = {static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)};
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

TEST(Teledisk, RepeatedPatternBlocksHoldPairsUntilTheSectorIsFull) {
  struct Row {
    const char* what;
    std::vector<std::pair<unsigned, std::pair<std::uint8_t, std::uint8_t>>> pairs;
  };
  const std::vector<Row> rows = {
      {"one pair", {{128, {0xAA, 0x55}}}},
      {"two pairs", {{64, {0xAA, 0x55}}, {64, {0x00, 0xFF}}}},
      {"three pairs", {{100, {0x12, 0x34}}, {27, {0xE5, 0xE5}}, {1, {0x01, 0x02}}}},
      {"an empty pair among them", {{0, {0x99, 0x99}}, {127, {0x40, 0x41}}, {1, {0x42, 0x43}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DiskBuilder want = fixture::toolDisk(2);
    Bytes& data = want.sector(0, 1).data;
    data.clear();
    for (const auto& [count, pattern] : row.pairs) {
      for (unsigned i = 0; i < count; ++i) {
        data.push_back(pattern.first);
        data.push_back(pattern.second);
      }
    }
    EXPECT_EQ(fixture::sectorDifferences(decoded(withFirstSector(0x00, repeatedBlock(row.pairs))), want), "");
  }
}

// The sectors of `disk` in order, as "C/H/R" and a data length.
std::vector<std::string> recordsOf(const DecodedDisk& disk) {
  std::vector<std::string> records;
  for (const DecodedTrack& track : disk.tracks) {
    for (const DecodedSector& sector : track.sectors) {
      records.push_back(std::to_string(track.cylinder) + "/" + std::to_string(track.head) + " R" +
                        std::to_string(sector.r) + " " + std::to_string(sector.data.size()) + " bytes");
    }
  }
  return records;
}

// A damaged file keeps every record that lies whole before the damage, in
// the tracks it belongs to, and says it left the rest out.
TEST(Teledisk, DamagedFilesKeepWhatLiesBeforeTheDamage) {
  const Bytes good = fixture::writeTeledisk(fixture::toolDisk(6), false, "c");
  const DecodedDisk whole = decoded(good);
  const std::vector<std::string> all = recordsOf(whole);
  const std::vector<std::size_t> ends = fixture::telediskRecordEnds(good);
  ASSERT_EQ(ends.size(), all.size());
  struct Row {
    const char* what;
    std::size_t keepBytes;  // the file's bytes left as they were
    bool zeroTheRest;       // the rest zeroed rather than cut off
  };
  const std::vector<Row> rows = {
      {"one byte short of its end mark", good.size() - 1, false},
      {"one byte short of the last record", ends.back() - 1, false},
      {"cut at 30 %", good.size() * 30 / 100, false},
      {"cut at 90 %", good.size() * 90 / 100, false},
      {"cut at 99 %", good.size() * 99 / 100, false},
      {"zeroed from 50 %", good.size() / 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes image = good;
    if (row.zeroTheRest) {
      std::fill(image.begin() + static_cast<std::ptrdiff_t>(row.keepBytes), image.end(), 0);
    } else {
      image.resize(row.keepBytes);
    }
    DecodedDisk got;
    std::string problem;
    EXPECT_FALSE(decodeTeledisk(image.data(), image.size(), got, problem));
    const std::size_t kept =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), row.keepBytes) - ends.begin());
    const std::vector<std::string> records = recordsOf(got);
    if (row.zeroTheRest) {
      // Zeros after the last whole record may read as a record or two.
      ASSERT_GE(records.size(), kept);
      EXPECT_EQ(std::vector<std::string>(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kept)),
                std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept)));
    } else {
      EXPECT_EQ(records, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept)));
      EXPECT_NE(problem.find("; left out: "), std::string::npos) << problem;
    }
    if (kept < all.size() && !row.zeroTheRest) {
      EXPECT_NE(problem.find("the rest of the file"), std::string::npos) << problem;
    }
  }
  // Zeros after the end mark are no part of the image.
  Bytes padded = good;
  padded.resize(good.size() + 4096, 0);
  EXPECT_EQ(recordsOf(decoded(padded)), all);
}

// A compressed file cut short decompresses to a shorter stream: the records
// it still holds whole are kept, the first of them the file's own.
TEST(Teledisk, ACompressedFileCutShortKeepsTheRecordsItStillHolds) {
  const Bytes good = fixture::writeTeledisk(fixture::toolDisk(6), true, "c");
  const std::vector<std::string> all = recordsOf(decoded(good));
  for (const unsigned percent : {30u, 90u, 99u}) {
    SCOPED_TRACE(percent);
    const Bytes image(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * percent / 100));
    DecodedDisk got;
    std::string problem;
    EXPECT_FALSE(decodeTeledisk(image.data(), image.size(), got, problem));
    const std::vector<std::string> records = recordsOf(got);
    ASSERT_GT(records.size(), 0u);
    ASSERT_LT(records.size(), all.size());
    EXPECT_EQ(records,
              std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(records.size())));
    EXPECT_NE(problem.find("; left out: "), std::string::npos) << problem;
  }
  Bytes padded = good;
  padded.resize(good.size() + 4096, 0);
  EXPECT_EQ(recordsOf(decoded(padded)), all);
}

// The disk header's documented fields as byte edits on a written plain
// file: the version (2.0 is the first to compress the whole stream), the
// data rate's low bits and its FM bit.
TEST(Teledisk, TheHeaderFieldsAreReadAsDocumented) {
  struct Row {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    bool advanced;
    unsigned rateKbps;
    bool fm;
    const char* format;
  };
  const Row rows[] = {
      {"rate 0", 5, 0x00, false, 250, false, "Teledisk 2.1"},
      {"rate 1", 5, 0x01, false, 300, false, "Teledisk 2.1"},
      {"rate 2", 5, 0x02, false, 500, false, "Teledisk 2.1"},
      {"rate 0, FM", 5, 0x80, false, 250, true, "Teledisk 2.1"},
      {"rate 2, FM", 5, 0x82, false, 500, true, "Teledisk 2.1"},
      {"version 2.0, advanced compression", 4, 20, true, 250, false, "Teledisk 2.0, advanced compression"},
      {"version 1.5, plain", 4, 15, false, 250, false, "Teledisk 1.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const DiskBuilder tool = fixture::toolDisk(3);
    const DecodedDisk got = decoded(withHeaderByte(fixture::writeTeledisk(tool, row.advanced), row.at, row.value));
    EXPECT_EQ(got.format, row.format);
    DiskBuilder want = tool;
    for (const auto& [index, records] : tool.tracks()) {
      for (auto& record : want.track(index)) record.density = row.fm ? 0x40 : 0x00;
    }
    EXPECT_EQ(fixture::sectorDifferences(got, want), "");
    ASSERT_EQ(got.tracks.size(), 3u);
    for (const DecodedTrack& track : got.tracks) EXPECT_EQ(track.dataRateKbps, row.rateKbps);
  }
}

// One fragment of a method 2 block: a literal run (power 0, the bytes) or a
// 2^power-byte pattern written `count` times.
struct Fragment {
  std::uint8_t power;
  std::uint8_t count;
  Bytes pattern;
};

Bytes fragmentsBlock(const std::vector<Fragment>& fragments) {
  Bytes body = {2};
  for (const Fragment& fragment : fragments) {
    body.push_back(fragment.power);
    body.push_back(fragment.power == 0 ? static_cast<std::uint8_t>(fragment.pattern.size()) : fragment.count);
    body.insert(body.end(), fragment.pattern.begin(), fragment.pattern.end());
  }
  Bytes block = {static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)};
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

Bytes counting(std::size_t length, std::uint8_t from) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(from + i * 7);
  return bytes;
}

// Method 2 as the format notes give it, on the first sector of a written
// file with its size code set to the row's: literal runs, patterns of 2 to
// 4,096 bytes, and the two mixed.
TEST(Teledisk, FragmentBlocksExpandAsDocumented) {
  struct Row {
    const char* what;
    std::uint8_t n;
    std::vector<Fragment> fragments;
  };
  const std::vector<Row> rows = {
      {"two literal runs", 1, {{0, 0, counting(200, 1)}, {0, 0, counting(56, 9)}}},
      {"a 2-byte pattern", 1, {{1, 128, {0x4E, 0x00}}}},
      {"a literal run, then a 4-byte pattern", 1, {{0, 0, counting(4, 3)}, {2, 63, {1, 2, 3, 4}}}},
      {"a 256-byte pattern once", 1, {{8, 1, counting(256, 5)}}},
      {"a 512-byte pattern once", 2, {{9, 1, counting(512, 6)}}},
      {"a 4,096-byte pattern twice", 6, {{12, 2, counting(4096, 2)}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes image = withFirstSector(0x00, fragmentsBlock(row.fragments));
    image[kFirstSector + 3] = row.n;
    DiskBuilder want = fixture::toolDisk(2);
    fixture::SectorRecord& record = want.sector(0, 1);
    record.n = row.n;
    record.data.clear();
    for (const Fragment& fragment : row.fragments) {
      for (unsigned i = 0; i < (fragment.power == 0 ? 1u : fragment.count); ++i) {
        record.data.insert(record.data.end(), fragment.pattern.begin(), fragment.pattern.end());
      }
    }
    ASSERT_EQ(record.data.size(), std::size_t{128} << row.n);
    EXPECT_EQ(fixture::sectorDifferences(decoded(image), want), "");
  }
}

}  // namespace
