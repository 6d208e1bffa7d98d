// End-to-end: the built vorindal-cut run in a scratch directory, compared
// byte for byte on stdout, stderr, exit status and every file it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cutter.h"
#include "d88_builder.h"
#include "output_name_setups.h"
#include "program_run.h"
#include "scratch_directory.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::hexBytes;
using FileMap = std::map<std::string, Bytes>;
namespace fs = std::filesystem;

const std::string kProgram = VORINDAL_CUT_PATH;

// The messages, typed from their Shift_JIS bytes rather than taken from the
// program.
const std::string kCannotOpen =
    hexBytes("83 74 83 40 83 43 83 8B 82 F0 83 49 81 5B 83 76 83 93 82 C5 82 AB 82 DC 82 B9 82 F1 2E 0A");
const std::string kRecognised =
    "Vorindal" + hexBytes(
                     "28 58 31 29 82 CC 81 75 83 66 83 42 83 58 83 4E 93 56 81 76 82 F0 94 46 8E AF 82 B5 82 DC 82 "
                     "B5 82 BD 2E 0A");

// Of one of several reads: NAME: ファイルをオープンできません（REASON）.
std::string cannotOpenRead(const std::string& name, const std::string& reason) {
  return name + ": " +
         hexBytes("83 74 83 40 83 43 83 8B 82 F0 83 49 81 5B 83 76 83 93 82 C5 82 AB 82 DC 82 B9 82 F1 81 69") +
         reason + hexBytes("81 6A 2E 0A");
}
std::string cannotRead(const std::string& name) {
  return name + hexBytes("3a 20 83 5a 83 4e 83 5e 82 f0 93 c7 82 dd 8d 9e 82 df 82 dc 82 b9 82 f1 2e 0a");
}
std::string partial(const std::string& name, int asked, int got) {
  return name + ": " + std::to_string(asked) + hexBytes("83 6f 83 43 83 67 92 86") + std::to_string(got) +
         hexBytes("83 6f 83 43 83 67 82 b5 82 a9 93 c7 82 df 82 dc 82 b9 82 f1 82 c5 82 b5 82 bd 2e 0a");
}
std::string imageItself(const std::string& name) {
  return name + hexBytes(
                    "3a 20 83 43 83 81 81 5b 83 57 83 74 83 40 83 43 83 8b 8e a9 90 67 82 c9 82 cd 8f 91 82 ab 8d "
                    "9e 82 dd 82 dc 82 b9 82 f1 2e 0a");
}
std::string cannotCreate(const std::string& name) {
  return name + hexBytes("3a 20 83 74 83 40 83 43 83 8b 82 f0 8d ec 90 ac 82 c5 82 ab 82 dc 82 b9 82 f1 2e 0a");
}
#if !defined(_WIN32)  // only the full file system shows it, and there is none to fill on Windows
std::string cannotWrite(const std::string& name) {
  return name + hexBytes("3a 20 83 74 83 40 83 43 83 8b 82 c9 8f 91 82 ab 8d 9e 82 df 82 dc 82 b9 82 f1 2e 0a");
}
#endif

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
  // Entries that are not regular files (links, directories, FIFOs) and stay.
  std::map<std::string, fs::file_type> others = {};
};

// Everything in the directory, hidden names included, links not followed:
// a temporary file left behind, or a link written through, shows up here.
void compareDirectory(const char* what, const fixture::ScratchDir& dir, const Expected& expected) {
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    const fs::file_type type = entry.symlink_status().type();
    ++seen;
    if (type == fs::file_type::regular) {
      auto found = expected.files.find(name);
      if (found == expected.files.end()) {
        ADD_FAILURE() << what << ": unexpected file " << name;
        continue;
      }
      const Bytes bytes = fixture::readFile(entry.path().string());
      EXPECT_TRUE(bytes == found->second)
          << what << ": " << name << " differs (" << bytes.size() << " bytes, " << found->second.size() << " expected)";
    } else {
      auto found = expected.others.find(name);
      if (found == expected.others.end()) {
        ADD_FAILURE() << what << ": unexpected entry " << name << " of type " << static_cast<int>(type);
      } else {
        EXPECT_EQ(static_cast<int>(type), static_cast<int>(found->second)) << what << ": " << name;
      }
    }
  }
  EXPECT_EQ(seen, expected.files.size() + expected.others.size()) << what << ": entries missing";
}

void compareRun(const char* what, const fixture::RunResult& result, const fixture::ScratchDir& dir,
                const Expected& expected) {
  EXPECT_EQ(result.status, expected.status) << what;
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
  compareDirectory(what, dir, expected);
}

void runAndCompare(const char* what, const fixture::ScratchDir& dir, const std::vector<std::string>& arguments,
                   const Expected& expected) {
  compareRun(what, fixture::runProgram(kProgram, arguments, dir.path()), dir, expected);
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
      {"program path as invoked", {"some/where/cut"}, "Usage: some/where/cut [d88file]\n"},
      {"an option among several reads", {kProgram, "disk.d88", "-h"}, "Usage: " + kProgram + " [d88file]\n"},
      // Among several reads, the one that cannot be opened is named, and why.
      {"a missing read after one that opens",
       {kProgram, "disk.d88", "missing.d88"},
       cannotOpenRead("missing.d88", std::strerror(ENOENT))},
      {"a missing read before one that opens",
       {kProgram, "missing.d88", "disk.d88"},
       cannotOpenRead("missing.d88", std::strerror(ENOENT))},
      {"the second of two missing reads is not looked for",
       {kProgram, "gone.d88", "missing.d88"},
       cannotOpenRead("gone.d88", std::strerror(ENOENT))},
      {"missing file", {kProgram, "missing.d88"}, kCannotOpen},
      {"a directory", {kProgram, "folder"}, kCannotOpen},
      {"an empty path", {kProgram, ""}, kCannotOpen},
  };
  for (const auto& c : cases) {
    runAndCompare(c.what, dir, c.arguments, Expected{untouched, "", c.err, 1, {{"folder", fs::file_type::directory}}});
  }
}

