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

DecodedDisk decoded(const Bytes& bytes) { return decodedOrFail(imageFormat("DMK"), bytes); }

TEST(Dmk, BothDensitiesAndEveryCrcStateDecode) {
  const DiskBuilder disk = fixture::recordsDisk(true);
  EXPECT_EQ(fixture::sectorDifferences(decoded(fixture::writeDmk(disk)), disk), "");
}

TEST(Dmk, SingleDensityBytesStoredOnceAndOneSide) {
  // An FM-only, one-sided image with the single-density flag: every byte
  // once. Made from the doubled image by keeping every other byte.
  DiskBuilder disk;
  for (int r = 1; r <= 8; ++r) {
    fixture::SectorRecord record = fixture::sectorRecord(0, 0, r, 1, fixture::sectorPattern(0, r, 256));
    record.density = 0x40;
    disk.addSector(0, record);
  }
  disk.sector(0, 3).status = 0xB0;
  const Bytes doubled = fixture::writeDmk(disk);
  const std::size_t trackLength = doubled[2] | (doubled[3] << 8);
  const std::size_t single = 128 + (trackLength - 128) / 2;
  Bytes image(doubled.begin(), doubled.begin() + 16 + 128);
  image[2] = static_cast<std::uint8_t>(single);
  image[3] = static_cast<std::uint8_t>(single >> 8);
  image[4] = 0x50;
  for (std::size_t i = 16 + 128; i < 16 + trackLength; i += 2) image.push_back(doubled[i]);
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t pointer = image[16 + 2 * i] | (image[17 + 2 * i] << 8);
    const std::size_t moved = 128 + (pointer - 128) / 2;
    image[16 + 2 * i] = static_cast<std::uint8_t>(moved);
    image[17 + 2 * i] = static_cast<std::uint8_t>(moved >> 8);
  }
  const DecodedDisk got = decoded(image);
  EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
  EXPECT_EQ(got.format, "DMK, 1 tracks, 1 side");
}

// No signature: a sound header whose size is the file's, or, for a file
// cut short or padded, whose first ID pointer finds its ID mark.
TEST(Dmk, ASoundHeaderIsClaimed) {
  const Bytes image = fixture::writeDmk(fixture::toolDisk(4));
  EXPECT_TRUE(claimsDmk(image.data(), kClaimPrefixSize, image.size()));
  struct Row {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    std::uint64_t size;
    bool claimed;
  };
  const Row rows[] = {
      {"one byte more", 0, 0x00, image.size() + 1, true},
      {"one byte less", 0, 0x00, image.size() - 1, true},
      {"one byte less, the first ID pointer off its mark", 16, 0x30, image.size() - 1, false},
      {"the first ID pointer off its mark, the size right", 16, 0x30, image.size(), true},
      {"one side", 4, 0x10, image.size(), true},
      {"write protect 1", 0, 0x01, image.size(), false},
      {"unknown flag", 4, 0x01, image.size(), false},
      {"reserved byte", 7, 0x01, image.size(), false},
      {"no tracks", 1, 0x00, 16, false},
      {"track length 128", 2, 0x80, image.size(), false},
  };
  for (const auto& row : rows) {
    Bytes changed = image;
    changed[row.at] = row.value;
    if (row.at == 2) changed[3] = 0;
    EXPECT_EQ(claimsDmk(changed.data(), kClaimPrefixSize, row.size), row.claimed) << row.what;
  }
  Bytes realDrive = image;
  realDrive[12] = 0x78;
  realDrive[13] = 0x56;
  realDrive[14] = 0x34;
  realDrive[15] = 0x12;
  EXPECT_TRUE(claimsDmk(realDrive.data(), kClaimPrefixSize, realDrive.size()));
}

TEST(Dmk, BrokenTracksNameTheirProblem) {
  const Bytes image = fixture::writeDmk(fixture::toolDisk(4));
  const std::size_t first = image[16] | ((image[17] & 0x3F) << 8);
  auto pointer = [](Bytes& b, std::size_t i, std::uint16_t value) {
    b[16 + 2 * i] = static_cast<std::uint8_t>(value);
    b[17 + 2 * i] = static_cast<std::uint8_t>(value >> 8);
  };
  const std::vector<fixture::BrokenContainer> cases = {
      {"header cut", [](Bytes& b) { b.resize(15); },
       "the header's tracks, sides and track length do not give the file's size"},
      {"pointer into the table", [&](Bytes& b) { pointer(b, 0, 0x8010); },
       "track 0/0 at offset 16: ID 0 points at no ID mark (offset 16)"},
      {"pointer past the track", [&](Bytes& b) { pointer(b, 0, 0xBFFF); },
       "track 0/0 at offset 16: ID 0 points at no ID mark (offset 16383)"},
      {"pointer at a gap", [&](Bytes& b) { pointer(b, 1, static_cast<std::uint16_t>(0x8000 | (first + 1))); },
       "track 0/0 at offset 16: ID 1 points at no ID mark (offset 290)"},
      {"ID at the track's end",
       [&](Bytes& b) {
         const std::size_t last = 6250 + 128 - 3;
         b[16 + last] = 0xFE;
         pointer(b, 16, static_cast<std::uint16_t>(0x8000 | last));
       },
       "track 0/0 at offset 16: ID 16 runs past the track's end"},
      {"size code 9", [&](Bytes& b) { b[16 + first + 4] = 9; },
       "track 0/0 at offset 16: ID 0: size code 9 is beyond 8"},
  };
  EXPECT_EQ(fixture::brokenContainerMisses(decodeDmk, image, cases), "");
}

}  // namespace

