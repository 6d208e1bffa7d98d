// End-to-end: the built vorindal-cut run in a scratch directory, compared
// byte for byte on stdout, stderr, exit status and every file it leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cutter.h"
#include "d88_builder.h"
#include "program_run.h"
#include "scratch_directory.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::hexBytes;
using FileMap = std::map<std::string, Bytes>;

const std::string kProgram = VORINDAL_CUT_PATH;

// The messages, typed from their Shift_JIS bytes rather than taken from the
// program.
const std::string kCannotOpen =
    hexBytes("83 74 83 40 83 43 83 8B 82 F0 83 49 81 5B 83 76 83 93 82 C5 82 AB 82 DC 82 B9 82 F1 2E 0A");
const std::string kRecognised =
    "Vorindal" + hexBytes("28 58 31 29 82 CC 81 75 83 66 83 42 83 58 83 4E 93 56 81 76 82 F0 94 46 8E AF 82 B5 82 DC 82 "
                          "B5 82 BD 2E 0A");

std::string cannotRead(const std::string& name) {
  return name + hexBytes("3a 20 83 5a 83 4e 83 5e 82 f0 93 c7 82 dd 8d 9e 82 df 82 dc 82 b9 82 f1 2e 0a");
}
std::string partial(const std::string& name, int asked, int got) {
  return name + ": " + std::to_string(asked) + hexBytes("83 6f 83 43 83 67 92 86") + std::to_string(got) +
         hexBytes("83 6f 83 43 83 67 82 b5 82 a9 93 c7 82 df 82 dc 82 b9 82 f1 82 c5 82 b5 82 bd 2e 0a");
}
std::string imageItself(const std::string& name) {
  return name + hexBytes("3a 20 83 43 83 81 81 5b 83 57 83 74 83 40 83 43 83 8b 8e a9 90 67 82 c9 82 cd 8f 91 82 ab 8d "
                         "9e 82 dd 82 dc 82 b9 82 f1 2e 0a");
}
std::string cannotCreate(const std::string& name) {
  return name + hexBytes("3a 20 83 74 83 40 83 43 83 8b 82 f0 8d ec 90 ac 82 c5 82 ab 82 dc 82 b9 82 f1 2e 0a");
}
std::string cannotWrite(const std::string& name) {
  return name + hexBytes("3a 20 83 74 83 40 83 43 83 8b 82 c9 8f 91 82 ab 8d 9e 82 df 82 dc 82 b9 82 f1 2e 0a");
}

const std::vector<std::string> kAllBlocks = {"INIT",  "OPMDRV", "MUS00", "MUS01", "MUS02",
                                             "MUS03", "MUS04",  "MUS05", "MUS06", "MUS07"};

std::string progress(const std::vector<std::string>& names) {
  std::string lines;
  for (const auto& name : names) lines += "cutting ... " + name + "\n";
  return lines;
}

std::vector<std::string> allBut(const std::vector<std::string>& left) {
  std::vector<std::string> names;
  for (const auto& name : kAllBlocks) {
    if (std::find(left.begin(), left.end(), name) == left.end()) names.push_back(name);
  }
  return names;
}

// What each block holds on an undamaged tool disk, written out from where
// the blocks are known to lie.
FileMap blocksOf(DiskBuilder& disk) {
  auto s = [&disk](int track, int r) { return disk.sector(track, r).data; };
  Bytes init = s(2, 1);
  init.resize(512);
  return {
      {"INIT", init},
      {"OPMDRV", fixture::concat({s(34, 3), s(34, 4), s(34, 5), s(35, 1)})},
      {"MUS00", fixture::concat({s(23, 2), s(23, 3)})},
      {"MUS01", fixture::concat({s(23, 4), s(23, 5)})},
      {"MUS02", fixture::concat({s(24, 1), s(24, 2)})},
      {"MUS03", fixture::concat({s(24, 3), s(24, 4)})},
      {"MUS04", fixture::concat({s(24, 5), s(25, 1)})},
      {"MUS05", fixture::concat({s(25, 2), s(25, 3)})},
      {"MUS06", fixture::concat({s(25, 4), s(25, 5)})},
      {"MUS07", fixture::concat({s(26, 1), s(26, 2)})},
  };
}

Bytes withZeroTail(Bytes block, std::size_t delivered) {
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(delivered), block.end(), 0);
  return block;
}

// Byte offset in a toolDisk image of the data of sector r of a track >= 1.
std::size_t dataOffset(int track, int r) {
  return 0x2B0 + 16 * (16 + 256) + static_cast<std::size_t>(track - 1) * 5 * (16 + 1024) +
         static_cast<std::size_t>(r - 1) * (16 + 1024) + 16;
}

struct Expected {
  FileMap files;  // every regular file left in the directory, image included
  std::string out;
  std::string err;
  int status = 0;
};