// --help and --version answer on standard output; a file of that name is
// still an image when it is named as a path.
TEST(CommandLine, HelpAndVersion) {
  fixture::ScratchDir dir;
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  fixture::writeFile(dir.file("--help"), image);
  const fixture::RunResult help = fixture::runProgram(kProgram, {"vorindal-cut", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.compare(0, 34, "Usage: vorindal-cut [d88file]\nCuts"), 0) << help.out;
  EXPECT_NE(help.out.find("Exit status:\n  0  "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.back(), '\n');
  compareDirectory("--help", dir, Expected{{{"--help", image}}, "", "", 0});

  runAndCompare("--version", dir, {kProgram, "--version"},
                Expected{{{"--help", image}}, "vorindal-cut " VORINDAL_VERSION "\n", "", 0});
  runAndCompare("--version with more words is a usage error", dir, {kProgram, "--version", "x"},
                Expected{{{"--help", image}}, "", "Usage: " + kProgram + " [d88file]\n", 1});
  runAndCompare("a missing file that looks like an option", dir, {kProgram, "--verbose"},
                Expected{{{"--help", image}}, "", kCannotOpen, 1});
  FileMap cut = blocksOf(disk);
  cut["--help"] = image;
  runAndCompare("./--help is the image", dir, {kProgram, "./--help"},
                Expected{cut, progress(kAllBlocks), kRecognised, 0});
}

TEST(Recognition, AnythingButTheRecognisedDiskEndsSilently) {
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
  std::size_t cutImageAt;                    // 0: the whole image
  std::function<void(const fixture::ScratchDir&)> prepare;
  std::string imageName;  // name of the image in the directory, and the argument
  std::vector<std::string> progressLines;
  std::string errAfterRecognition;
  int status;
  // Turns the blocks of a whole disk into the files expected besides the
  // image; the image's bytes are at hand for links to it.
  std::function<void(FileMap&, const Bytes&)> expectFiles;
  std::map<std::string, fs::file_type> others = {};  // entries left that are not regular files
};

void runCutCases(const std::vector<CutCase>& cases) {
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
    runAndCompare(
        c.what, dir, {kProgram, c.imageName},
        Expected{expectedFiles, progress(c.progressLines), kRecognised + c.errAfterRecognition, c.status, c.others});
  }
}

TEST(Cutting, CutsWhatTheDiskHoldsAndSaysWhatItCouldNot) {
  // Where "init" and "INIT" are one file, the lower-case bystander cannot
  // be told apart from the output, so it is left out there.
  const bool caseSensitive = fixture::fileNamesAreCaseSensitive(fixture::ScratchDir().path());
  const std::vector<CutCase> cases = {
      {"the whole disk", nullptr, 0, nullptr, "disk.d88", kAllBlocks, "", 0, nullptr},
      {"first sector of OPMDRV missing", [](DiskBuilder& d) { d.removeSector(34, 3); }, 0, nullptr, "disk.d88",
       allBut({"OPMDRV"}), cannotRead("OPMDRV"), 2, [](FileMap& f, const Bytes&) { f.erase("OPMDRV"); }},
      {"last sector of OPMDRV missing: zero tail", [](DiskBuilder& d) { d.removeSector(35, 1); }, 0, nullptr,
       "disk.d88", kAllBlocks, partial("OPMDRV", 4096, 3072), 2,
       [](FileMap& f, const Bytes&) { f["OPMDRV"] = withZeroTail(f["OPMDRV"], 3072); }},
      {"second sector of MUS00 missing after OPMDRV filled the buffer", [](DiskBuilder& d) { d.removeSector(23, 3); },
       0, nullptr, "disk.d88", kAllBlocks, partial("MUS00", 2048, 1024), 2,
       [](FileMap& f, const Bytes&) { f["MUS00"] = withZeroTail(f["MUS00"], 1024); }},
      {"short sector inside MUS04 across tracks 24 and 25 keeps its 1000 bytes",
       [](DiskBuilder& d) { d.sector(25, 1).data.resize(1000); }, 0, nullptr, "disk.d88", kAllBlocks,
       partial("MUS04", 2048, 2024), 2, [](FileMap& f, const Bytes&) { f["MUS04"] = withZeroTail(f["MUS04"], 2024); }},
      {"image cut off inside MUS05 keeps the 100 bytes it holds", nullptr, dataOffset(25, 3) + 100, nullptr, "disk.d88",
       allBut({"OPMDRV", "MUS06", "MUS07"}),
       cannotRead("OPMDRV") + partial("MUS05", 2048, 1124) + cannotRead("MUS06") + cannotRead("MUS07"), 2,
       [](FileMap& f, const Bytes&) {
         f.erase("OPMDRV");
         f.erase("MUS06");
         f.erase("MUS07");
         f["MUS05"] = withZeroTail(f["MUS05"], 1124);
       }},
      {"image cut off 564 bytes into OPMDRV's second sector", nullptr, dataOffset(34, 4) + 564, nullptr, "disk.d88",
       kAllBlocks, partial("OPMDRV", 4096, 1588), 2,
       [](FileMap& f, const Bytes&) { f["OPMDRV"] = withZeroTail(f["OPMDRV"], 1588); }},
      {"first sector of OPMDRV short: no file, an earlier OPMDRV left alone",
       [](DiskBuilder& d) { d.sector(34, 3).data.resize(1000); }, 0,
       [](const fixture::ScratchDir& dir) { fixture::writeFile(dir.file("OPMDRV"), Bytes(7, 'o')); }, "disk.d88",
       allBut({"OPMDRV"}), cannotRead("OPMDRV"), 2, [](FileMap& f, const Bytes&) { f["OPMDRV"] = Bytes(7, 'o'); }},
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
  };
  runCutCases(cases);
}

// Whatever has an output name is replaced by a regular file with the block,
// never opened or written through; only the image itself is left alone. The
// setups are the ones every program that writes beside an image meets, each
// at another block's name.
TEST(Cutting, OutputNamesAreReplacedNeverWrittenThrough) {
  fixture::ScratchDir outside;
  fixture::writeFile(outside.file("victim"), fixture::toBytes("precious\n"));
  const FileMap outsideBefore = {{"victim", fixture::toBytes("precious\n")}};
  const std::string noLinks = fixture::symbolicLinksCannotBeMade();
  const std::string noRoot = fixture::rootCannotBeUsed();
  std::size_t leftOut = 0;
  std::size_t row = 0;
  for (const fixture::OutputNameSetup& setup : fixture::outputNameSetups()) {
    const std::string name = kAllBlocks[row++ % kAllBlocks.size()];
    if ((setup.needsSymbolicLinks && !noLinks.empty()) || (setup.needsRoot && !noRoot.empty())) {
      ++leftOut;
      continue;
    }
    DiskBuilder disk = fixture::toolDisk();
    const Bytes image = disk.build();
    const std::string imageName = setup.imageIsTheName ? name : "disk.d88";
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file(imageName), image);
    setup.prepare(dir, name, imageName, outside);
    // What the setup left, then the blocks; the name itself as the outcome says.
    Expected expected{dir.files(), progress(kAllBlocks), kRecognised, 0, fixture::otherEntries(dir)};
    // files() follows links; the comparison here does not.
    for (const auto& [other, type] : expected.others) expected.files.erase(other);
    const FileMap blocks = blocksOf(disk);
    for (const auto& [block, bytes] : blocks) {
      if (block != name) expected.files[block] = bytes;
    }
    switch (setup.outcome) {
      case fixture::OutputOutcome::kReplaced:
        expected.files[name] = blocks.at(name);
        expected.others.erase(name);
        break;
      case fixture::OutputOutcome::kCannotCreate:
      case fixture::OutputOutcome::kIsADevice:
        expected.err += cannotCreate(name);
        expected.status = 2;
        break;
      case fixture::OutputOutcome::kIsTheImage:
        expected.err += imageItself(name);
        expected.status = 2;
        break;
    }
    const std::string what = name + ": " + setup.what;
    runAndCompare(what.c_str(), dir, {kProgram, imageName}, expected);
    if (setup.permissionsAfter >= 0) {
      EXPECT_EQ(fixture::permissionsOf(dir.file(name)), setup.permissionsAfter) << what;
    }
  }
  if (leftOut > 0) {
    std::printf("rows left out: %zu (symbolic links: %s; root: %s)\n", leftOut,
                noLinks.empty() ? "yes" : noLinks.c_str(), noRoot.empty() ? "yes" : noRoot.c_str());
  }
  compareDirectory("the directory outside", outside, Expected{outsideBefore, "", "", 0});
}

