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
    EXPECT_EQ(claimsDmk(changed.data(), kClaimPrefixSize, row.size) != kNoClaim, row.claimed) << row.what;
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

namespace {

// A one-track, one-sided DMK laid out here by the format's notes, each
// field placed at a chosen offset of the track: a 16-byte header, the
// 128-byte ID pointer table, the track's bytes (gap bytes 4E between the
// fields). An FM field is stored with every byte doubled.
class HandTrack {
 public:
  static constexpr std::size_t kLength = 128 + 6250;  // 250 kbit/s at 300 rpm

  HandTrack() : track_(kLength, 0x4E) { std::fill(track_.begin(), track_.begin() + 128, 0); }

  // An ID field (its mark at `at`, after its sync) for C/H/R/N, its CRC
  // made wrong when `badCrc`.
  void id(std::size_t at, bool mfm, const Bytes& chrn, bool badCrc = false) {
    Bytes field = {0xFE};
    field.insert(field.end(), chrn.begin(), chrn.end());
    put(at, mfm, field, badCrc, 3);
    const std::uint16_t pointer = static_cast<std::uint16_t>(at | (mfm ? 0x8000 : 0));
    track_[2 * ids_] = static_cast<std::uint8_t>(pointer);
    track_[2 * ids_ + 1] = static_cast<std::uint8_t>(pointer >> 8);
    ++ids_;
  }
  // A data field: `mark` (FB, or F8 deleted) at `at`, then `data` and its
  // CRC; in MFM `syncs` A1 bytes before the mark.
  void data(std::size_t at, bool mfm, std::uint8_t mark, const Bytes& data, bool badCrc = false, int syncs = 3) {
    Bytes field = {mark};
    field.insert(field.end(), data.begin(), data.end());
    put(at, mfm, field, badCrc, syncs);
  }
  Bytes file() const {
    Bytes out = {0x00, 1, static_cast<std::uint8_t>(kLength), static_cast<std::uint8_t>(kLength >> 8), 0x10};
    out.resize(16, 0);
    out.insert(out.end(), track_.begin(), track_.end());
    return out;
  }

 private:
  void put(std::size_t at, bool mfm, Bytes field, bool badCrc, int syncs) {
    std::uint16_t crc = controllerCrc(field.data(), field.size(), mfm);
    if (badCrc) crc = static_cast<std::uint16_t>(crc ^ 0x0101);
    field.push_back(static_cast<std::uint8_t>(crc >> 8));
    field.push_back(static_cast<std::uint8_t>(crc));
    const std::size_t stride = mfm ? 1 : 2;
    if (mfm) {
      for (int i = 1; i <= syncs; ++i) track_.at(at - static_cast<std::size_t>(i)) = 0xA1;
      for (std::size_t i = static_cast<std::size_t>(syncs) + 1; i <= 15; ++i) track_.at(at - i) = 0x00;
    } else {
      for (std::size_t i = 1; i <= 6; ++i) track_.at(at - 2 * i) = track_.at(at - 2 * i + 1) = 0x00;
    }
    for (std::size_t i = 0; i < field.size(); ++i) {
      for (std::size_t k = 0; k < stride; ++k) track_.at(at + stride * i + k) = field[i];
    }
  }