void runAndCompare(const char* what, const fixture::ScratchDir& dir, const std::vector<std::string>& arguments,
                   const Expected& expected) {
  const fixture::RunResult result = fixture::runProgram(kProgram, arguments, dir.path());
  EXPECT_EQ(result.status, expected.status) << what;
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
  const FileMap files = dir.files();
  EXPECT_EQ(files.size(), expected.files.size()) << what;
  for (const auto& [name, bytes] : expected.files) {
    auto found = files.find(name);
    if (found == files.end()) {
      ADD_FAILURE() << what << ": " << name << " missing";
    } else {
      EXPECT_TRUE(found->second == bytes) << what << ": " << name << " differs (" << found->second.size() << " bytes, "
                                          << bytes.size() << " expected)";
    }
  }
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(expected.files.count(name)) << what << ": unexpected file " << name;
  }
}

TEST(CommandLine, UsageAndCannotOpen) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), fixture::toolDisk().build());
  std::filesystem::create_directory(dir.file("folder"));
  const FileMap untouched = dir.files();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {"no argument", {kProgram}, "Usage: " + kProgram + " [d88file]\n"},
      {"two arguments", {kProgram, "disk.d88", "disk.d88"}, "Usage: " + kProgram + " [d88file]\n"},
      {"program path as invoked", {"some/where/cut", "a", "b", "c"}, "Usage: some/where/cut [d88file]\n"},
      {"missing file", {kProgram, "missing.d88"}, kCannotOpen},
      {"a directory", {kProgram, "folder"}, kCannotOpen},
      {"an empty path", {kProgram, ""}, kCannotOpen},
  };
  for (const auto& c : cases) runAndCompare(c.what, dir, c.arguments, Expected{untouched, "", c.err, 1});
}

TEST(Recognition, AnythingButTheRecognisedDiskEndsSilently) {
  const Bytes second = fixture::toolDisk(40).build();
  struct Case {
    const char* what;
    std::function<Bytes()> image;
  } cases[] = {
      {"empty file", [] { return Bytes{}; }},
      {"shorter than a header", [] { return Bytes(100, 0x41); }},
      {"another disk", [] { return fixture::toolDisk(40, false).build(); }},
      {"signature at byte 0",
       [] {
         DiskBuilder disk = fixture::toolDisk(40, false);
         std::copy_n(fixture::kBootSignature, 16, disk.sector(0, 1).data.begin());
         return disk.build();
       }},
      {"signature on the second disk only",
       [&second] { return fixture::concat({fixture::toolDisk(40, false).build(), second}); }},
      {"boot sector stored with N = 0",
       [] {
         DiskBuilder disk = fixture::toolDisk(40);
         disk.sector(0, 1).n = 0;
         return disk.build();
       }},
      {"boot sector only in another track",
       [] {
         DiskBuilder disk = fixture::toolDisk(40);
         disk.addSector(1, disk.sector(0, 1));
         disk.removeSector(0, 1);
         return disk.build();
       }},
      {"boot sector ends before the signature does",
       [] {
         DiskBuilder disk = fixture::toolDisk(40);
         disk.sector(0, 1).data.resize(16);
         return disk.build();
       }},
      {"file ends inside the signature",
       [] {
         Bytes bytes = fixture::toolDisk(40).build();
         bytes.resize(0x2B0 + 16 + 10);
         return bytes;
       }},
      {"one signature byte differs",
       [] {
         DiskBuilder disk = fixture::toolDisk(40);
         disk.sector(0, 1).data[16] ^= 0x20;
         return disk.build();
       }},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), c.image());
    runAndCompare(c.what, dir, {kProgram, "disk.d88"}, Expected{dir.files(), "", "", 0});
  }
}

struct CutCase {
  const char* what;
  std::function<void(DiskBuilder&)> damage;  // applied after the expected blocks are taken
  std::size_t cutImageAt;                     // 0: the whole image
  std::function<void(const fixture::ScratchDir&)> prepare;
  std::string imageName;  // name of the image in the directory, and the argument
  std::vector<std::string> progressLines;
  std::string errAfterRecognition;
  int status;
  // Turns the blocks of a whole disk into the files expected besides the
  // image; the image's bytes are at hand for links to it.
  std::function<void(FileMap&, const Bytes&)> expectFiles;
};