#if !defined(_WIN32)
// A FIFO at an output name would block a writer until someone reads it. The
// guard reads it after a while if the run has not ended, so that a fault
// shows as a failure rather than a hung test.
TEST(Cutting, AFifoAtAnOutputNameIsReplacedWithoutBlocking) {
  fixture::ScratchDir dir;
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  fixture::writeFile(dir.file("disk.d88"), image);
  ASSERT_EQ(mkfifo(dir.file("MUS05").c_str(), 0600), 0);
  std::atomic<bool> finished{false};
  std::atomic<bool> guardFired{false};
  std::thread guard([&] {
    for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (finished) return;
    guardFired = true;
    const int fd = ::open(dir.file("MUS05").c_str(), O_RDONLY | O_NONBLOCK);
    char sink[4096];
    for (int i = 0; i < 100 && fd >= 0; ++i) {
      if (::read(fd, sink, sizeof sink) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) ::close(fd);
  });
  const fixture::RunResult result = fixture::runProgram(kProgram, {kProgram, "disk.d88"}, dir.path());
  finished = true;
  guard.join();
  EXPECT_FALSE(guardFired) << "the run blocked on the FIFO";
  FileMap expected = blocksOf(disk);
  expected["disk.d88"] = image;
  compareRun("MUS05 a FIFO", result, dir, Expected{expected, progress(kAllBlocks), kRecognised, 0});
}
#endif

// On a full file system a block that does not fit leaves no temporary or
// empty file, and a good file of an earlier run keeps its bytes. Needs a
// small file system of its own: a tmpfs, which only root can mount.
TEST(Cutting, AFullFileSystemLeavesNothingHalfWritten) {
#if defined(_WIN32)
  GTEST_SKIP() << "no tmpfs to fill on Windows";
#else
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  fixture::ScratchDir images;
  fixture::ScratchDir mountPoint;
  const std::string mount = "mount -t tmpfs -o size=16k,mode=0755 tmpfs '" + mountPoint.path() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
  } unmount{mountPoint.path()};

  DiskBuilder disk = fixture::toolDisk();
  fixture::writeFile(images.file("disk.d88"), disk.build());
  const Bytes earlier(2048, 'e');
  fixture::writeFile(mountPoint.file("MUS05"), earlier);
  const fixture::RunResult result =
      fixture::runProgram(kProgram, {kProgram, images.file("disk.d88")}, mountPoint.path());

  // Which blocks fit depends on how the file system counts; each block is
  // either all there or named as not written, with its name as before.
  const FileMap blocks = blocksOf(disk);
  FileMap expected;
  std::string err = kRecognised;
  for (const auto& name : kAllBlocks) {
    const std::string path = mountPoint.file(name);
    const bool written = fs::exists(path) && fixture::readFile(path) == blocks.at(name);
    if (written) {
      expected[name] = blocks.at(name);
    } else {
      err += cannotWrite(name);
      if (name == "MUS05") expected[name] = earlier;
    }
  }
  EXPECT_NE(err, kRecognised) << "the file system was not full";
  compareRun("full tmpfs", result, mountPoint, Expected{expected, progress(kAllBlocks), err, 2});
#endif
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

  const std::vector<std::size_t> lengths = fixture::truncationLengths(disk);

  std::size_t previousWhole = kAllBlocks.size();
  for (std::size_t length : lengths) {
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
    if (length == whole.size()) { ASSERT_EQ(wholeBlocks, kAllBlocks.size()); }
  }
  EXPECT_EQ(previousWhole, 0u);
}