namespace {

// The controller's CRC, computed here from its definition, for byte edits
// that must leave a field sound.
std::uint16_t controllerCrc(const std::uint8_t* bytes, std::size_t length, bool mfm) {
  std::uint16_t crc = 0xFFFF;
  auto update = [&crc](std::uint8_t byte) {
    crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  };
  if (mfm) {
    for (int i = 0; i < 3; ++i) update(0xA1);
  }
  for (std::size_t i = 0; i < length; ++i) update(bytes[i]);
  return crc;
}

std::size_t pointerAt(const Bytes& b, std::size_t track, std::size_t trackLength, std::size_t i) {
  const std::size_t at = 16 + track * trackLength + 2 * i;
  return b[at] | ((b[at + 1] & 0x3F) << 8);
}

// An N 6 sector on a double-density track: its field runs past the track's
// end, and is read up to it with a data CRC error.
TEST(Dmk, ADataFieldPastTheTracksEndIsCutToTheTrack) {
  const DiskBuilder disk = fixture::toolDisk(4);
  Bytes image = fixture::writeDmk(disk);
  const std::size_t trackLength = image[2] | (image[3] << 8);
  const std::size_t id = 16 + 2 * trackLength + pointerAt(image, 2, trackLength, 4);  // track 2, R 5: the last ID
  image[id + 4] = 6;
  const std::uint16_t crc = controllerCrc(&image[id], 5, true);
  image[id + 5] = static_cast<std::uint8_t>(crc >> 8);
  image[id + 6] = static_cast<std::uint8_t>(crc);
  const DecodedDisk got = decoded(image);
  DiskBuilder want = disk;
  fixture::SectorRecord& record = want.sector(2, 5);
  record.n = 6;
  record.status = 0xB0;
  const std::size_t mark = static_cast<std::size_t>(
      std::find(image.begin() + static_cast<std::ptrdiff_t>(id + 7), image.end(), 0xFB) - image.begin());
  const std::size_t trackEnd = 16 + 3 * trackLength;
  ASSERT_LT(mark, trackEnd);
  record.data.assign(image.begin() + static_cast<std::ptrdiff_t>(mark + 1),
                     image.begin() + static_cast<std::ptrdiff_t>(trackEnd));
  const Bytes original = DiskBuilder(disk).sector(2, 5).data;
  ASSERT_GE(record.data.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), record.data.begin()));
  EXPECT_EQ(fixture::sectorDifferences(got, want), "");
}

// The ignore-density flag: the single-density fields of a double-density
// image stored once. Made from the doubled image by keeping every other
// byte of its FM track; without the flag, the same bytes read wrong.
TEST(Dmk, TheIgnoreDensityFlag) {
  DiskBuilder disk = fixture::toolDisk(2);
  disk.track(1).clear();
  for (int r = 1; r <= 8; ++r) {
    fixture::SectorRecord record = fixture::sectorRecord(0, 1, r, 1, fixture::sectorPattern(1, r, 256));
    record.density = 0x40;
    disk.addSector(1, record);
  }
  const Bytes doubled = fixture::writeDmk(disk);
  const std::size_t trackLength = doubled[2] | (doubled[3] << 8);
  Bytes image = doubled;
  const std::size_t fm = 16 + trackLength;  // track 0/1
  for (std::size_t i = 0; 128 + 2 * i < trackLength; ++i) image[fm + 128 + i] = doubled[fm + 128 + 2 * i];
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(fm + 128 + (trackLength - 128 + 1) / 2),
            image.begin() + static_cast<std::ptrdiff_t>(fm + trackLength), 0xFF);
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t moved = 128 + (pointerAt(doubled, 1, trackLength, i) - 128) / 2;
    image[fm + 2 * i] = static_cast<std::uint8_t>(moved);
    image[fm + 2 * i + 1] = static_cast<std::uint8_t>(moved >> 8);
  }
  struct Row {
    const char* what;
    std::uint8_t flags;
    bool same;
  };
  for (const Row& row : {Row{"the flag", 0x80, true}, Row{"no flag", 0x00, false}}) {
    Bytes changed = image;
    changed[4] = row.flags;
    DecodedDisk got;
    std::string problem;
    const bool read = decodeDmk(changed.data(), changed.size(), got, problem);
    EXPECT_EQ(read && fixture::sectorDifferences(got, disk).empty(), row.same) << row.what << ": " << problem;
  }
}

}  // namespace