TEST(Cutting, CutsWhatTheDiskHoldsAndSaysWhatItCouldNot) {
  // Where "init" and "INIT" are one file, the lower-case bystander cannot
  // be told apart from the output, so it is left out there.
  const bool caseSensitive = fixture::fileNamesAreCaseSensitive(fixture::ScratchDir().path());
  const CutCase cases[] = {
      {"the whole disk", nullptr, 0, nullptr, "disk.d88", kAllBlocks, "", 0, nullptr},
      {"first sector of OPMDRV missing", [](DiskBuilder& d) { d.removeSector(34, 3); }, 0, nullptr, "disk.d88",
       allBut({"OPMDRV"}), cannotRead("OPMDRV"), 2, [](FileMap& f, const Bytes&) { f.erase("OPMDRV"); }},
      {"last sector of OPMDRV missing: zero tail", [](DiskBuilder& d) { d.removeSector(35, 1); }, 0, nullptr,
       "disk.d88", kAllBlocks, partial("OPMDRV", 4096, 3072), 2,
       [](FileMap& f, const Bytes&) { f["OPMDRV"] = withZeroTail(f["OPMDRV"], 3072); }},
      {"second sector of MUS00 missing after OPMDRV filled the buffer",
       [](DiskBuilder& d) { d.removeSector(23, 3); }, 0, nullptr, "disk.d88", kAllBlocks, partial("MUS00", 2048, 1024),
       2, [](FileMap& f, const Bytes&) { f["MUS00"] = withZeroTail(f["MUS00"], 1024); }},
      {"short sector inside MUS04 across tracks 24 and 25",
       [](DiskBuilder& d) { d.sector(25, 1).data.resize(1000); }, 0, nullptr, "disk.d88", kAllBlocks,
       partial("MUS04", 2048, 1024), 2, [](FileMap& f, const Bytes&) { f["MUS04"] = withZeroTail(f["MUS04"], 1024); }},
      {"image cut off inside MUS05", nullptr, dataOffset(25, 3) + 100, nullptr, "disk.d88",
       allBut({"OPMDRV", "MUS06", "MUS07"}),
       cannotRead("OPMDRV") + partial("MUS05", 2048, 1024) + cannotRead("MUS06") + cannotRead("MUS07"), 2,
       [](FileMap& f, const Bytes&) {
         f.erase("OPMDRV");
         f.erase("MUS06");
         f.erase("MUS07");
         f["MUS05"] = withZeroTail(f["MUS05"], 1024);
       }},
      {"existing INIT replaced, other files untouched", nullptr, 0,
       [caseSensitive](const fixture::ScratchDir& dir) {
         fixture::writeFile(dir.file("INIT"), Bytes(5000, 'x'));
         fixture::writeFile(dir.file("MUS08"), Bytes(10, 'y'));
         if (caseSensitive) fixture::writeFile(dir.file("init"), Bytes(3, 'z'));
       },
       "disk.d88", kAllBlocks, "", 0,
       [caseSensitive](FileMap& f, const Bytes&) {
         f["MUS08"] = Bytes(10, 'y');
         if (caseSensitive) f["init"] = Bytes(3, 'z');
       }},
      {"an output name taken by a directory",
       nullptr, 0, [](const fixture::ScratchDir& dir) { std::filesystem::create_directory(dir.file("MUS03")); },
       "disk.d88", kAllBlocks, cannotCreate("MUS03"), 2, [](FileMap& f, const Bytes&) { f.erase("MUS03"); }},
      {"the image itself is called INIT", nullptr, 0, nullptr, "INIT", kAllBlocks, imageItself("INIT"), 2,
       [](FileMap& f, const Bytes&) { f.erase("INIT"); }},
      {"OPMDRV is a second link to the image", nullptr, 0,
       [](const fixture::ScratchDir& dir) { std::filesystem::create_hard_link(dir.file("disk.d88"), dir.file("OPMDRV")); },
       "disk.d88", kAllBlocks, imageItself("OPMDRV"), 2, [](FileMap& f, const Bytes& image) { f["OPMDRV"] = image; }},
  };
  for (const auto& c : cases) {
    DiskBuilder disk = fixture::toolDisk();
    FileMap expectedFiles = blocksOf(disk);
    if (c.damage) c.damage(disk);
    Bytes image = disk.build();
    if (c.cutImageAt) image.resize(c.cutImageAt);

    fixture::ScratchDir dir;
    fixture::writeFile(dir.file(c.imageName), image);
    if (c.prepare) c.prepare(dir);
    if (c.expectFiles) c.expectFiles(expectedFiles, image);
    expectedFiles[c.imageName] = image;  // never changed by the run
    runAndCompare(c.what, dir, {kProgram, c.imageName},
                  Expected{expectedFiles, progress(c.progressLines), kRecognised + c.errAfterRecognition, c.status});
  }
}

TEST(Cutting, AFullDiskIsReportedAsAFailedWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  DiskBuilder disk = fixture::toolDisk();
  FileMap expected = blocksOf(disk);
  expected.erase("MUS07");
  fixture::ScratchDir dir;
  const Bytes image = disk.build();
  fixture::writeFile(dir.file("disk.d88"), image);
  std::filesystem::create_symlink("/dev/full", dir.file("MUS07"));
  expected["disk.d88"] = image;
  runAndCompare("MUS07 on a full device", dir, {kProgram, "disk.d88"},
                Expected{expected, progress(kAllBlocks), kRecognised + cannotWrite("MUS07"), 2});
}