// A tool disk whose blocks differ from every other tool disk's, so that a
// test can tell which disk of a file was cut.
DiskBuilder saltedToolDisk(std::uint8_t salt, bool withSignature = true) {
  DiskBuilder disk = fixture::toolDisk(40, withSignature);
  for (int track = 1; track < 40; ++track) {
    for (auto& record : disk.track(track)) {
      for (auto& byte : record.data) byte ^= salt;
    }
  }
  return disk;
}

TEST(Recognition, TheFirstDiskThatCarriesTheSignatureIsCut) {
  DiskBuilder first = saltedToolDisk(0x11);
  DiskBuilder second = saltedToolDisk(0x22);
  DiskBuilder third = saltedToolDisk(0x33);
  const Bytes other = fixture::toolDisk(4, false).name("OTHER").build();
  // Longer than what a file's first read takes in.
  const Bytes wholeOther = fixture::toolDisk(80, false).name("OTHER").build();
  DiskBuilder damagedFirst = saltedToolDisk(0x44);
  damagedFirst.sector(0, 1).data[5] ^= 0x20;
  DiskBuilder brokenFirst = saltedToolDisk(0x55);
  FileMap brokenBlocks = blocksOf(brokenFirst);
  brokenBlocks.erase("OPMDRV");
  brokenFirst.removeSector(34, 3);
  // Disk 0 holds all of the signature but its first letter; disk 1's boot
  // sector is 16 bytes long and holds all but the last. Together in one
  // buffer they would spell it.
  DiskBuilder allButFirstLetter = saltedToolDisk(0x66);
  allButFirstLetter.sector(0, 1).data[1] = 'X';
  DiskBuilder sixteenBytes = saltedToolDisk(0x77);
  sixteenBytes.sector(0, 1).data.resize(16);

  struct Case {
    const char* what;
    Bytes image;
    std::optional<FileMap> cut;  // the blocks that come out, if any
    std::string err;
    int status;
  } cases[] = {
      {"first of two", fixture::concat({first.build(), other}), blocksOf(first), "", 0},
      {"second of two", fixture::concat({other, second.build()}), blocksOf(second), "", 0},
      {"last of three", fixture::concat({other, other, third.build()}), blocksOf(third), "", 0},
      {"the first of two that carry it", fixture::concat({other, second.build(), third.build()}), blocksOf(second), "",
       0},
      {"absent", fixture::concat({other, other}), std::nullopt, "", 0},
      {"a damaged boot sector first, a whole disk behind", fixture::concat({damagedFirst.build(), third.build()}),
       blocksOf(third), "", 0},
      {"a damaged block on the first that carries it", fixture::concat({brokenFirst.build(), third.build()}),
       brokenBlocks, cannotRead("OPMDRV"), 2},
      {"an earlier boot sector's bytes never count", fixture::concat({allButFirstLetter.build(), sixteenBytes.build()}),
       std::nullopt, "", 0},
      // Past the start that is read when the file is opened: read when asked.
      {"second of two, behind a whole disk", fixture::concat({wholeOther, second.build()}), blocksOf(second), "", 0},
      {"the seventh of ten whole disks",
       fixture::concat({wholeOther, wholeOther, wholeOther, wholeOther, wholeOther, wholeOther, third.build(),
                        wholeOther, wholeOther, wholeOther}),
       blocksOf(third), "", 0},
      {"a damaged block on a disk behind a whole one", fixture::concat({wholeOther, brokenFirst.build(), third.build()}),
       brokenBlocks, cannotRead("OPMDRV"), 2},
  };
  for (auto& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disks.d88"), c.image);
    FileMap expected;
    std::string out;
    std::string err;
    if (c.cut) {
      expected = *c.cut;
      out = progress(c.status != 0 ? allBut({"OPMDRV"}) : kAllBlocks);
      err = kRecognised + c.err;
    }
    expected["disks.d88"] = c.image;
    runAndCompare(c.what, dir, {kProgram, "disks.d88"}, Expected{expected, out, err, c.status});
  }
}

// A sector the dump marks as unreadable is still cut, but the block is not
// whole; no other status, the deleted mark or the density changes anything.
TEST(Cutting, ReadErrorsTheDumpRecordsMakeABlockDamaged) {
  const std::string readError =
      "OPMDRV" + hexBytes(
                     "3a 20 93 c7 82 dd 8e e6 82 e8 83 47 83 89 81 5b 82 aa 8b 4c 98 5e "
                     "82 b3 82 ea 82 bd 83 5a 83 4e 83 5e 82 aa 82 a0 82 e8 82 dc 82 b7 2e 0a");
  const auto status = [](std::uint8_t code) { return [code](DiskBuilder& d) { d.sector(34, 4).status = code; }; };
  const std::vector<CutCase> cases = {
      {"status 0x00", status(0x00), 0, nullptr, "disk.d88", kAllBlocks, "", 0, nullptr},
      {"status 0x10, deleted data", status(0x10), 0, nullptr, "disk.d88", kAllBlocks, "", 0, nullptr},
      {"status 0xA0, ID CRC error", status(0xA0), 0, nullptr, "disk.d88", kAllBlocks, readError, 2, nullptr},
      {"status 0xB0, data CRC error", status(0xB0), 0, nullptr, "disk.d88", kAllBlocks, readError, 2, nullptr},
      {"status 0xE0, no address mark", status(0xE0), 0, nullptr, "disk.d88", kAllBlocks, readError, 2, nullptr},
      {"status 0xF0, no data mark", status(0xF0), 0, nullptr, "disk.d88", kAllBlocks, readError, 2, nullptr},
      {"status 0x12, no known meaning", status(0x12), 0, nullptr, "disk.d88", kAllBlocks, "", 0, nullptr},
      {"deleted mark", [](DiskBuilder& d) { d.sector(34, 4).deleted = 0x10; }, 0, nullptr, "disk.d88", kAllBlocks, "",
       0, nullptr},
      {"single density", [](DiskBuilder& d) { d.sector(34, 4).density = 0x40; }, 0, nullptr, "disk.d88", kAllBlocks, "",
       0, nullptr},
      {"errors on the boot sector and on a sector no block needs",
       [](DiskBuilder& d) {
         d.sector(0, 1).status = 0xB0;
         d.sector(34, 1).status = 0xB0;
       },
       0, nullptr, "disk.d88", kAllBlocks, "", 0, nullptr},
      {"the short sector that ends a run gave bytes with an error",
       [](DiskBuilder& d) {
         d.sector(35, 1).data.resize(500);
         d.sector(35, 1).status = 0xB0;
       },
       0, nullptr, "disk.d88", kAllBlocks, partial("OPMDRV", 4096, 3572) + readError, 2,
       [](FileMap& f, const Bytes&) { f["OPMDRV"] = withZeroTail(f["OPMDRV"], 3572); }},
      {"the sector that ends a run gave no byte",
       [](DiskBuilder& d) {
         d.sector(35, 1).data.clear();
         d.sector(35, 1).status = 0xB0;
       },
       0, nullptr, "disk.d88", kAllBlocks, partial("OPMDRV", 4096, 3072), 2,
       [](FileMap& f, const Bytes&) { f["OPMDRV"] = withZeroTail(f["OPMDRV"], 3072); }},
      {"a first sector too short to cut is only unreadable",
       [](DiskBuilder& d) {
         d.sector(34, 3).data.resize(10);
         d.sector(34, 3).status = 0xB0;
       },
       0, nullptr, "disk.d88", allBut({"OPMDRV"}), cannotRead("OPMDRV"), 2,
       [](FileMap& f, const Bytes&) { f.erase("OPMDRV"); }},
      {"the error comes before the same-image message", status(0xB0), 0, nullptr, "OPMDRV", kAllBlocks,
       readError + imageItself("OPMDRV"), 2, [](FileMap& f, const Bytes&) { f.erase("OPMDRV"); }},
  };
  runCutCases(cases);
}

