// The door's rule, through a table of stand-in formats: one that claims
// files starting "IMD " and decodes them to a known disk, one that claims
// files starting "BRKN" and always fails, and one whose disk no D88 can
// hold. The real formats have tests of their own beside them.
#include "open_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "decoded_disk_of.h"
#include "program_run.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// What the stand-in decoder hands over: the compact tool disk, one sector
// marked, and notes, so that a test can tell a decoded disk from the file.
DecodedDisk standInDisk() {
  DecodedDisk disk = fixture::decodedDiskOf(fixture::compactToolDisk());
  disk.name.clear();
  disk.format = "stand-in, 2 sides";
  disk.notes = {"a whole-image note"};
  for (DecodedTrack& track : disk.tracks) {
    const int index = 2 * track.cylinder + track.head;
    for (DecodedSector& sector : track.sectors) sector.status = index == 34 && sector.r == 4 ? 0xB0 : 0x00;
    track.notes = {"5 sectors found on track " + std::to_string(index)};
    track.dataRateKbps = 500;
  }
  return disk;
}

bool startsWith(const std::uint8_t* prefix, std::size_t size, const char* signature) {
  const std::size_t length = std::strlen(signature);
  return size >= length && std::memcmp(prefix, signature, length) == 0;
}

bool claimsStandIn(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return startsWith(prefix, size, "IMD ");
}
bool decodeStandIn(const std::uint8_t*, std::size_t, DecodedDisk& disk, std::string&) {
  disk = standInDisk();
  return true;
}
bool claimsBroken(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return startsWith(prefix, size, "BRKN");
}
bool decodeBroken(const std::uint8_t*, std::size_t size, DecodedDisk&, std::string& problem) {
  problem = "the header names 9 tracks, the file of " + std::to_string(size) + " bytes holds 2";
  return false;
}
bool claimsHuge(const std::uint8_t* prefix, std::size_t size, std::uint64_t) { return startsWith(prefix, size, "HUGE"); }
bool decodeHuge(const std::uint8_t*, std::size_t, DecodedDisk& disk, std::string&) {
  disk.tracks.resize(1);
  disk.tracks[0].sectors.resize(1);
  disk.tracks[0].sectors[0].data.resize(70000);
  return true;
}

constexpr ImageFormat kStandIns[] = {
    {"Stand-in", claimsStandIn, decodeStandIn},
    {"Broken", claimsBroken, decodeBroken},
    {"Huge", claimsHuge, decodeHuge},
};

Bytes text(const std::string& words, std::size_t length) {
  Bytes bytes(words.begin(), words.end());
  bytes.resize(length, 0x1A);
  return bytes;
}

using Kind = ImageRecognition::Kind;

TEST(Door, RecognisesByContentNeverByName) {
  const Bytes tool = fixture::toolDisk(40).build();
  const Bytes imdNamedD88 = DiskBuilder(fixture::toolDisk(40)).name("IMD 1.18").build();
  struct Case {
    const char* what;
    Bytes file;
    Kind kind;
    std::string format, claimed, problem;
  } cases[] = {
      {"a D88", tool, Kind::kD88, "D88", "", ""},
      {"a D88 whose first bytes are IMD's signature, its chain ending at the end", imdNamedD88, Kind::kD88, "D88", "",
       ""},
      {"two disks filling the file, the first named BRKN",
       fixture::concat({DiskBuilder().name("BRKN").build(), tool}), Kind::kD88, "D88", "", ""},
      {"the same D88 cut short is the claiming format's", Bytes(imdNamedD88.begin(), imdNamedD88.end() - 1),
       Kind::kDecoded, "stand-in, 2 sides", "", ""},
      {"the same D88 with a byte more", fixture::concat({imdNamedD88, Bytes(1, 0)}), Kind::kDecoded,
       "stand-in, 2 sides", "", ""},
      {"a claimed file", text("IMD 1.18: 01/02/2003 04:05:06", 3000), Kind::kDecoded, "stand-in, 2 sides", "", ""},
      {"a claimed file that fails its parse", text("BRKN", 1000), Kind::kBroken, "D88", "Broken",
       "the header names 9 tracks, the file of 1000 bytes holds 2"},
      {"a claimed disk no D88 can hold", text("HUGE", 800), Kind::kBroken, "D88", "Huge",
       "a sector of the track at cylinder 0 head 0 holds more bytes than a D88 sector can"},
      {"a signature only a format's second look would see", text(" IMD ", 900), Kind::kD88, "D88", "", ""},
      {"an empty file", Bytes{}, Kind::kD88, "D88", "", ""},
      {"shorter than a signature", text("IM", 2), Kind::kD88, "D88", "", ""},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("image"), c.file);
    for (const bool fromMemory : {false, true}) {
      const std::string what = std::string(c.what) + (fromMemory ? ", from memory" : ", from a file");
      D88Image image;
      ASSERT_TRUE(fromMemory ? image.openMemory(c.file) : image.open(dir.file("image").c_str())) << what;
      ImageRecognition recognition;
      recognition.problem = "left from before";
      ASSERT_TRUE(recogniseOpenImage(image, &recognition, kStandIns, std::size(kStandIns))) << what;
      EXPECT_EQ(recognition.kind, c.kind) << what;
      EXPECT_EQ(recognition.format, c.format) << what;
      EXPECT_EQ(recognition.claimed, c.claimed) << what;
      EXPECT_EQ(recognition.problem, c.problem) << what;
      EXPECT_EQ(recognition.inputSize, c.file.size()) << what;
      // Whatever is not decoded is the file itself, as the reader reads it.
      Bytes seen(c.file.size() + 1);
      const std::size_t got = image.readBytes(0, seen.data(), seen.size());
      if (c.kind != Kind::kDecoded) {
        EXPECT_EQ(got, c.file.size()) << what;
        seen.resize(got);
        EXPECT_TRUE(seen == c.file) << what;
      }
    }
  }
}

