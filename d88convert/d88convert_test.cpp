// End-to-end: the built d88convert run in a scratch directory, compared byte
// for byte on stdout, stderr, exit status and every entry it leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <map>
#include <system_error>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "output_name_setups.h"
#include "program_run.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using FileMap = std::map<std::string, Bytes>;
namespace fs = std::filesystem;

const std::string kProgram = D88CONVERT_PATH;
const std::string kUsage = "Usage: " + kProgram + " IMAGE [IMAGE ...] OUT.d88\n";

struct Expected {
  std::string out;
  std::string err;
  int status;
  FileMap files;                                // every regular file left
  std::map<std::string, fs::file_type> others;  // every other entry left
};

void runAndCompare(const std::string& what, const fixture::ScratchDir& dir, const std::vector<std::string>& arguments,
                   const Expected& expected) {
  const fixture::RunResult result = fixture::runProgram(kProgram, arguments, dir.path());
  EXPECT_EQ(result.status, expected.status) << what;
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
  EXPECT_EQ(dir.files(), expected.files) << what;
  EXPECT_EQ(fixture::otherEntries(dir), expected.others) << what;
}

TEST(CommandLine, UsageHelpAndVersion) {
  fixture::ScratchDir dir;
  const Bytes image = fixture::toolDisk(4).build();
  fixture::writeFile(dir.file("disk.d88"), image);
  const FileMap untouched = dir.files();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string out, err;
    int status;
  } cases[] = {
      {"no argument", {kProgram}, "", kUsage, 1},
      {"one argument", {kProgram, "disk.d88"}, "", kUsage, 1},
      {"a second read that is missing",
       {kProgram, "disk.d88", "a.d88", "b.d88"},
       "",
       kProgram + ": cannot read a.d88: " + std::strerror(ENOENT) + "\n",
       1},
      {"an option among the reads", {kProgram, "disk.d88", "-x", "b.d88"}, "", kUsage, 1},
      {"an option for the image", {kProgram, "-x", "out.d88"}, "", kUsage, 1},
      {"an option for the output", {kProgram, "disk.d88", "--force"}, "", kUsage, 1},
      {"an option for the output after a name", {kProgram, "disk.d88", "-o"}, "", kUsage, 1},
      {"--version", {kProgram, "--version"}, "d88convert " VORINDAL_VERSION "\n", "", 0},
      {"--version with more words", {kProgram, "--version", "x"}, "", kUsage, 1},
  };
  for (const auto& c : cases) runAndCompare(c.what, dir, c.arguments, Expected{c.out, c.err, c.status, untouched, {}});

  const fixture::RunResult help = fixture::runProgram(kProgram, {"d88convert", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.compare(0, 51, "Usage: d88convert IMAGE [IMAGE ...] OUT.d88\nWrites "), 0) << help.out;
  EXPECT_NE(help.out.find("Exit status:\n  0  written\n"), std::string::npos) << help.out;
  EXPECT_EQ(dir.files(), untouched);
}

TEST(Reading, WhatIsNoDiskIsNotWritten) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("empty.img"), {});
  fixture::writeFile(dir.file("short.img"), Bytes(100, 0xE5));
  fs::create_directory(dir.file("folder"));
  const FileMap untouched = dir.files();
  const std::map<std::string, fs::file_type> folder = {{"folder", fs::file_type::directory}};
  struct Case {
    const char* what;
    std::string image, err;
  } cases[] = {
      {"a missing file", "missing.img", kProgram + ": cannot read missing.img: " + std::strerror(ENOENT) + "\n"},
      {"a directory", "folder", kProgram + ": cannot read folder: " + std::strerror(EISDIR) + "\n"},
      {"an empty file", "empty.img", kProgram + ": empty.img holds no disk in any format d88convert reads\n"},
      {"shorter than a D88 header", "short.img",
       kProgram + ": short.img holds no disk in any format d88convert reads: its 100 bytes are fewer than a D88 disk "
                  "header's 688\n"},
      {"control bytes in the name", "a\nb\x1b[2J\\.img",
       kProgram + ": cannot read a\\x0ab\\x1b[2J\\\\.img: " + fixture::missingControlByteNameReason() + "\n"},
  };
  for (const auto& c : cases) {
    runAndCompare(c.what, dir, {kProgram, c.image, "out.d88"}, Expected{"", c.err, 1, untouched, folder});
  }
}