// Writes `path` as a first disk named FILLER whose size field is `offset`,
// made that long as a sparse file where the file system can, with `disk`
// behind it at `offset`. Returns the error when no file that long can be
// made here (the caller skips); throws when the disk cannot be appended.
std::error_code writeDiskBehindFiller(const std::string& path, std::uint32_t offset, const Bytes& disk) {
  fixture::writeFile(path, DiskBuilder().name("FILLER").sizeField(offset).build());
  std::error_code error;
  fs::resize_file(path, offset, error);
  if (error) return error;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot append to " + path);
  return error;
}

// Files past 2 GiB open and seek on every build: a sparse file whose second
// disk starts at 3 GiB.
TEST(Recognition, ADiskBeyondFourGigabytesOfOffsetsIsReached) {
  fixture::ScratchDir dir;
  DiskBuilder disk = saltedToolDisk(0x5A);
  const std::string path = dir.file("big.d88");
  const std::error_code error = writeDiskBehindFiller(path, std::uint32_t{3} << 30, disk.build());
  if (error) GTEST_SKIP() << "cannot make a 3 GiB sparse file here: " << error.message();
  const fixture::RunResult result = fixture::runProgram(kProgram, {kProgram, "big.d88"}, dir.path());
  fs::remove(path);
  compareRun("3 GiB", result, dir, Expected{blocksOf(disk), progress(kAllBlocks), kRecognised, 0});
}

#if !defined(_WIN32)
// The blocks of a whole disk with the image beside them under `name`.
FileMap blocksBeside(DiskBuilder& disk, const std::string& name, const Bytes& image) {
  FileMap files = blocksOf(disk);
  files[name] = image;
  return files;
}

// A shell command in the scratch directory; the shell is this machine's,
// the cutter in it runs behind the emulator of a cross build.
fixture::RunResult runShell(const std::string& command, const fixture::ScratchDir& dir) {
  return fixture::runShellCommand(command, dir.path());
}

// An image through a pipe or a FIFO gives exactly what the same image gives
// when named by its path: it is read once and then served from memory.
TEST(Input, PipesAndFifosGiveWhatThePathGives) {
  DiskBuilder damaged = fixture::toolDisk();
  damaged.removeSector(35, 1);
  damaged.sector(24, 3).status = 0xB0;
  const Bytes images[] = {
      fixture::toolDisk().build(),
      damaged.build(),
      fixture::concat({fixture::toolDisk(4, false).build(), saltedToolDisk(0x21).build()}),
      fixture::toolDisk(40, false).build(),
      Bytes{},
  };
  const std::string program = fixture::shellWordFor(kProgram);
  struct Way {
    const char* what;
    std::string command;
    bool leavesFifo;
  } ways[] = {
      {"a pipe to /dev/stdin", "cat disk.d88 | " + program + " /dev/stdin", false},
      {"standard input redirected from the file", program + " /dev/stdin < disk.d88", false},
      {"a pipe to -", "cat disk.d88 | " + program + " -", false},
      {"- redirected from the file", program + " - < disk.d88", false},
      {"a FIFO", "mkfifo fifo && { cat disk.d88 > fifo & } && " + program + " fifo; status=$?; wait; exit $status",
       true},
  };
  int index = 0;
  for (const Bytes& image : images) {
    ++index;
    fixture::ScratchDir byPath;
    fixture::writeFile(byPath.file("disk.d88"), image);
    const fixture::RunResult expected = fixture::runProgram(kProgram, {kProgram, "disk.d88"}, byPath.path());
    FileMap files;
    for (const auto& entry : fs::directory_iterator(byPath.path())) {
      files[entry.path().filename().string()] = fixture::readFile(entry.path().string());
    }
    for (const Way& way : ways) {
      const std::string what = std::string(way.what) + ", image " + std::to_string(index);
      fixture::ScratchDir dir;
      fixture::writeFile(dir.file("disk.d88"), image);
      Expected expectation{files, expected.out, expected.err, expected.status};
      if (way.leavesFifo) expectation.others["fifo"] = fs::file_type::fifo;
      compareRun(what.c_str(), runShell(way.command, dir), dir, expectation);
    }
  }
}