  Bytes track_;
  std::size_t ids_ = 0;
};

// The sector C/H/R/N of 0/0/1/1 with `status`, as a record.
fixture::SectorRecord sectorOf(int r, bool mfm, std::uint8_t status, const Bytes& data, std::uint8_t deleted = 0) {
  fixture::SectorRecord record = fixture::sectorRecord(0, 0, r, 1, data);
  record.density = mfm ? 0x00 : 0x40;
  record.status = status;
  record.deleted = deleted;
  if (status == 0xF0) record.data.clear();
  return record;
}

// Fields a controller reads, each row a track laid out by hand: the data
// mark found up to 53 bytes (of the field's density) from the ID mark and
// not beyond, nor past the next ID; marks only after their sync; every mix
// of the two CRCs. Read by this reader and, where it reads them, floptool
// (which in FM looks for the mark over fewer bytes than 53).
TEST(Dmk, HandLaidTracksReadAsAControllerReadsThem) {
  const Bytes data = fixture::sectorPattern(0, 1, 256);
  const Bytes other = fixture::sectorPattern(0, 2, 256);
  struct Row {
    const char* what;
    std::function<void(HandTrack&)> lay;
    std::vector<fixture::SectorRecord> sectors;
    bool floptool;
  };
  const std::size_t at = 300;
  const std::vector<Row> rows = {
      {"MFM, the data mark at 44",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}), t.data(at + 44, true, 0xFB, data);
       },
       {sectorOf(1, true, 0x00, data)},
       true},
      {"MFM, the data mark at 52",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}), t.data(at + 52, true, 0xFB, data);
       },
       {sectorOf(1, true, 0x00, data)},
       true},
      {"MFM, the data mark at 53",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}), t.data(at + 53, true, 0xFB, data);
       },
       {sectorOf(1, true, 0xF0, data)},
       false},
      {"FM, the data mark at 24",
       [&](HandTrack& t) {
         t.id(at, false, {0, 0, 1, 1}), t.data(at + 48, false, 0xFB, data);
       },
       {sectorOf(1, false, 0x00, data)},
       true},
      {"FM, the data mark at 52",
       [&](HandTrack& t) {
         t.id(at, false, {0, 0, 1, 1}), t.data(at + 104, false, 0xFB, data);
       },
       {sectorOf(1, false, 0x00, data)},
       false},
      {"FM, the data mark at 53",
       [&](HandTrack& t) {
         t.id(at, false, {0, 0, 1, 1}), t.data(at + 106, false, 0xFB, data);
       },
       {sectorOf(1, false, 0xF0, data)},
       false},
      {"a deleted mark",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}), t.data(at + 44, true, 0xF8, data);
       },
       {sectorOf(1, true, 0x00, data, 0x10)},
       true},
      {"the data CRC bad",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}), t.data(at + 44, true, 0xFB, data, true);
       },
       {sectorOf(1, true, 0xB0, data)},
       true},
      {"the ID CRC bad",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}, true), t.data(at + 44, true, 0xFB, data);
       },
       {sectorOf(1, true, 0xA0, data)},
       false},
      {"both CRCs bad",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}, true), t.data(at + 44, true, 0xFB, data, true);
       },
       {sectorOf(1, true, 0xA0, data)},
       false},
      {"the ID CRC bad, no data mark",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}, true);
       },
       {sectorOf(1, true, 0xA0, {})},
       false},
      {"one A1 before the data mark",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1}), t.data(at + 44, true, 0xFB, data, false, 1);
       },
       {sectorOf(1, true, 0xF0, data)},
       false},
      {"the next ID before the data mark",
       [&](HandTrack& t) {
         t.id(at, true, {0, 0, 1, 1});
         t.id(at + 25, true, {0, 0, 2, 1});
         t.data(at + 25 + 22, true, 0xFB, other);
       },
       {sectorOf(1, true, 0xF0, data), sectorOf(2, true, 0x00, other)},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HandTrack track;
    row.lay(track);
    const Bytes image = track.file();
    DiskBuilder want;
    for (const auto& sector : row.sectors) want.addSector(0, sector);
    const DecodedDisk got = decoded(image);
    EXPECT_EQ(fixture::sectorDifferences(got, want), "");
    ASSERT_EQ(got.tracks.size(), 1u);
    EXPECT_EQ(got.tracks[0].dataRateKbps, 250u);
    if (!row.floptool) continue;
    const auto read = fixture::readThroughFloptool("dmk", image);
    if (!read) GTEST_SKIP() << fixture::floptoolMissing();
    EXPECT_EQ(fixture::sectorDifferences(*read, want), "") << "floptool";
  }
}

}  // namespace