// What is no disk image is refused with a reason, whatever its first bytes
// say: text, zeros; and a D88 chain that does
// not check out (its last disk runs past the end of the file, but its header
// makes no sense as one).
TEST(Reading, WhatIsNoDiskImageIsRefusedWithAReason) {
  std::string text;
  while (text.size() < 3000)
    text += "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
  // A gzip or zip of noise is a damaged archive (archive_images_test.cpp).
  DiskBuilder badTable = DiskBuilder().sizeField(0x10000);
  Bytes pointsOutside = badTable.build();
  // Track 3's entry past the size field the disk claims.
  pointsOutside[0x20 + 3 * 4 + 2] = 0x02;
  pointsOutside.resize(4000);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string reason;
  } cases[] = {
      {"text", fixture::toBytes(text), "track 0 of disk 0 starts at 0x6d656164, outside the disk's 174617441 bytes"},
      {"zeros", Bytes(5000, 0), "the size field of disk 0 (0) does not even cover its header"},
      {"a track table pointing outside the disk", pointsOutside,
       "track 3 of disk 0 starts at 0x20000, outside the disk's 65536 bytes"},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("in.img"), c.bytes);
    runAndCompare(c.what, dir, {kProgram, "in.img", "out.d88"},
                  Expected{"",
                           kProgram +
                               ": in.img holds no disk in any format d88convert reads: no format's signature, "
                               "and not a D88 image: " +
                               c.reason + "\n",
                           1,
                           FileMap{{"in.img", c.bytes}},
                           {}});
  }
#if !defined(_WIN32)
  // A device that reads as endless zeros: spooled as a pipe is, up to the
  // bound, and refused as a pipe that goes on past it is.
  if (fs::exists("/dev/zero")) {
    fixture::ScratchDir dir;
    runAndCompare(
        "/dev/zero", dir, {kProgram, "/dev/zero", "out.d88"},
        Expected{"", kProgram + ": /dev/zero is larger than the 268435456 bytes d88convert converts\n", 1, {}, {}});
  }
#endif
}