// Through a pipe the same-image check has no path to compare; a link at an
// output name to the image file must still not lead a write into it.
TEST(Input, APipedImageCannotBeDestroyedThroughALink) {
  fixture::ScratchDir dir;
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  fixture::writeFile(dir.file("img.d88"), image);
  fs::create_symlink("img.d88", dir.file("INIT"));
  FileMap expected = blocksOf(disk);
  expected["img.d88"] = image;
  compareRun("INIT -> img.d88, image through a pipe",
             runShell("cat img.d88 | " + fixture::shellWordFor(kProgram) + " /dev/stdin", dir), dir,
             Expected{expected, progress(kAllBlocks), kRecognised, 0});
}

// Input that cannot be positioned is kept up to 256 MiB: a disk that ends
// exactly there is cut whole through a pipe; one byte later its last byte,
// the driver's last, is not there for the pipe, though it is for the file.
TEST(Input, APipeIsReadNoFurtherThanTheSpoolBound) {
  constexpr std::uint32_t kBound = std::uint32_t{256} << 20;
  DiskBuilder disk = fixture::toolDisk(36);
  for (int r = 2; r <= 5; ++r) disk.removeSector(35, r);  // OPMDRV's last sector ends the disk
  const Bytes bytes = disk.build();
  const FileMap blocks = blocksOf(disk);
  const auto bytesCount = static_cast<std::uint32_t>(bytes.size());
  struct Case {
    const char* what;
    std::uint32_t offset;
    bool lastByteLost;
  } cases[] = {
      {"ends at the bound", kBound - bytesCount, false},
      {"ends one byte beyond", kBound - bytesCount + 1, true},
  };
  for (const auto& c : cases) {
    // The image lies apart from the runs' directories, so that comparing
    // them never reads its 256 MiB.
    fixture::ScratchDir images;
    const std::string path = images.file("big.d88");
    const std::error_code error = writeDiskBehindFiller(path, c.offset, bytes);
    if (error) GTEST_SKIP() << "cannot make a 256 MiB sparse file here: " << error.message();
    fixture::ScratchDir piped;
    const fixture::RunResult pipedRun =
        runShell("cat '" + path + "' | " + fixture::shellWordFor(kProgram) + " -", piped);
    FileMap expected = blocks;
    std::string err = kRecognised;
    if (c.lastByteLost) {
      expected["OPMDRV"] = withZeroTail(blocks.at("OPMDRV"), 4095);
      err += partial("OPMDRV", 4096, 4095);
    }
    compareRun(c.what, pipedRun, piped, Expected{expected, progress(kAllBlocks), err, c.lastByteLost ? 2 : 0});
    // By its path the whole file is there.
    fixture::ScratchDir byPath;
    compareRun(c.what, fixture::runProgram(kProgram, {kProgram, path}, byPath.path()), byPath,
               Expected{blocks, progress(kAllBlocks), kRecognised, 0});
  }
}

// Standard input named "-": redirected from the image it is still known by
// its identity, so an output name that is the image is left alone; through
// a pipe it cannot be, and the name is replaced.
TEST(Input, AnImageOnStandardInputIsProtectedOnlyWhenRedirected) {
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  const std::string program = fixture::shellWordFor(kProgram);
  {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("INIT"), image);
    compareRun("redirected", runShell(program + " - < INIT", dir), dir,
               Expected{blocksBeside(disk, "INIT", image), progress(kAllBlocks), kRecognised + imageItself("INIT"), 2});
  }
  {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("INIT"), image);
    compareRun("piped", runShell("cat INIT | " + program + " -", dir), dir,
               Expected{blocksOf(disk), progress(kAllBlocks), kRecognised, 0});
  }
}

// The words of the command line: "-" is standard input, "--" ends the
// options, -h and -V are --help and --version, any other word is a file.
TEST(CommandLine, DashDashDashAndShortOptions) {
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  const std::string program = fixture::shellWordFor(kProgram);
  const std::string usage = "Usage: " + kProgram + " [d88file]\n";
  const fixture::RunResult help = fixture::runProgram(kProgram, {kProgram, "--help"}, fixture::ScratchDir().path());
  struct Case {
    const char* what;
    std::string command;  // run by the shell in a directory holding IMG and the file named
    std::string fileName;
    bool cuts;
    std::string out, err;
    int status;
  } cases[] = {
      {"- from a redirect", program + " - < IMG", "IMG", true, "", "", 0},
      {"- from a pipe", "cat IMG | " + program + " -", "IMG", true, "", "", 0},
      {"-- then -", program + " -- - < IMG", "IMG", true, "", "", 0},
      {"-- then a name like an option", program + " -- -x.d88", "-x.d88", true, "", "", 0},
      {"a name like an option without --", program + " -x.d88", "-x.d88", true, "", "", 0},
      {"-- then --help", program + " -- --help", "--help", true, "", "", 0},
      {"./- is a file", program + " ./-", "-", true, "", "", 0},
      {"-- alone", program + " --", "IMG", false, "", usage, 1},
      {"-- with two reads of one file", program + " -- IMG IMG", "IMG", true, "", "", 0},
      {"-h", program + " -h", "IMG", false, help.out, "", 0},
      {"-V", program + " -V", "IMG", false, "vorindal-cut " VORINDAL_VERSION "\n", "", 0},
      {"-V with more words", program + " -V IMG", "IMG", false, "", usage, 1},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file(c.fileName), image);
    FileMap expected = c.cuts ? blocksOf(disk) : FileMap{};
    expected[c.fileName] = image;
    const fixture::RunResult result = runShell(c.command, dir);
    if (c.cuts) {
      compareRun(c.what, result, dir, Expected{expected, progress(kAllBlocks), kRecognised, 0});
    } else {
      // The program's path in the usage line is the shell's word for it.
      compareRun(c.what, result, dir, Expected{expected, c.out, c.err, c.status});
    }
  }
}

