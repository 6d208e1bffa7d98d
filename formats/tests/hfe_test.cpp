#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "floptool.h"
#include "format_test_disks.h"
#include "hfe_writer.h"
#include "image_format.h"

namespace {

using fixture::Bytes;

DecodedDisk decode(const Bytes& file) { return fixture::decodedOrThrow(decodeHfe, file); }

fixture::BitstreamGeometry doubleStepped() {
  fixture::BitstreamGeometry geometry;
  geometry.cylinders = 80;
  geometry.doubleStep = true;
  return geometry;
}

TEST(Hfe, V1DoubleSteppedTakesItsOwnCylinders) {
  for (const auto& [what, disk] : fixture::formatTestDisks()) {
    SCOPED_TRACE(what);
    const DecodedDisk stepped = decode(fixture::hfeV1Image(disk, doubleStepped()));
    EXPECT_EQ(fixture::sectorDifferences(stepped, disk), "");
    EXPECT_EQ(stepped.format, "HFE v1, 250 kbit/s, 300 rpm, 80 cylinders, 2 sides, double step");
  }
}

TEST(Hfe, FloptoolReadsTheWrittenV1) {
  // MAME reads no HFE of 42 cylinders or fewer: the 80-cylinder layout.
  // A v3 file whose only opcodes are the bit rate at the start of each
  // stream and the index at its end reads the same whether or not the
  // reader runs them (as cells they fall in the gaps): its blocks, sides
  // and bit order checked by a reader that may take it for a v1.
  for (const bool v3 : {false, true}) {
    for (const auto& [what, disk] : fixture::formatTestDisks()) {
      SCOPED_TRACE(std::string(v3 ? "v3, " : "v1, ") + what);
      const Bytes file = v3 ? fixture::hfeV3Image(disk, doubleStepped()) : fixture::hfeV1Image(disk, doubleStepped());
      const auto read = fixture::readThroughFloptool("hfe", file);
      if (!read) GTEST_SKIP() << fixture::floptoolMissing();
      EXPECT_EQ(fixture::sectorDifferences(*read, disk), "");
    }
  }
}

TEST(Hfe, V3OpcodesAreRun) {
  const fixture::DiskBuilder disk = fixture::readErrorsDisk();
  fixture::HfeV3Streams streams;
  streams.indexAtByte = 4321;
  streams.nopEvery = 777;
  const DecodedDisk decoded = decode(fixture::hfeV3Image(disk, {}, streams));
  EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
  EXPECT_EQ(decoded.format, "HFE v3, 250 kbit/s, 300 rpm, 40 cylinders, 2 sides");
  EXPECT_EQ(decoded.name, "HFE v3 image");
}

TEST(Hfe, V3CellsBehindASkip) {
  const auto disk = fixture::toolDisk(4);
  auto tracks = fixture::encodeDisk(disk, 2, false, fixture::kTrackCells2D + 5);
  fixture::BitstreamGeometry geometry;
  geometry.cylinders = 2;
  // Three cells beyond the bytes: their loss would shift nothing, so the
  // check is that the track is as long as written, the index where it was.
  const DecodedDisk decoded = decode(fixture::writeHfeV3(tracks, geometry, {100, 0, {}}));
  EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
}

TEST(Hfe, V3ASectorAcrossTheIndexWithCellsBehindASkip) {
  // As above, each track turned so that the index falls in its first
  // sector's data: the cells behind the skip end the track, and that
  // sector is read on across them into the track's start, so every one of
  // them counts. It comes last.
  const auto disk = fixture::toolDisk(4);
  auto tracks = fixture::encodeDisk(disk, 2, false, fixture::kTrackCells2D + 5);
  for (auto& track : tracks) {
    const int cylinder = track.cylinder, head = track.head;
    track = fixture::rotated(track, 2200);
    track.cylinder = cylinder;
    track.head = head;
  }
  fixture::BitstreamGeometry geometry;
  geometry.cylinders = 2;
  fixture::DiskBuilder expected = disk;
  for (int index = 0; index < 4; ++index) {
    auto& records = expected.track(index);
    std::rotate(records.begin(), records.begin() + 1, records.end());
  }
  EXPECT_EQ(fixture::sectorDifferences(decode(fixture::writeHfeV3(tracks, geometry, {100, 0, {}})), expected), "");
  EXPECT_EQ(fixture::sectorDifferences(decode(fixture::writeHfeV3(tracks, geometry)), expected), "");
}

TEST(Hfe, V3RandomCellsSpoilTheirSector) {
  auto disk = fixture::toolDisk(4);
  fixture::HfeV3Streams streams;
  // Byte 4,000 of a track: in the data of sector 6 of track 0 (256-byte
  // sectors), of sector 2 of the others.
  streams.weakBytes = {4000};
  fixture::BitstreamGeometry geometry;
  geometry.cylinders = 2;
  const DecodedDisk decoded = decode(fixture::hfeV3Image(disk, geometry, streams));
  ASSERT_EQ(decoded.tracks.size(), 4u);
  for (const auto& track : decoded.tracks) {
    const int index = track.cylinder * 2 + track.head;
    const int r = index == 0 ? 6 : 2;
    auto& record = disk.sector(index, r);
    record.status = 0xB0;
    // What random cells read as is no one's to say; only the status is.
    ASSERT_GE(track.sectors.size(), static_cast<std::size_t>(r));
    record.data = track.sectors[static_cast<std::size_t>(r - 1)].data;
  }
  EXPECT_EQ(fixture::sectorDifferences(decoded, disk), "");
}

TEST(Hfe, ClaimsBothSignatures) {
  const Bytes v1 = fixture::hfeV1Image(fixture::toolDisk(2), {1, false, 250, 300});
  const Bytes v3 = fixture::hfeV3Image(fixture::toolDisk(2), {1, false, 250, 300});
  EXPECT_TRUE(claimsHfe(v1.data(), 512, v1.size()));
  EXPECT_TRUE(claimsHfe(v3.data(), 512, v3.size()));
  EXPECT_FALSE(claimsHfe(v1.data(), 7, 7));
  Bytes other = v1;
  other[7] = 'X';
  EXPECT_FALSE(claimsHfe(other.data(), 512, other.size()));
}

TEST(Hfe, BrokenContainers) {
  const Bytes v1 = fixture::hfeV1Image(fixture::toolDisk(4), {2, false, 250, 300});
  const Bytes v3 = fixture::hfeV3Image(fixture::toolDisk(4), {2, false, 250, 300});
  const Bytes v1Four = fixture::hfeV1Image(fixture::toolDisk(8), {4, false, 250, 300});
  struct Case {
    const char* what;
    const Bytes& file;
    std::function<void(Bytes&)> change;
    const char* problem;
  };
  // Header block 0, track list block 1, cylinder 0 from block 2 (25,000
  // bytes: 49 blocks), cylinder 1 from block 51.
  const Case cases[] = {
      {"empty", v1, [](Bytes& f) { f.clear(); }, "the header is cut short (0 of 26 bytes)"},
      {"cut in the header", v1, [](Bytes& f) { f.resize(25); }, "the header is cut short (25 of 26 bytes)"},
      {"cut before the track list", v1, [](Bytes& f) { f.resize(512); },
       "the track list (2 entries at 512) passes the end of the file"},
      {"cut in the track list", v1, [](Bytes& f) { f.resize(512 + 7); },
       "the track list (2 entries at 512) passes the end of the file"},
      {"cut in the first cylinder", v1, [](Bytes& f) { f.resize(2000); },
       "the data of cylinder 0 (25000 bytes at 1024) passes the end of the file"},
      {"cut in the last block", v1, [](Bytes& f) { f.resize(f.size() - 200); },
       "the data of cylinder 1 (25000 bytes at 26112) passes the end of the file"},
      // Cylinder 1's side 1 ends 48 blocks and 256 + 211 bytes in: the file
      // cut just before that byte.
      {"cut before the last byte of the data", v1, [](Bytes& f) { f.resize(26112 + 48 * 512 + 256 + 211); },
       "the data of cylinder 1 (25000 bytes at 26112) passes the end of the file"},
      {"too many cylinders", v1, [](Bytes& f) { f[9] = 200; }, "the header says 200 cylinders, more than 168"},
      {"no sides", v1, [](Bytes& f) { f[10] = 0; }, "the header says 0 sides"},
      {"track list past the end", v1,
       [](Bytes& f) {
         f[0x12] = 0xFF;
         f[0x13] = 0xFF;
       },
       "the track list (2 entries at 33553920) passes the end of the file"},
      {"data past the end", v1,
       [](Bytes& f) {
         f[512 + 4] = 0xFF;
         f[512 + 5] = 0xFF;
       },
       "the data of cylinder 1 (25000 bytes at 33553920) passes the end of the file"},
      {"length past the end", v1,
       [](Bytes& f) {
         f[512 + 6] = 0xFF;
         f[512 + 7] = 0xFF;
       },
       "the data of cylinder 1 (65534 bytes at 26112) passes the end of the file"},
      {"cylinders sharing their blocks", v1Four,
       [](Bytes& f) {
         // Every cylinder: 65,534 bytes from block 2.
         for (int c = 0; c < 4; ++c) {
           f[512 + 4 * c] = 2;
           f[512 + 4 * c + 1] = 0;
           f[512 + 4 * c + 2] = 0xFE;
           f[512 + 4 * c + 3] = 0xFF;
         }
       },
       "the data of cylinder 1 and the cylinders before it are more than the file holds"},
      {"an unknown opcode", v3, [](Bytes& f) { f[1024 + 100] = 0xFF; },
       "cylinder 0 side 0: an unknown opcode (0xFF) in a track"},
      {"a skip of more than a byte", v3,
       [](Bytes& f) {
         f[1024 + 100] = 0xCF;
         f[1024 + 101] = 0x90;
       },
       "cylinder 0 side 0: a skip of 9 cells, more than a byte"},
      {"an operand past the end", v3,
       [](Bytes& f) {
         // The last byte of cylinder 1's side 1 becomes a bit-rate opcode
         // with nothing after it.
         const std::size_t base = std::size_t{f[512 + 4]} * 512 + std::size_t{f[512 + 5]} * 512 * 256;
         const std::size_t perSide = (f[512 + 6] | (f[512 + 7] << 8)) / 2;
         f[base + (perSide - 1) / 256 * 512 + 256 + (perSide - 1) % 256] = 0x4F;
       },
       "cylinder 1 side 1: an opcode at the end of a track has no operand"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fixture::brokenContainerMisses(decodeHfe, c.file, {{c.what, c.change, c.problem}}), "");
}

TEST(Hfe, ASideNeverWrittenAtTheEndOfTheFileIsNoDamage) {
  // Every 256-byte side 1 half of the last cylinder's blocks zeros, the
  // file ending in them: a side left unwritten, not a file filled out.
  const fixture::DiskBuilder disk = fixture::toolDisk(4);
  Bytes file = fixture::hfeV1Image(disk, {2, false, 250, 300});
  const std::size_t base = std::size_t{file.at(512 + 4)} * 512 + std::size_t{file.at(512 + 5)} * 512 * 256;
  ASSERT_EQ((file.size() - base) % 512, 0u);
  for (std::size_t block = base; block < file.size(); block += 512) {
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(block + 256),
              file.begin() + static_cast<std::ptrdiff_t>(block + 512), 0);
  }
  fixture::DiskBuilder expected = disk;
  expected.track(3).clear();
  EXPECT_EQ(fixture::sectorDifferences(decode(file), expected), "");
}

TEST(Hfe, ZerosAfterAWholeTrackAreNoDamage) {
  // The last cylinder's side 1 zeros (or cut short), and its side 0's last
  // chunk padded with zeros after the track's cells, as a writer following
  // the format's description may leave it: side 0 is whole and kept; only
  // a side the zeros cut short is left out, and then said.
  const fixture::DiskBuilder disk = fixture::toolDisk(4);
  struct Case {
    const char* what;
    std::size_t side1Kept;  // bytes of side 1 left before the zeros
    bool v3;
    const char* problem;
  };
  const Case cases[] = {
      {"side 1 never written", 0, false, ""},
      {"side 1 never written, v3", 0, true, ""},
      {"side 1 cut short", 3000, false,
       "the data of cylinder 1 side 1 run into the zeros that fill the file from byte "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = c.v3 ? fixture::hfeV3Image(disk, {2, false, 250, 300}) : fixture::hfeV1Image(disk, {2, false, 250, 300});
    const std::size_t base = std::size_t{file.at(512 + 4)} * 512 + std::size_t{file.at(512 + 5)} * 512 * 256;
    const std::size_t perSide = (file.at(512 + 6) | (file.at(512 + 7) << 8)) / 2;
    ASSERT_NE(perSide % 256, 0u);
    for (std::size_t i = 0; base + (i / 256) * 512 + 256 + i % 256 < file.size(); ++i) {
      if (i >= c.side1Kept) file[base + (i / 256) * 512 + 256 + i % 256] = 0;
      if (i >= perSide) file[base + (i / 256) * 512 + i % 256] = 0;
    }
    fixture::DiskBuilder expected = disk;
    expected.track(3).clear();
    DecodedDisk decoded;
    std::string problem;
    const bool whole = decodeHfe(file.data(), file.size(), decoded, problem);
    EXPECT_EQ(whole, c.problem[0] == 0);
    EXPECT_EQ(problem.substr(0, std::string(c.problem).size()), c.problem);
    EXPECT_EQ(fixture::sectorDifferences(decoded, expected), "");
  }
}

TEST(Hfe, AFileCutShortFails) {
  const Bytes v3 = fixture::hfeV3Image(fixture::toolDisk(2), {1, false, 250, 300});
  EXPECT_EQ(fixture::cutsThatDecode(decodeHfe, v3, 1100, 499), "");
}

}  // namespace

namespace {

std::uint8_t reversedBits(std::uint8_t byte) {
  std::uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) out = static_cast<std::uint8_t>(out | (((byte >> bit) & 1) << (7 - bit)));
  return out;
}

TEST(Hfe, V3ListingTakesTheOpcodesTheWholeDecodeTakes) {
  // Stream byte k of cylinder 0's side 0, as in the table below; byte 255
  // ends the first 256-byte chunk, so an operand there opens the next.
  const Bytes good = fixture::hfeV3Image(fixture::toolDisk(2), {1, false, 250, 300});
  auto at = [](std::size_t streamByte) { return 1024 + streamByte / 256 * 512 + streamByte % 256; };
  struct Case {
    std::string what;
    std::vector<std::pair<std::size_t, std::uint8_t>> edits;  // stream byte, value before bit reversal
    std::string problem;                                      // empty: both take the file
  };
  const std::vector<Case> cases = {
      {"no edit", {}, ""},
      {"an operand that looks like an opcode", {{20, 0xF2}, {21, 0xF5}}, ""},
      {"a skip whose operand opens the next chunk", {{255, 0xF3}, {256, 8}}, ""},
      {"a skip of 9 whose operand opens the next chunk",
       {{255, 0xF3}, {256, 9}},
       "a skip of 9 cells, more than a byte"},
      {"an operand like an opcode opening the next chunk", {{255, 0xF2}, {256, 0xFF}}, ""},
      {"an unknown opcode inside a word of the second chunk", {{263, 0xF5}}, "an unknown opcode (0xF5) in a track"},
      {"an unknown opcode as the last of the first chunk", {{255, 0xF7}}, "an unknown opcode (0xF7) in a track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    for (const auto& [streamByte, value] : c.edits) file[at(streamByte)] = reversedBits(value);
    DecodedDisk decoded;
    std::string decodeProblem, listProblem;
    TrackListing listing;
    const bool decodes = decodeHfe(file.data(), file.size(), decoded, decodeProblem);
    const bool lists = listHfe(file.data(), file.size(), listing, listProblem);
    EXPECT_EQ(decodes, c.problem.empty()) << decodeProblem;
    EXPECT_EQ(lists, c.problem.empty()) << listProblem;
    if (c.problem.empty()) continue;
    EXPECT_EQ(listProblem, c.problem);
    EXPECT_EQ(decodeProblem.substr(0, 19 + c.problem.size()), "cylinder 0 side 0: " + c.problem);
  }
}

TEST(Hfe, V3OpcodesAsByteEditsOfAWrittenFile) {
  // Cylinder 0 from block 2: stream byte k of side 0 in the 256-byte
  // chunk k / 256 of its blocks (each 256 bytes of side 0, then 256 of side
  // 1), in the file's bit order. Each MFM byte of the track takes two
  // stream bytes (16 cells). The stream starts with the bit-rate opcode and
  // its operand; the track's gap 4a (80 bytes) is stream bytes 2 to 161,
  // R1's ID field (12 zeros, 3 A1, FE C H R N, CRC) 162 to 205, its gap 206
  // to 249, its data field's 12 zeros, 3 A1 and FB 250 to 281, and R1's
  // 256 data bytes stream bytes 282 to 793.
  const fixture::DiskBuilder disk = fixture::toolDisk(2);
  const Bytes good = fixture::hfeV3Image(disk, {1, false, 250, 300});
  auto at = [](std::size_t streamByte) { return 1024 + streamByte / 256 * 512 + streamByte % 256; };
  struct Case {
    std::string what;
    std::vector<std::pair<std::size_t, std::uint8_t>> edits;  // stream byte, value before bit reversal
    int spoiledR;                                             // on track 0, 0 for none
    std::string problem;                                      // empty: decodes
    // The spoiled R's data byte whose cells the edit begins in (-1: its
    // data is not looked at), and the data bits lost there: the bytes
    // before it read as written, and from it on the written bits from
    // lostBits further on. None lost: that byte reads otherwise (random
    // cells in place of its first half), those after it as written.
    int editedByte = -1;
    int lostBits = 0;
  };
  std::vector<Case> cases = {
      {"no operation in the gap", {{20, 0xF0}}, 0, ""},
      {"the index in the gap", {{20, 0xF1}}, 0, ""},
      {"a bit rate in the gap", {{20, 0xF2}, {21, 0x48}}, 0, ""},
      {"random cells in the gap", {{20, 0xF4}}, 0, ""},
      // In R1's data: the cells of the bytes an opcode and its operand
      // stand in place of are lost (random ones for F4), so R1's CRC fails
      // and the sectors after it read as written.
      // In R1's data (stream byte 300 holds the first 8 cells of its data
      // byte 9): the cells of the stream bytes an opcode and its operand
      // stand in place of are lost, and a skip loses its cells too (two
      // to a data bit: an even count keeps the clock and data cells apart).
      {"no operation in R1's data", {{300, 0xF0}}, 1, "", 9, 4},
      {"a bit rate in R1's data", {{300, 0xF2}, {301, 0x48}}, 1, "", 9, 8},
      // At stream byte 312 (data byte 15), before a byte (16) whose bits 5,
      // 4, 1 and 0 are set, so that the cells a skip keeps show.
      {"a skip of 4 in R1's data", {{312, 0xF3}, {313, 4}}, 1, "", 15, 8 + 2},
      {"a skip of 6 in R1's data", {{312, 0xF3}, {313, 6}}, 1, "", 15, 8 + 3},
      {"a skip of 4 held over a no-operation", {{312, 0xF3}, {313, 4}, {314, 0xF0}}, 1, "", 15, 8 + 4 + 2},
      // Random cells take the place of the byte's own (here the reader's
      // stand-in cells differ from the written ones).
      {"random cells in R1's data", {{300, 0xF4}}, 1, "", 9, 0},
      {"random cells in R1's data, in the block after", {{600, 0xF4}}, 1, "", 159, 0},
      // A skip applies to the random cells after it too: skipping all
      // eight leaves none of them, and the next byte's cells whole.
      {"a skip of 8 before random cells", {{312, 0xF3}, {313, 8}, {314, 0xF4}}, 1, "", 15, 12},
      {"opcode F5", {{20, 0xF5}}, 0, "cylinder 0 side 0: an unknown opcode (0xF5) in a track"},
      {"opcode FF", {{20, 0xFF}}, 0, "cylinder 0 side 0: an unknown opcode (0xFF) in a track"},
      {"a skip of 9", {{20, 0xF3}, {21, 9}}, 0, "cylinder 0 side 0: a skip of 9 cells, more than a byte"},
  };
  for (std::uint8_t n = 0; n <= 8; ++n) {
    cases.push_back({"a skip of " + std::to_string(n) + " in the gap", {{20, 0xF3}, {21, n}}, 0, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    for (const auto& [streamByte, value] : c.edits) file[at(streamByte)] = reversedBits(value);
    DecodedDisk decoded;
    std::string problem;
    const bool ok = decodeHfe(file.data(), file.size(), decoded, problem);
    if (!c.problem.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
      continue;
    }
    ASSERT_TRUE(ok) << problem;
    fixture::DiskBuilder expected = disk;
    if (c.spoiledR != 0) {
      auto& record = expected.sector(0, c.spoiledR);
      record.status = 0xB0;
      ASSERT_FALSE(decoded.tracks.empty());
      ASSERT_GE(decoded.tracks[0].sectors.size(), static_cast<std::size_t>(c.spoiledR));
      const Bytes& read = decoded.tracks[0].sectors[static_cast<std::size_t>(c.spoiledR - 1)].data;
      if (c.editedByte >= 0) {
        const Bytes& written = record.data;
        ASSERT_EQ(read.size(), written.size());
        const auto from = static_cast<std::size_t>(c.editedByte);
        auto writtenBits = [&written](std::size_t bit) {  // the 8 from `bit`, MSB first
          unsigned byte = 0;
          for (std::size_t k = bit; k < bit + 8; ++k) byte = (byte << 1) | ((written[k / 8] >> (7 - k % 8)) & 1u);
          return static_cast<std::uint8_t>(byte);
        };
        for (std::size_t i = 0; i < read.size(); ++i) {
          SCOPED_TRACE("data byte " + std::to_string(i));
          const std::size_t bit = 8 * i + (i >= from ? static_cast<std::size_t>(c.lostBits) : 0);
          if (c.lostBits == 0 && i == from) {
            EXPECT_NE(read[i], written[i]);
          } else if (bit + 8 <= 8 * written.size()) {
            EXPECT_EQ(read[i], writtenBits(bit));
          }
        }
      }
      record.data = read;
    }
    EXPECT_EQ(fixture::sectorDifferences(decoded, expected), "");
  }
}

TEST(Hfe, V3TheFirstIndexOpcodeIsTheTracksIndex) {
  // The written file has its index opcode after the last cells. One put in
  // the gap after R1's data field (stream byte 820, as the table above
  // counts them) comes first: the track is read from there, R1 last.
  const fixture::DiskBuilder disk = fixture::toolDisk(2);
  Bytes file = fixture::hfeV3Image(disk, {1, false, 250, 300});
  file[1024 + 820 / 256 * 512 + 820 % 256] = reversedBits(0xF1);
  fixture::DiskBuilder expected = disk;
  auto& records = expected.track(0);
  std::rotate(records.begin(), records.begin() + 1, records.end());
  EXPECT_EQ(fixture::sectorDifferences(decode(file), expected), "");
}

}  // namespace
