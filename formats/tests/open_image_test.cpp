// The door's rule, through a table of stand-in formats: one that claims
// files starting "IMD " and decodes them to a known disk, one that claims
// files starting "BRKN" and always fails, and one whose disk no D88 can
// hold. The real formats have tests of their own beside them.
#include "open_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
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

ClaimEvidence claimsStandIn(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return startsWith(prefix, size, "IMD ") ? kSignatureFound : kNoClaim;
}
bool decodeStandIn(const std::uint8_t*, std::size_t, DecodedDisk& disk, std::string&) {
  disk = standInDisk();
  return true;
}
ClaimEvidence claimsBroken(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return startsWith(prefix, size, "BRKN") ? kSignatureFound : kNoClaim;
}
bool decodeBroken(const std::uint8_t*, std::size_t size, DecodedDisk&, std::string& problem) {
  problem = "the header names 9 tracks, the file of " + std::to_string(size) + " bytes holds 2";
  return false;
}
ClaimEvidence claimsHuge(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return startsWith(prefix, size, "HUGE") ? kSignatureFound : kNoClaim;
}
bool decodeHuge(const std::uint8_t*, std::size_t, DecodedDisk& disk, std::string&) {
  disk.tracks.resize(1);
  disk.tracks[0].sectors.resize(1);
  disk.tracks[0].sectors[0].data.resize(70000);
  return true;
}

// Damage after two tracks: what came before is the disk.
ClaimEvidence claimsPartial(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return startsWith(prefix, size, "PART") ? kSignatureFound : kNoClaim;
}
bool decodePartial(const std::uint8_t*, std::size_t, DecodedDisk& disk, std::string& problem) {
  disk = standInDisk();
  disk.tracks.resize(2);
  problem = "track 2 ends inside a sector";
  return false;
}
ClaimEvidence claimsNoMemory(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return startsWith(prefix, size, "OOM!") ? kSignatureFound : kNoClaim;
}
bool decodeNoMemory(const std::uint8_t*, std::size_t, DecodedDisk&, std::string&) { throw std::bad_alloc(); }
// Claims what IMD's stand-in claims, but less sure of it, or as sure and
// later in the table: ties go to the earlier row.
ClaimEvidence claimsStandInBySize(const std::uint8_t* prefix, std::size_t size, std::uint64_t fileSize) {
  return claimsStandIn(prefix, size, fileSize) != kNoClaim ? kSizeFits : kNoClaim;
}
bool decodeNeverAsked(const std::uint8_t*, std::size_t, DecodedDisk&, std::string& problem) {
  problem = "a weaker claim was decoded";
  return false;
}

// The real D88 row first, as in the real table.
constexpr ImageFormat kStandIns[] = {
    kImageFormats[0],
    {"Weaker", claimsStandInBySize, decodeNeverAsked},
    {"Stand-in", claimsStandIn, decodeStandIn},
    {"Tied", claimsStandIn, decodeNeverAsked},
    {"Partial", claimsPartial, decodePartial},
    {"Out of memory", claimsNoMemory, decodeNoMemory},
    {"Broken", claimsBroken, decodeBroken},
    {"Huge", claimsHuge, decodeHuge},
};

Bytes text(const std::string& words, std::size_t length) {
  Bytes bytes(words.begin(), words.end());
  bytes.resize(length, 0x1A);
  return bytes;
}

// Lines of text: a "size field" and "track entries" of letters, most of
// them past that size.
Bytes passwdLike() {
  std::string lines;
  while (lines.size() < 1200)
    lines += "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
  return Bytes(lines.begin(), lines.end());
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
    std::string failure = "";  // the door gives up, saying this
  } cases[] = {
      {"a D88", tool, Kind::kD88, "D88", "", ""},
      {"a D88 whose first bytes are IMD's signature, its chain ending at the end", imdNamedD88, Kind::kD88, "D88", "",
       ""},
      {"two disks filling the file, the first named BRKN", fixture::concat({DiskBuilder().name("BRKN").build(), tool}),
       Kind::kD88, "D88", "", ""},
      {"the same D88 cut short is the claiming format's", Bytes(imdNamedD88.begin(), imdNamedD88.end() - 1),
       Kind::kDecoded, "stand-in, 2 sides", "", ""},
      {"the same D88 with a byte more", fixture::concat({imdNamedD88, Bytes(1, 0)}), Kind::kDecoded,
       "stand-in, 2 sides", "", ""},
      {"a claimed file", text("IMD 1.18: 01/02/2003 04:05:06", 3000), Kind::kDecoded, "stand-in, 2 sides", "", ""},
      {"a claimed file that fails its parse", text("BRKN", 1000), Kind::kBroken, "D88", "Broken",
       "the header names 9 tracks, the file of 1000 bytes holds 2"},
      {"a claimed file damaged after two tracks", text("PART", 1000), Kind::kDecoded, "stand-in, 2 sides", "",
       "track 2 ends inside a sector"},
      {"a claimed disk no D88 can hold", text("HUGE", 800), Kind::kD88, "D88", "", "",
       "a sector of the track at cylinder 0 head 0 holds more bytes than a D88 sector can"},
      {"a claimed file whose decoder runs out of memory", text("OOM!", 800), Kind::kD88, "D88", "", "",
       "not enough memory to decode the file"},
      {"a signature only a format's second look would see", text(" IMD ", 900), Kind::kNone, "", "", ""},
      {"text with no D88 header and no signature", passwdLike(), Kind::kNone, "", "", ""},
      {"a disk header cut short", Bytes(tool.begin(), tool.begin() + 600), Kind::kNone, "", "", ""},
      {"an empty file", Bytes{}, Kind::kNone, "", "", ""},
      {"shorter than a signature", text("IM", 2), Kind::kNone, "", "", ""},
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
      const bool read = recogniseOpenImage(image, &recognition, kStandIns, std::size(kStandIns));
      EXPECT_EQ(recognition.failure, c.failure) << what;
      if (!c.failure.empty()) {
        // Nothing is held: no half-read disk is taken for the image.
        EXPECT_FALSE(read) << what;
        EXPECT_EQ(image.diskCount(), 0) << what;
        EXPECT_EQ(image.fileSize(), 0u) << what;
        continue;
      }
      ASSERT_TRUE(read) << what;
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
      EXPECT_EQ(
          image.readSector(index, record.c, record.h, record.r, record.n, data.data(), static_cast<int>(data.size())),
          static_cast<int>(data.size()));
      EXPECT_TRUE(data == record.data) << index << "/" << int{record.r};
    }
  }
  D88Image::SectorInfo infos[5];
  ASSERT_EQ(image.listSectorHeaders(34, infos, 5).sectors, 5);
  EXPECT_EQ(infos[3].status, 0xB0);
  // The recognition's disk is the one the reader reads: one copy.
  EXPECT_EQ(recognition.disk.get(), image.disk());
  EXPECT_EQ(recognition.disk->notes, std::vector<std::string>{"a whole-image note"});
  ASSERT_EQ(recognition.disk->tracks.size(), compact.tracks().size());
  EXPECT_EQ(recognition.disk->tracks[1].notes, std::vector<std::string>{"5 sectors found on track 2"});
}