// Standard output that cannot be written (a full device, or closed): the
// blocks are written all the same, and the run says so after them.
TEST(Output, StandardOutputThatCannotBeWrittenIsNamed) {
  const std::string cannotWriteStdout =
      hexBytes("95 57 8F 80 8F 6F 97 CD 82 C9 8F 91 82 AB 8D 9E 82 DF 82 DC 82 B9 82 F1 2E 0A");
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  const std::string program = fixture::shellWordFor(kProgram);
  const FileMap cut = blocksBeside(disk, "disk.d88", image);
  const FileMap untouched = {{"disk.d88", image}};
  struct Case {
    const char* what;
    std::string command;
    const FileMap& files;
    std::string err;
    int status;
  } cases[] = {
      {"a full device", program + " disk.d88 >/dev/full", cut, kRecognised + cannotWriteStdout, 2},
      {"closed", program + " disk.d88 >&-", cut, kRecognised + cannotWriteStdout, 2},
      {"--help to a full device", program + " --help >/dev/full", untouched, cannotWriteStdout, 1},
      {"--help closed", program + " --help >&-", untouched, cannotWriteStdout, 1},
      {"--version closed", program + " --version >&-", untouched, cannotWriteStdout, 1},
      {"--version to a full device", program + " --version >/dev/full", untouched, cannotWriteStdout, 1},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), image);
    compareRun(c.what, runShell(c.command, dir), dir, Expected{c.files, "", c.err, c.status});
  }
}

// A replaced file keeps its permission bits; a new name gets what the umask
// leaves of 0666.
TEST(Output, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  fixture::ScratchDir dir;
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  fixture::writeFile(dir.file("disk.d88"), image);
  fixture::writeFile(dir.file("INIT"), Bytes(3, 'i'));
  fixture::writeFile(dir.file("OPMDRV"), Bytes(3, 'o'));
  ASSERT_EQ(chmod(dir.file("INIT").c_str(), 0600), 0);
  ASSERT_EQ(chmod(dir.file("OPMDRV").c_str(), 0444), 0);
  const FileMap expected = blocksBeside(disk, "disk.d88", image);
  compareRun("umask 077", runShell("umask 077 && " + fixture::shellWordFor(kProgram) + " disk.d88", dir), dir,
             Expected{expected, progress(kAllBlocks), kRecognised, 0});
  const std::pair<const char*, mode_t> modes[] = {{"INIT", 0600}, {"OPMDRV", 0444}, {"MUS00", 0600}, {"MUS07", 0600}};
  for (const auto& [name, mode] : modes) {
    struct stat status {};
    ASSERT_EQ(stat(dir.file(name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mode & 07777, mode) << name;
  }
}

// An "ignore" the caller set stays ignored: a run under a stream of SIGHUP
// writes all ten files; a SIGTERM leaves no temporary file. A file-size limit makes a write fail, not the run:
// the earlier file stays and no temporary file is left.
TEST(Signals, IgnoredStaysIgnoredNoneLeavesATemporaryAndAFileSizeLimitIsAWriteError) {
  if (!fixture::testEmulator().empty()) GTEST_SKIP() << "the emulator's own signal handling stands in between";
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  const std::string program = fixture::shellWordFor(kProgram);
  {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), image);
    const FileMap expected = blocksBeside(disk, "disk.d88", image);
    const std::string command = "trap '' HUP; " + program +
                                " disk.d88 & pid=$!; i=0; while [ $i -lt 20000 ] && kill -HUP $pid 2>/dev/null;"
                                " do i=$((i + 1)); done; wait $pid";
    compareRun("under SIGHUP", runShell(command, dir), dir, Expected{expected, progress(kAllBlocks), kRecognised, 0});
  }
  {
    // A SIGTERM that is not ignored ends the run, but never between a
    // temporary file's creation and its rename: whatever is left is a whole
    // block or nothing. The signals start once INIT is there, while the
    // blocks are being written.
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), image);
    const std::string command = program +
                                " disk.d88 & pid=$!; j=0; while [ ! -e INIT ] && [ $j -lt 100000 ]; do j=$((j + 1));"
                                " done; i=0; while [ $i -lt 20000 ] && kill -TERM $pid 2>/dev/null;"
                                " do i=$((i + 1)); done; wait $pid";
    const fixture::RunResult result = runShell(command, dir);
    EXPECT_TRUE(result.status == 143 || result.status == 0) << result.status;
    FileMap expected = blocksBeside(disk, "disk.d88", image);
    for (auto it = expected.begin(); it != expected.end();) {
      it = fs::exists(dir.file(it->first)) ? std::next(it) : expected.erase(it);
    }
    compareDirectory("under SIGTERM", dir, Expected{expected, "", "", 0});
  }
  {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), image);
    fixture::writeFile(dir.file("OPMDRV"), Bytes(7, 'o'));
    // 512 bytes in 512-byte blocks (dash), 1,024 in 1,024-byte ones (bash):
    // INIT fits either way, no other block does.
    FileMap expected = {{"disk.d88", image}, {"INIT", blocksOf(disk).at("INIT")}, {"OPMDRV", Bytes(7, 'o')}};
    std::string err = kRecognised;
    for (const auto& name : allBut({"INIT"})) err += cannotWrite(name);
    compareRun("ulimit -f 1", runShell("ulimit -f 1 && " + program + " disk.d88", dir), dir,
               Expected{expected, progress(kAllBlocks), err, 2});
  }
}