// Through one pipe, as in `vorindal-cut IMAGE 2>&1 | iconv ...`, each
// complaint follows the progress line of its own block, not the end of the run.
TEST(Cutting, ProgressAndComplaintsKeepTheirOrderOnOneStream) {
  DiskBuilder disk = fixture::toolDisk();
  disk.removeSector(34, 3);
  disk.removeSector(23, 3);
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), disk.build());
  const fixture::RunResult result = fixture::runProgram(kProgram, {kProgram, "disk.d88"}, dir.path(), true);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, kRecognised + progress({"INIT"}) + cannotRead("OPMDRV") + progress({"MUS00"}) +
                            partial("MUS00", 2048, 1024) + progress(allBut({"INIT", "OPMDRV", "MUS00"})));
}

TEST(Cutting, ImageGivenByAbsolutePathIsCutIntoTheCurrentDirectory) {
  fixture::ScratchDir images;
  fixture::ScratchDir work;
  DiskBuilder disk = fixture::toolDisk();
  fixture::writeFile(images.file("disk.d88"), disk.build());
  runAndCompare("absolute path", work, {kProgram, images.file("disk.d88")},
                Expected{blocksOf(disk), progress(kAllBlocks), kRecognised, 0});
}

// The whole program on a compact disk cut at many lengths, every record
// boundary among them: it never fails, a block it writes is always its full
// length and a prefix of the real block padded with zeros, and the blocks
// that come out whole only become fewer as the image gets shorter.
TEST(Cutting, AShorterImageNeverYieldsMoreWholeBlocks) {
  DiskBuilder disk = fixture::compactToolDisk();
  const FileMap blocks = blocksOf(disk);
  const Bytes whole = disk.build();

  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= whole.size(); length += 211) lengths.push_back(length);
  std::size_t at = 0x2B0;
  for (int track : {0, 2, 23, 24, 25, 26, 34, 35}) {
    for (const auto& record : disk.track(track)) {
      for (std::size_t edge : {at, at + 16, at + 16 + record.data.size()}) {
        for (std::size_t near : {edge - 1, edge, edge + 1}) lengths.push_back(near);
      }
      at += 16 + record.data.size();
    }
  }
  lengths.push_back(whole.size());
  std::sort(lengths.begin(), lengths.end(), std::greater<>());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());

  std::size_t previousWhole = kAllBlocks.size();
  for (std::size_t length : lengths) {
    if (length > whole.size()) continue;
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    const fixture::RunResult result = fixture::runProgram(kProgram, {kProgram, "disk.d88"}, dir.path());
    std::size_t wholeBlocks = 0;
    for (const auto& [name, bytes] : dir.files()) {
      if (name == "disk.d88") continue;
      const Bytes& expected = blocks.at(name);
      ASSERT_EQ(bytes.size(), expected.size()) << name << " at length " << length;
      const auto differ = std::mismatch(bytes.begin(), bytes.end(), expected.begin()).first;
      ASSERT_TRUE(std::all_of(differ, bytes.end(), [](std::uint8_t b) { return b == 0; }))
          << name << " holds bytes that are neither the block's nor zero, at length " << length;
      if (bytes == expected) ++wholeBlocks;
    }
    ASSERT_LE(wholeBlocks, previousWhole) << "at length " << length;
    previousWhole = wholeBlocks;
    const bool recognised = result.err.compare(0, kRecognised.size(), kRecognised) == 0;
    ASSERT_EQ(result.status, !recognised || wholeBlocks == kAllBlocks.size() ? 0 : 2) << "at length " << length;
    if (length == whole.size()) {
      ASSERT_EQ(wholeBlocks, kAllBlocks.size());
    }
  }
  EXPECT_EQ(previousWhole, 0u);
}

// In-process: the guard that keeps cutFile inside the transfer buffer, before
// any image is open.
TEST(CutFile, RefusesSkipAndLengthOutsideTheBuffer) {
  fixture::ScratchDir dir;
  const std::string name = dir.file("OUT");
  struct Case {
    int skip, length;
  } cases[] = {{-1, 10}, {0, -1}, {kTransferBufferSize, 1}, {1, kTransferBufferSize}, {0x7FFFFFFF, 0x7FFFFFFF},
               {kTransferBufferSize / 2 + 1, kTransferBufferSize / 2}};
  transferBuffer[0] = 0x5A;
  for (const auto& c : cases) {
    EXPECT_FALSE(cutFile(name.c_str(), 2, 1, 0, 1, 3, c.skip, c.length)) << c.skip << "+" << c.length;
  }
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(transferBuffer[0], 0x5A);
}

}  // namespace