// Damage after some tracks: the tracks before it are the disk, and the
// damage is said among the disk's notes.
TEST(Door, AFileDamagedAfterSomeTracksIsReadAsFarAsItGoes) {
  D88Image image;
  ASSERT_TRUE(image.openMemory(text("PART", 1000)));
  ImageRecognition recognition;
  ASSERT_TRUE(recogniseOpenImage(image, &recognition, kStandIns, std::size(kStandIns)));
  ASSERT_EQ(recognition.kind, Kind::kDecoded);
  EXPECT_EQ(
      recognition.disk->notes,
      (std::vector<std::string>{"a whole-image note", "read only up to the damage: track 2 ends inside a sector"}));
  ASSERT_TRUE(image.selectDisk(0));
  const DiskBuilder compact = fixture::compactToolDisk();
  const auto& [index, records] = *compact.tracks().begin();
  Bytes data(records.front().data.size());
  EXPECT_EQ(image.readSector(index, records.front().c, records.front().h, records.front().r, records.front().n,
                             data.data(), static_cast<int>(data.size())),
            static_cast<int>(data.size()));
  EXPECT_TRUE(data == records.front().data);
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

// No disk image and a D88 of another disk alike: the cutter says nothing,
// writes nothing and exits with status 0.
TEST(Door, TheCutterIsSilentOnWhatIsNotItsDisk) {
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"text", passwdLike()},
      {"an empty file", Bytes{}},
      {"a D88 of another disk", DiskBuilder().name("OTHER").build()},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("image"), c.file);
    const fixture::RunResult run = fixture::runProgram(VORINDAL_CUT_PATH, {"vorindal-cut", "image"}, dir.path());
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(dir.files().size(), 1u) << c.what;
  }
}

// Could not be read is never "not the disk": a file that does not fit in
// the memory the process may take gives each program's cannot-read outcome,
// status 1. The file is sparse: nothing is written but its first bytes.
#if defined(__SANITIZE_ADDRESS__)
#define VORINDAL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORINDAL_TEST_UNDER_ASAN 1
#endif
#endif
TEST(Door, AnImageThatDoesNotFitInMemoryCannotBeRead) {
#if defined(_WIN32) || defined(VORINDAL_TEST_UNDER_ASAN)
  GTEST_SKIP() << "needs a POSIX shell's ulimit, and a build without the address sanitizer's reservations";
#else
  if (!fixture::testEmulator().empty()) GTEST_SKIP() << "an emulator's own memory is not the program's";
  fixture::ScratchDir dir;
  const std::string image = dir.file("big.scp");
  fixture::writeFile(image, fixture::toBytes("SCP"));
  std::filesystem::resize_file(image, std::uintmax_t{300} << 20);
  const std::string limit = "ulimit -v 150000 && ";
  const std::string cannotOpen =
      fixture::hexBytes("83 74 83 40 83 43 83 8B 82 F0 83 49 81 5B 83 76 83 93 82 C5 82 AB 82 DC 82 B9 82 F1 2E 0A");
  const std::string reason = std::strerror(ENOMEM);
  struct Case {
    const char* what;
    std::string command;
    std::string err;
  } cases[] = {
      {"the cutter", fixture::shellWordFor(VORINDAL_CUT_PATH) + " big.scp", cannotOpen},
      {"d88info", fixture::shellWordFor(VORINDAL_D88INFO_PATH) + " big.scp",
       std::string(VORINDAL_D88INFO_PATH) + ": cannot read big.scp: " + reason + "\n"},
      {"d88convert", fixture::shellWordFor(VORINDAL_D88CONVERT_PATH) + " big.scp out.d88",
       std::string(VORINDAL_D88CONVERT_PATH) + ": cannot read big.scp: " + reason + "\n"},
  };
  for (const auto& c : cases) {
    const fixture::RunResult run = fixture::runShellCommand(limit + c.command, dir.path());
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    // Nothing written beside the image (looked at by name: the image is not
    // read back).
    const auto entries =
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << c.what;
  }
#endif
}

}  // namespace