// Every signal that ends a process by default and that another process
// sends is held while a temporary file exists: under a stream of each,
// whatever is left is a whole block or nothing, and the run ends by that
// signal or, having been through before the first arrived, with status 0.
// One the caller set to "ignore" stays ignored. Several runs per signal,
// since the window each run offers is short.
TEST(Signals, EveryTerminatingSignalIsHeldAndAnIgnoredOneStaysIgnored) {
  if (!fixture::testEmulator().empty()) GTEST_SKIP() << "the emulator's own signal handling stands in between";
  DiskBuilder disk = fixture::toolDisk();
  const Bytes image = disk.build();
  const std::string program = fixture::shellWordFor(kProgram);
  struct Case {
    const char* name;  // as kill and trap name it
    int number;
    bool ignored;
  } cases[] = {
      {"ALRM", SIGALRM, false},     {"USR1", SIGUSR1, false}, {"USR2", SIGUSR2, false}, {"XCPU", SIGXCPU, false},
      {"VTALRM", SIGVTALRM, false}, {"PROF", SIGPROF, false}, {"TERM", SIGTERM, false}, {"HUP", SIGHUP, false},
      {"USR1", SIGUSR1, true},      {"ALRM", SIGALRM, true},
  };
  constexpr int kRunsEach = 4;
  for (const auto& c : cases) {
    for (int run = 0; run < kRunsEach; ++run) {
      fixture::ScratchDir dir;
      fixture::writeFile(dir.file("disk.d88"), image);
      const std::string signal = c.name;
      const std::string command = std::string(c.ignored ? "trap '' " + signal + "; " : "") + program +
                                  " disk.d88 >/dev/null & pid=$!; j=0; while [ ! -e INIT ] && [ $j -lt 100000 ];"
                                  " do j=$((j + 1)); done; i=0; while [ $i -lt 20000 ] && kill -" +
                                  signal + " $pid 2>/dev/null; do i=$((i + 1)); done; wait $pid";
      const fixture::RunResult result = runShell(command, dir);
      const std::string what = std::string(c.ignored ? "ignored SIG" : "SIG") + c.name + ", run " + std::to_string(run);
      FileMap expected = blocksBeside(disk, "disk.d88", image);
      if (c.ignored) {
        compareRun(what.c_str(), result, dir, Expected{expected, "", kRecognised, 0});
        continue;
      }
      EXPECT_TRUE(result.status == 128 + c.number || result.status == 0) << what << ": status " << result.status;
      for (auto it = expected.begin(); it != expected.end();) {
        it = fs::exists(dir.file(it->first)) ? std::next(it) : expected.erase(it);
      }
      compareDirectory(what.c_str(), dir, Expected{expected, "", "", 0});
    }
  }
}

// A reader of the progress lines that has gone away (`vorindal-cut IMG |
// true`) is a standard-output failure: every block is written, the failure
// is named after them, and the status says so; the run is not ended by
// SIGPIPE, also when a complaint flushes the progress lines mid-run. The
// reader here is gone before the first write, so that the outcome does not
// hang on timing.
TEST(Output, AReaderThatHasGoneIsAStandardOutputFailure) {
  const std::string cannotWriteStdout =
      hexBytes("95 57 8F 80 8F 6F 97 CD 82 C9 8F 91 82 AB 8D 9E 82 DF 82 DC 82 B9 82 F1 2E 0A");
  const std::string program = fixture::shellWordFor(kProgram);
  DiskBuilder whole = fixture::toolDisk();
  DiskBuilder damaged = fixture::toolDisk();
  FileMap damagedBlocks = blocksOf(damaged);
  damaged.removeSector(34, 3);
  damagedBlocks.erase("OPMDRV");
  struct Case {
    const char* what;
    Bytes image;
    FileMap blocks;
    std::string err;
  } cases[] = {
      {"the whole disk", whole.build(), blocksOf(whole), kRecognised + cannotWriteStdout},
      {"a damaged disk", damaged.build(), damagedBlocks, kRecognised + cannotRead("OPMDRV") + cannotWriteStdout},
  };
  for (const auto& c : cases) {
    for (const std::string reader : {"a FIFO without a reader", "true"}) {
      fixture::ScratchDir dir;
      fixture::writeFile(dir.file("disk.d88"), c.image);
      const std::string command =
          reader == "true" ? "{ " + program + " disk.d88 2>/dev/null; echo $? >&2; } | true"
                           : "mkfifo p && { true <p & r=$!; exec 3>p; wait $r; rm p; " + program + " disk.d88 >&3; }";
      FileMap expected = c.blocks;
      expected["disk.d88"] = c.image;
      const fixture::RunResult result = runShell(command, dir);
      const std::string what = std::string(c.what) + ", " + reader;
      if (reader == "true") {
        // Whether `true` is gone before the first write is up to the
        // scheduler: the files are all there either way, and the run is
        // never ended by the signal.
        compareDirectory(what.c_str(), dir, Expected{expected, "", "", 0});
        EXPECT_TRUE(result.err == "0\n" || result.err == "2\n") << what << ": " << result.err;
        continue;
      }
      compareRun(what.c_str(), result, dir, Expected{expected, "", c.err, 2});
    }
  }
  // `| head -1` on the whole disk: the ten progress lines go out in one
  // write at the end, which head reads before it can be gone, so the run
  // succeeds; head keeps one line.
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), whole.build());
  FileMap expected = blocksOf(whole);
  expected["disk.d88"] = whole.build();
  compareRun("the whole disk, head -1",
             runShell("{ " + program + " disk.d88 2>/dev/null; echo $? >&2; } | head -1", dir), dir,
             Expected{expected, "cutting ... INIT\n", "0\n", 0});
}

#endif

// In-process: the guard that keeps cutFile inside the transfer buffer, before
// any image is open.
TEST(CutFile, RefusesSkipAndLengthOutsideTheBuffer) {
  fixture::ScratchDir dir;
  const std::string name = dir.file("OUT");
  struct Case {
    int skip, length;
  } cases[] = {{-1, 10},
               {0, -1},
               {kTransferBufferSize, 1},
               {1, kTransferBufferSize},
               {0x7FFFFFFF, 0x7FFFFFFF},
               {kTransferBufferSize / 2 + 1, kTransferBufferSize / 2}};
  transferBuffer[0] = 0x5A;
  for (const auto& c : cases) {
    EXPECT_FALSE(cutFile(name.c_str(), 2, 1, 0, 1, 3, c.skip, c.length)) << c.skip << "+" << c.length;
  }
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(transferBuffer[0], 0x5A);
}

// In-process: what the page and a fuzz target call before each run, so
// that a run finds the cutter as a fresh process does.
TEST(StartFreshRun, LeavesTheTransferBufferAsAtProgramStart) {
  for (int i = 0; i < kTransferBufferSize; i += 4093) transferBuffer[i] = static_cast<std::uint8_t>(i | 1);
  transferBuffer[kTransferBufferSize - 1] = 0xA5;
  startFreshRun();
  EXPECT_TRUE(std::all_of(transferBuffer, transferBuffer + kTransferBufferSize, [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