TEST(Door, ADecodedDiskIsReadFromItsD88Layout) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("ten.imd"), text("IMD 1.18: 01/02/2003 04:05:06", 3000));
  D88Image image;
  ASSERT_TRUE(image.open(dir.file("ten.imd").c_str()));
  ImageRecognition recognition;
  ASSERT_TRUE(recogniseOpenImage(image, &recognition, kStandIns, std::size(kStandIns)));
  ASSERT_EQ(recognition.kind, Kind::kDecoded);
  EXPECT_TRUE(image.spooled());
  ASSERT_EQ(image.diskCount(), 1);
  ASSERT_TRUE(image.selectDisk(0));
  // The name says where the disk came from.
  EXPECT_STREQ(image.diskName(), "from Stand-in");
  // The media byte as the tracks' rate says.
  EXPECT_EQ(image.mediaType(), 0x20);
  EXPECT_EQ(image.fileSize(), image.diskSize());
  const DiskBuilder compact = fixture::compactToolDisk();
  for (const auto& [index, records] : compact.tracks()) {
    for (const auto& record : records) {
      Bytes data(record.data.size());
      EXPECT_EQ(image.readSector(index, record.c, record.h, record.r, record.n, data.data(),
                                 static_cast<int>(data.size())),
                static_cast<int>(data.size()));
      EXPECT_TRUE(data == record.data) << index << "/" << int{record.r};
    }
  }
  D88Image::SectorInfo infos[5];
  ASSERT_EQ(image.listSectorHeaders(34, infos, 5).sectors, 5);
  EXPECT_EQ(infos[3].status, 0xB0);
  // The recognition keeps the notes and the shape; the reader holds the data.
  EXPECT_EQ(recognition.disk.notes, std::vector<std::string>{"a whole-image note"});
  ASSERT_EQ(recognition.disk.tracks.size(), compact.tracks().size());
  EXPECT_EQ(recognition.disk.tracks[1].notes, std::vector<std::string>{"5 sectors found on track 2"});
  for (const DecodedTrack& track : recognition.disk.tracks) {
    for (const DecodedSector& sector : track.sectors) EXPECT_EQ(sector.data.capacity(), 0u);
  }
}

// The real table: a damaged D88 exactly as long as a raw 2D dump stays a
// D88, its start being a D88 header.
TEST(Door, ADamagedD88OfTheRaw2dLengthStaysAD88) {
  constexpr std::size_t kRaw2dSize = 327680;
  Bytes damaged = fixture::toolDisk(80).build();
  ASSERT_GT(damaged.size(), kRaw2dSize);
  damaged.resize(kRaw2dSize);
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("ten.d88"), damaged);
  D88Image image;
  ImageRecognition recognition;
  ASSERT_TRUE(openImage(image, dir.file("ten.d88").c_str(), &recognition));
  EXPECT_EQ(recognition.kind, Kind::kD88);
  EXPECT_EQ(recognition.format, "D88");
  EXPECT_FALSE(image.spooled());
  EXPECT_EQ(image.fileSize(), kRaw2dSize);
  ASSERT_TRUE(image.selectDisk(0));
  EXPECT_STREQ(image.diskName(), "VORINDAL TEN");
}

// The real table: a D88 whose chain ends at its end is a D88 whatever its
// first bytes say, so that no D88 cut before is cut differently now. Each
// format's signature as the disk name; raw 2D's length as the file's.
TEST(Door, AD88WhoseChainEndsIsAD88WhateverItsStartOrLength) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const char* name : {"IMD 1.18: 01/02/", "TD", "td", "EXTENDED CPC DSK", "MV - CPCEMU Disk", "HXCPICFE",
                           "HXCHFEV3", "HXCMFM", "SCP"}) {
    files.emplace_back(name, DiskBuilder(fixture::toolDisk(40)).name(name).build());
  }
  // 688 + 16 x 272 + 61 x 5 x 1,040 bytes, and one sector more that brings
  // the disk to 327,680.
  DiskBuilder raw2dLength = fixture::toolDisk(62);
  raw2dLength.addSector(62, fixture::sectorRecord(31, 0, 1, 6, Bytes(327680 - 322240 - 16, 0xE5)));
  files.emplace_back("327,680 bytes", raw2dLength.build());
  ASSERT_EQ(files.back().second.size(), 327680u);
  for (const auto& [what, bytes] : files) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("image"), bytes);
    D88Image image;
    ImageRecognition recognition;
    ASSERT_TRUE(openImage(image, dir.file("image").c_str(), &recognition)) << what;
    EXPECT_EQ(recognition.kind, Kind::kD88) << what;
    EXPECT_EQ(recognition.format, "D88") << what;
    EXPECT_FALSE(image.spooled()) << what;
  }
}

TEST(Door, AFileThatCannotBeOpenedIsNoImage) {
  fixture::ScratchDir dir;
  D88Image image;
  ImageRecognition recognition;
  recognition.kind = Kind::kDecoded;
  EXPECT_FALSE(openImage(image, dir.file("missing").c_str(), &recognition));
  EXPECT_EQ(recognition.kind, Kind::kD88);
  EXPECT_FALSE(openImage(image, dir.path().c_str(), nullptr));
  EXPECT_TRUE(openImage(image, nullptr, &recognition));
  EXPECT_EQ(image.diskCount(), 0);
}

}  // namespace