// A D88 beyond the spool bound is refused before anything is read or
// written: the output is written from one buffer.
TEST(Reading, AD88BeyondTheSpoolBoundIsRefused) {
  constexpr std::uint32_t kBeyond = (std::uint32_t{256} << 20) + 1;
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("big.d88"), DiskBuilder().sizeField(kBeyond).build());
  std::error_code error;
  fs::resize_file(dir.file("big.d88"), kBeyond, error);
  if (error) GTEST_SKIP() << "cannot make a 256 MiB sparse file here: " << error.message();
  const fixture::RunResult result = fixture::runProgram(kProgram, {kProgram, "big.d88", "out.d88"}, dir.path());
  fs::remove(dir.file("big.d88"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kProgram + ": big.d88 is larger than the 268435456 bytes d88convert converts\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

#if !defined(_WIN32)
// Through a pipe the same bytes are refused the same way, not written as
// the part that was kept.
TEST(Reading, APipeBeyondTheSpoolBoundIsRefused) {
  constexpr std::uint32_t kBeyond = (std::uint32_t{256} << 20) + 1;
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("big.d88"), DiskBuilder().sizeField(kBeyond).build());
  std::error_code error;
  fs::resize_file(dir.file("big.d88"), kBeyond, error);
  if (error) GTEST_SKIP() << "cannot make a 256 MiB sparse file here: " << error.message();
  const fixture::RunResult result =
      fixture::runShellCommand("cat big.d88 | " + fixture::shellWordFor(kProgram) + " - out.d88", dir.path());
  fs::remove(dir.file("big.d88"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kProgram + ": - is larger than the 268435456 bytes d88convert converts\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}
#endif

// A D88 input is copied as it is, whatever it holds: several disks, marks;
// a disk cut short as it is, with a warning; bytes after the last disk that
// hold none are left out, with a warning; into the current directory or
// another one.
TEST(Writing, AD88IsWrittenAsItsOwnBytes) {
  DiskBuilder marked = fixture::toolDisk(40);
  marked.sector(34, 4).status = 0xB0;
  marked.sector(23, 2).deleted = 0x10;
  const Bytes tool = fixture::toolDisk(40).build();
  const std::string warning = kProgram + ": warning: ten.img: ";
  // The shortest table writers keep: its first track starts where entry 160
  // would, and entries 160 to 163 read as that track's first header.
  const Bytes shortTable = fixture::toolDisk(40).trackTableEntries(160).build();
  // An empty track may start where the disk ends.
  DiskBuilder emptyAtTheEnd = fixture::toolDisk(40);
  emptyAtTheEnd.trackEntry(41, static_cast<std::uint32_t>(tool.size()));
  const Bytes endTrack = emptyAtTheEnd.build();
  // Any media byte is read, so any is written: the reader cuts such a disk.
  const Bytes otherMedia = fixture::toolDisk(40).mediaType(0x31).build();
  // As many disks as the reader counts: what follows them is not looked at.
  const Bytes mostDisks = fixture::concat(std::vector<Bytes>(64, DiskBuilder().build()));
  struct Case {
    const char* what;
    Bytes image;
    Bytes written;
    std::string err;
  } cases[] = {
      {"the tool disk", tool, tool, ""},
      {"with marks", marked.build(), marked.build(), ""},
      {"two disks", fixture::concat({fixture::toolDisk(4, false).build(), tool}),
       fixture::concat({fixture::toolDisk(4, false).build(), tool}), ""},
      {"cut short", Bytes(tool.begin(), tool.end() - 1000), Bytes(tool.begin(), tool.end() - 1000),
       warning + "the file ends 1000 bytes before the end of its last disk; written as it is\n"},
      {"followed by a few bytes", fixture::concat({tool, Bytes(100, 0x1A)}), tool,
       warning + "the 100 bytes after the last disk hold no disk and are left out\n"},
      {"followed by zeros", fixture::concat({tool, Bytes(4096, 0)}), tool,
       warning + "the 4096 bytes after the last disk hold no disk and are left out\n"},
      {"a table of 160 entries, followed by a few bytes", fixture::concat({shortTable, Bytes(100, 0x1A)}), shortTable,
       warning + "the 100 bytes after the last disk hold no disk and are left out\n"},
      {"an empty track at the end, followed by a few bytes", fixture::concat({endTrack, Bytes(100, 0x1A)}), endTrack,
       warning + "the 100 bytes after the last disk hold no disk and are left out\n"},
      {"a media byte no D88 writer uses, cut short", Bytes(otherMedia.begin(), otherMedia.end() - 1000),
       Bytes(otherMedia.begin(), otherMedia.end() - 1000),
       warning + "the file ends 1000 bytes before the end of its last disk; written as it is\n"},
      {"64 disks, followed by a few bytes", fixture::concat({mostDisks, Bytes(100, 0x1A)}), mostDisks,
       warning + "the 100 bytes after the 64th disk are not looked at and are left out\n"},
  };
  for (const auto& c : cases) {
    for (const std::string output : {"ten.d88", "sub/ten.d88"}) {
      fixture::ScratchDir dir;
      fixture::writeFile(dir.file("ten.img"), c.image);
      fs::create_directory(dir.file("sub"));
      runAndCompare(std::string(c.what) + " to " + output, dir, {kProgram, "ten.img", output},
                    Expected{"",
                             c.err,
                             0,
                             output == "ten.d88" ? FileMap{{"ten.img", c.image}, {"ten.d88", c.written}}
                                                 : FileMap{{"ten.img", c.image}},
                             {{"sub", fs::file_type::directory}}});
      if (output != "ten.d88") {
        EXPECT_EQ(fixture::readFile(dir.file("sub/ten.d88")), c.written) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("sub")), fs::directory_iterator()), 1) << c.what;
      }
    }
  }
}

// The same setups at the output name as the cutter's blocks meet.
TEST(Writing, TheOutputNameIsReplacedByTheCuttersRules) {
  fixture::ScratchDir outside;
  fixture::writeFile(outside.file("victim"), fixture::toBytes("precious\n"));
  const Bytes image = fixture::toolDisk(40).build();
  const std::string name = "OUT.d88";
  const std::string noLinks = fixture::symbolicLinksCannotBeMade();
  const std::string noRoot = fixture::rootCannotBeUsed();
  std::size_t leftOut = 0;
  for (const fixture::OutputNameSetup& setup : fixture::outputNameSetups()) {
    if ((setup.needsSymbolicLinks && !noLinks.empty()) || (setup.needsRoot && !noRoot.empty())) {
      ++leftOut;
      continue;
    }
    const std::string imageName = setup.imageIsTheName ? name : "ten.img";
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file(imageName), image);
    setup.prepare(dir, name, imageName, outside);
    Expected expected{"", "", 0, dir.files(), fixture::otherEntries(dir)};
    switch (setup.outcome) {
      case fixture::OutputOutcome::kReplaced:
        expected.files[name] = image;
        expected.others.erase(name);
        break;
      case fixture::OutputOutcome::kCannotCreate:
        expected.err = kProgram + ": cannot create OUT.d88\n";
        expected.status = 2;
        break;
      case fixture::OutputOutcome::kIsTheImage:
        expected.err = kProgram + ": OUT.d88 is the image itself; it is left alone\n";
        expected.status = 2;
        break;
      case fixture::OutputOutcome::kIsADevice:
        expected.err = kProgram + ": cannot create OUT.d88: it is a device, not a file\n";
        expected.status = 2;
        break;
    }
    runAndCompare(setup.what, dir, {kProgram, imageName, name}, expected);
    if (setup.permissionsAfter >= 0) {
      EXPECT_EQ(fixture::permissionsOf(dir.file(name)), setup.permissionsAfter) << setup.what;
    }
  }
  if (leftOut > 0) {
    std::printf("rows left out: %zu (symbolic links: %s; root: %s)\n", leftOut,
                noLinks.empty() ? "yes" : noLinks.c_str(), noRoot.empty() ? "yes" : noRoot.c_str());
  }
  EXPECT_EQ(outside.files(), (FileMap{{"victim", fixture::toBytes("precious\n")}}));
}

// A name as long as a file system allows (255 bytes on most) is written,
// although its temporary name, suffixed, would be longer. Names that
// hold control bytes are shown with them escaped.
TEST(Writing, LongNamesAndControlBytes) {
#if defined(_WIN32)
  // The narrow-character file calls take no path longer than MAX_PATH (260),
  // and the scratch directory's path with this name is longer; nor can a
  // Windows name hold control bytes.
  GTEST_SKIP() << "Windows holds neither a path longer than MAX_PATH nor a name with control bytes";
#endif
  const Bytes image = fixture::toolDisk(4).build();
  const std::string longName = std::string(250, 'n') + ".d88";
  {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("ten.img"), image);
    runAndCompare("a 254-byte name", dir, {kProgram, "ten.img", longName},
                  Expected{"", "", 0, FileMap{{"ten.img", image}, {longName, image}}, {}});
  }
  {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("ten.img"), image);
    fs::create_directory(dir.file("o\tut\x1b"));
    runAndCompare("a directory with control bytes", dir, {kProgram, "ten.img", "o\tut\x1b"},
                  Expected{"",
                           kProgram + ": cannot create o\\x09ut\\x1b\n",
                           2,
                           FileMap{{"ten.img", image}},
                           {{"o\tut\x1b", fs::file_type::directory}}});
  }
}

#if !defined(_WIN32)
// "-" as the output is standard output, also after "--"; a reader that has
// gone, a full device or a closed stream is a failure to write it. --help
// and --version that cannot be written say so.
TEST(Writing, StandardOutputIsDash) {
  const Bytes image = fixture::toolDisk(40).build();
  const std::string program = fixture::shellWordFor(kProgram);
  const std::string all(image.begin(), image.end());
  const std::string cannotWrite = kProgram + ": cannot write standard output\n";
  struct Case {
    const char* what;
    std::string command;
    std::string out, err;
    int status;
  } cases[] = {
      {"to standard output", program + " ten.img -", all, "", 0},
      {"after --", program + " -- ten.img -", all, "", 0},
      {"from and to standard output", "cat ten.img | " + program + " - -", all, "", 0},
      {"a full device", program + " ten.img - >/dev/full", "", cannotWrite, 2},
      {"closed", program + " ten.img - >&-", "", cannotWrite, 2},
      // The reader has gone before the first write.
      {"a pipe without a reader", "mkfifo p && { true <p & r=$!; exec 3>p; wait $r; " + program + " ten.img - >&3; }",
       "", cannotWrite, 2},
      {"--help to a full device", program + " --help >/dev/full", "", cannotWrite, 1},
      {"--version closed", program + " --version >&-", "", cannotWrite, 1},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("ten.img"), image);
    const fixture::RunResult result = fixture::runShellCommand(c.command, dir.path());
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_TRUE(result.out == c.out) << c.what << ": " << result.out.size() << " bytes on standard output";
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(dir.files(), (FileMap{{"ten.img", image}})) << c.what;
  }
  // A link to where standard output goes (as /dev/stdout is when it is
  // redirected to a file) is left as it is: replacing it would take the
  // name from everyone else.
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("ten.img"), image);
  fs::create_symlink("log.txt", dir.file("OUT.d88"));
  const fixture::RunResult result = fixture::runShellCommand(program + " ten.img OUT.d88 >log.txt", dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, kProgram + ": cannot create OUT.d88: it is a device, not a file\n");
  EXPECT_EQ(fs::symlink_status(dir.file("OUT.d88")).type(), fs::file_type::symlink);
  EXPECT_EQ(fixture::readFile(dir.file("log.txt")), Bytes{});
}

// "-" is standard input, read whole as a pipe is; a file called "-" is "./-".
TEST(Reading, StandardInputIsDash) {
  if (!fs::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh to make a pipe with";
  const Bytes image = fixture::toolDisk(40).build();
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("ten.img"), image);
  const fixture::RunResult piped =
      fixture::runShellCommand("cat ten.img | " + fixture::shellWordFor(kProgram) + " - out.d88", dir.path());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(dir.files(), (FileMap{{"ten.img", image}, {"out.d88", image}}));
}
#endif

}  // namespace
