// Archives through the three programs: an archive of one image is that
// image, one of several is a file of several disks in archive order, a
// KryoFlux set zipped in its folder is a stream set, a damaged archive
// cannot be read, and a build without libarchive says it reads none. Each
// by path and as "-", against what the programs make of the image itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive_members.h"
#include "archive_writer.h"
#include "d88_builder.h"
#include "kryoflux_writer.h"
#include "program_run.h"

namespace {

using fixture::ArchiveFiles;
using fixture::Bytes;

const std::string kCut = VORINDAL_CUT_PATH;
const std::string kInfo = VORINDAL_D88INFO_PATH;
const std::string kConvert = VORINDAL_D88CONVERT_PATH;
// ファイルをオープンできません.
const std::string kCannotOpen =
    fixture::hexBytes("83 74 83 40 83 43 83 8B 82 F0 83 49 81 5B 83 76 83 93 82 C5 82 AB 82 DC 82 B9 82 F1") + ".\n";

struct Left {
  fixture::RunResult run;
  std::map<std::string, Bytes> files;
};

// `program` run on `input` (a file written under `name`, or with `directory`
// a stream set's files in a folder of that name) in an empty directory,
// named by its path or, with `asStandardInput`, as "-" redirected from it.
// The input's path is `name` in the run's directory's parent.
Left run(const std::string& program, const std::vector<std::string>& before, const std::string& name,
         const std::vector<std::string>& after, bool asStandardInput) {
  fixture::ScratchDir out;
  Left left;
  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), before.begin(), before.end());
  if (asStandardInput) {
    std::string command = fixture::shellWordFor(program);
    for (const std::string& word : before) command += " " + word;
    command += " -";
    for (const std::string& word : after) command += " " + word;
    left.run = fixture::runShellCommand(command + " < '" + name + "'", out.path());
  } else {
    arguments.push_back(name);
    arguments.insert(arguments.end(), after.begin(), after.end());
    left.run = fixture::runProgram(program, arguments, out.path());
  }
  left.files = out.files();
  return left;
}

// A path as d88info and d88convert name it: a backslash (Windows' path
// separator) doubled, so that it cannot be taken for an escape.
std::string asTheReportNamesIt(const std::string& path) {
  std::string shown;
  for (char c : path) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return shown;
}

void expectSame(const Left& got, const Left& expected, const std::string& what) {
  EXPECT_EQ(got.run.status, expected.run.status) << what;
  EXPECT_EQ(got.run.out, expected.run.out) << what;
  EXPECT_EQ(got.run.err, expected.run.err) << what;
  EXPECT_TRUE(got.files == expected.files) << what << ": the files left differ";
}

// The routes an input takes: its path, and "-" (POSIX shells only).
std::vector<bool> routes() {
#if defined(_WIN32)
  return {false};
#else
  return {false, true};
#endif
}

std::string sampleName() { return "ten.d88"; }

struct OneImage {
  const char* what;
  const char* file;  // the archive's name
  const char* kind;  // as the programs name it
  bool library;      // written by libarchive
  fixture::LibraryArchive format;
  std::function<Bytes(const ArchiveFiles&)> write;
};

// The archive of each row holding the sample D88 alone.
Bytes archiveOf(const OneImage& row, const ArchiveFiles& files) {
  return row.library ? fixture::libraryArchive(row.format, files) : row.write(files);
}

const std::vector<OneImage>& oneImageRows() {
  static const std::vector<OneImage> rows = {
      {"a stored zip", "in.zip", "zip", false, {}, fixture::storedZip},
      {"a gzip keeping its name",
       "in.gz",
       "gzip",
       false,
       {},
       [](const ArchiveFiles& f) { return fixture::storedGzip(f.front().second, f.front().first); }},
      {"an LZH archive, stored", "in.lzh", "LZH", false, {}, fixture::storedLzh},
      {"a deflated zip", "in.zip", "zip", true, fixture::LibraryArchive::kDeflatedZip, {}},
      {"a 7z archive", "in.7z", "7z", true, fixture::LibraryArchive::kSevenZip, {}},
      {"a gzip'd tar", "in.tgz", "gzip", true, fixture::LibraryArchive::kTarGz, {}},
  };
  return rows;
}

TEST(Archives, AnArchiveOfOneImageIsThatImage) {
  const Bytes sample = fixture::toolDisk().build();
  fixture::ScratchDir in;
  fixture::writeFile(in.file(sampleName()), sample);
  for (const OneImage& row : oneImageRows()) {
    if (row.library && !fixture::libraryArchivesCanBeWritten()) continue;
    const std::string path = in.file(row.file);
    fixture::writeFile(path, archiveOf(row, {{sampleName(), sample}}));
    for (bool standardInput : routes()) {
      const std::string what = std::string(row.what) + (standardInput ? ", as -" : ", by path");
      const std::string shown = standardInput ? "-" : path;
      const Left cut = run(kCut, {}, path, {}, standardInput);
      const Left info = run(kInfo, {"--brief"}, path, {}, standardInput);
      const Left converted = run(kConvert, {}, path, {"out.d88"}, standardInput);
      if (!archivesCanBeRead()) {
        // Never silence, never "not the disk": the build says what it lacks.
        const std::string reason =
            std::string("this build of the program reads no ") + row.kind + " archive; unpack the image first";
        expectSame(cut, Left{{"", kCannotOpen + shown + ": " + reason + "\n", 1}, {}}, what);
        // --brief says so on its line.
        expectSame(info, Left{{asTheReportNamesIt(shown) + ": cannot read: " + reason + "\n", "", 1}, {}}, what);
        expectSame(converted,
                   Left{{"", kConvert + ": cannot read " + asTheReportNamesIt(shown) + ": " + reason + "\n", 1}, {}},
                   what);
        continue;
      }
      expectSame(cut, run(kCut, {}, in.file(sampleName()), {}, standardInput), what + ": the cut");
      // A gzip'd tar's member and a gzip's kept name are named alike.
      EXPECT_EQ(info.run.out, shown + ": D88, 1 disk, disk 0 (" + shown + ":" + sampleName() +
                                  ") carries the signature, vorindal-cut would exit with status 0\n")
          << what;
      EXPECT_EQ(info.run.status, 0) << what;
      expectSame(converted, Left{{"", "", 0}, {{"out.d88", sample}}}, what + ": d88convert");
    }
  }
}

TEST(Archives, AGzipThatKeepsNoNameIsNamedByItsPath) {
  if (!archivesCanBeRead()) GTEST_SKIP() << "this build reads no archives";
  fixture::ScratchDir in;
  fixture::writeFile(in.file("ten.d88.gz"), fixture::storedGzip(fixture::toolDisk().build(), ""));
  const Left info = run(kInfo, {"--brief"}, in.file("ten.d88.gz"), {}, false);
  EXPECT_EQ(info.run.out, in.file("ten.d88.gz") +
                              ": D88, 1 disk, disk 0 carries the signature, vorindal-cut would exit with status 0\n");
}

// A readme, a disk without the signature, then the disk: a file of two
// disks, the second cut, each disk named by its member.
TEST(Archives, SeveralImagesAreSearchedInArchiveOrder) {
  if (!archivesCanBeRead()) GTEST_SKIP() << "this build reads no archives";
  const Bytes other = fixture::toolDisk(80, false).build();
  const Bytes sample = fixture::toolDisk().build();
  const ArchiveFiles files = {
      {"readme.txt", fixture::toBytes("Disks of the title.\n")}, {"disks/other.d88", other}, {"disks/ten.d88", sample}};
  fixture::ScratchDir in;
  fixture::writeFile(in.file("both.d88"), fixture::concat({other, sample}));
  std::vector<std::pair<std::string, Bytes>> archives = {{"in.zip", fixture::storedZip(files)}};
  if (fixture::libraryArchivesCanBeWritten())
    archives.push_back({"in.7z", fixture::libraryArchive(fixture::LibraryArchive::kSevenZip, files)});
  for (const auto& archive : archives) {
    const std::string path = in.file(archive.first);
    fixture::writeFile(path, archive.second);
    const std::string kind = archive.first == "in.zip" ? "zip" : "7z";
    for (bool standardInput : routes()) {
      const std::string what = archive.first + (standardInput ? ", as -" : ", by path");
      const std::string shown = standardInput ? "-" : path;
      expectSame(run(kCut, {}, path, {}, standardInput), run(kCut, {}, in.file("both.d88"), {}, standardInput),
                 what + ": the cut");
      // The disks laid end to end are a D88 of two disks, byte for byte.
      expectSame(run(kConvert, {}, path, {"out.d88"}, standardInput),
                 Left{{"", "", 0}, {{"out.d88", fixture::concat({other, sample})}}}, what + ": d88convert");
      const Left brief = run(kInfo, {"--brief"}, path, {}, standardInput);
      EXPECT_EQ(brief.run.out, shown + ": " + kind + " archive, 2 disks: D88; D88, 2 disks, disk 1 (" + shown +
                                   ":disks/ten.d88) carries the signature, vorindal-cut would exit with status 0\n")
          << what;
      const Left text = run(kInfo, {}, path, {}, standardInput);
      EXPECT_EQ(text.run.status, 0) << what;
      char hex[24];
      std::snprintf(hex, sizeof hex, "%zx", other.size());
      const std::vector<std::string> lines = {
          "note: readme.txt: not a disk image; left out\n",
          "disk 0 at offset 0 (0x0) in the D88 layout\n  member: \"" + shown + ":disks/other.d88\"\n",
          "disk 1 at offset " + std::to_string(other.size()) + " (0x" + hex + ") in the D88 layout\n  member: \"" +
              shown + ":disks/ten.d88\"\n",
          "check of disk 1 as vorindal-cut reads it\n"};
      for (const std::string& line : lines) {
        EXPECT_NE(text.run.out.find(line), std::string::npos) << what << ": no " << line << " in\n" << text.run.out;
      }
      const Left json = run(kInfo, {"--json"}, path, {}, standardInput);
      EXPECT_NE(json.run.out.find("\"signature\":false,\"member\":\"disks/other.d88\",\"tracks\":"), std::string::npos)
          << what;
      EXPECT_NE(json.run.out.find("\"signature\":true,\"member\":\"disks/ten.d88\",\"tracks\":"), std::string::npos)
          << what;
    }
  }
}

// A disk of several members that is cut short ends where its bytes do, so
// that the next member's disk is still found after it; a D88 whose name
// begins as a zip does, and whose disks end at its end, is a D88.
TEST(Archives, EachMembersDisksStayTheirOwn) {
  if (!archivesCanBeRead()) GTEST_SKIP() << "this build reads no archives";
  const Bytes sample = fixture::toolDisk().build();
  Bytes cutShort = fixture::toolDisk(80, false).build();
  cutShort.resize(cutShort.size() / 2);
  fixture::ScratchDir in;
  fixture::writeFile(in.file("ten.d88"), sample);
  fixture::writeFile(in.file("in.zip"), fixture::storedZip({{"short.d88", cutShort}, {"ten.d88", sample}}));
  expectSame(run(kCut, {}, in.file("in.zip"), {}, false), run(kCut, {}, in.file("ten.d88"), {}, false),
             "a cut-short member before the disk");
  const Left text = run(kInfo, {}, in.file("in.zip"), {}, false);
  EXPECT_NE(text.run.out.find("note: short.d88: disk 0 is cut short: its size field (" +
                              std::to_string(fixture::toolDisk(80, false).build().size()) + ") is taken as the " +
                              std::to_string(cutShort.size()) + " bytes it has\n"),
            std::string::npos)
      << text.run.out;

  const Bytes named = fixture::toolDisk().name(std::string("PK\x03\x04 TEN", 8)).build();
  fixture::writeFile(in.file("pk.d88"), named);
  const Left cut = run(kCut, {}, in.file("pk.d88"), {}, false);
  EXPECT_EQ(cut.run.status, 0) << cut.run.err;
  EXPECT_EQ(cut.files.size(), 10u);
}

// The set as `zip -r set.zip set/` makes it: the track files in their
// folder, cut as the folder itself is.
TEST(Archives, AKryoFluxSetZippedInAFolderIsAStreamSet) {
  if (!archivesCanBeRead()) GTEST_SKIP() << "this build reads no archives";
  const std::map<std::string, Bytes> set = fixture::streamSetImage(fixture::toolDisk(), {});
  fixture::ScratchDir in;
  fixture::ScratchDir folder;
  fixture::writeStreamSet(folder.path(), set);
  ArchiveFiles inFolder, atTop;
  for (const auto& file : set) {
    inFolder.push_back({"set/" + file.first, file.second});
    atTop.push_back({file.first, file.second});
  }
  const Left direct = run(kCut, {}, folder.path(), {}, false);
  ASSERT_EQ(direct.files.size(), 10u) << direct.run.err;
  const std::vector<std::pair<std::string, ArchiveFiles>> archives = {{"in-folder.zip", inFolder},
                                                                      {"at-top.zip", atTop}};
  for (const auto& archive : archives) {
    const std::string path = in.file(archive.first);
    fixture::writeFile(path, fixture::storedZip(archive.second));
    for (bool standardInput : routes()) {
      const std::string what = archive.first + (standardInput ? ", as -" : ", by path");
      expectSame(run(kCut, {}, path, {}, standardInput), direct, what);
      const std::string shown = standardInput ? "-" : path;
      const std::string member = archive.first == "in-folder.zip" ? " (" + shown + ":set/)" : "";
      const Left info = run(kInfo, {"--brief"}, path, {}, standardInput);
      const std::string start = shown + ": KryoFlux stream set, ";
      EXPECT_EQ(info.run.out.compare(0, start.size(), start), 0) << info.run.out;
      EXPECT_NE(info.run.out.find("disk 0" + member + " carries the signature"), std::string::npos)
          << what << ": " << info.run.out;
    }
  }
}

// Each damaged in its own way; the library's words say how, after the
// programs' own.
TEST(Archives, ADamagedArchiveCannotBeRead) {
  const Bytes sample = fixture::toolDisk().build();
  Bytes badCrc = fixture::storedZip({{"ten.d88", sample}});
  badCrc[30 + 7 + 1000] ^= 0x01;  // a byte of the member's data
  const Bytes gzip = fixture::storedGzip(sample, "ten.d88");
  Bytes gzipBadCrc = gzip;
  gzipBadCrc[gzip.size() - 8] ^= 0x01;
  Bytes lzhBadCrc = fixture::storedLzh({{"ten.d88", sample}});
  lzhBadCrc[24 + 7 + 1000] ^= 0x01;
  struct Case {
    const char* what;
    const char* kind;
    Bytes bytes;
  };
  // Noise behind an archive's start: a gzip header (deflate, no flags, no
  // time, Unix), a zip's local header for "big.txt", deflated.
  Bytes noise(4000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  const Bytes gzipOfNoise =
      fixture::concat({fixture::toBytes(fixture::hexBytes("1f 8b 08 00 00 00 00 00 00 03")), noise});
  const Bytes zipOfNoise = fixture::concat(
      {fixture::toBytes(fixture::hexBytes(
           "50 4b 03 04 14 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07 00 00 00")),
       fixture::toBytes("big.txt"), noise});
  std::vector<Case> cases = {
      {"noise after a gzip header", "gzip", gzipOfNoise},
      {"noise after a zip's local header", "zip", zipOfNoise},
      {"a zip member whose CRC-32 fails", "zip", badCrc},
      {"a zip cut short in its member", "zip", Bytes(badCrc.begin(), badCrc.begin() + 5000)},
      {"a gzip cut short", "gzip", Bytes(gzip.begin(), gzip.begin() + 100000)},
      {"a gzip whose CRC-32 fails", "gzip", gzipBadCrc},
      {"an LZH member whose CRC-16 fails", "LZH", lzhBadCrc},
  };
  if (fixture::libraryArchivesCanBeWritten()) {
    const Bytes sevenZip = fixture::libraryArchive(fixture::LibraryArchive::kSevenZip, {{"ten.d88", sample}});
    cases.push_back({"a 7z cut short", "7z", Bytes(sevenZip.begin(), sevenZip.begin() + sevenZip.size() / 2)});
  }
  fixture::ScratchDir in;
  for (const Case& c : cases) {
    const std::string path = in.file("in.bin");
    fixture::writeFile(path, c.bytes);
    for (bool standardInput : routes()) {
      const std::string what = std::string(c.what) + (standardInput ? ", as -" : ", by path");
      const std::string shown = standardInput ? "-" : path;
      const std::string reason = archivesCanBeRead() ? std::string("damaged ") + c.kind + " archive: "
                                                     : std::string("this build of the program reads no ") + c.kind +
                                                           " archive; unpack the image first\n";
      const struct {
        std::string program;
        std::vector<std::string> before, after;
        std::string said;
      } programs[] = {
          {kCut, {}, {}, kCannotOpen + shown + ": " + reason},
          {kInfo, {}, {}, kInfo + ": cannot read " + asTheReportNamesIt(shown) + ": " + reason},
          {kConvert, {}, {"out.d88"}, kConvert + ": cannot read " + asTheReportNamesIt(shown) + ": " + reason},
      };
      for (const auto& p : programs) {
        const Left left = run(p.program, p.before, path, p.after, standardInput);
        EXPECT_EQ(left.run.status, 1) << what << ": " << p.program;
        EXPECT_EQ(left.run.out, "") << what << ": " << p.program;
        EXPECT_TRUE(left.files.empty()) << what << ": " << p.program;
        if (!archivesCanBeRead()) {
          EXPECT_EQ(left.run.err, p.said) << what;
          continue;
        }
        // The library's own words follow, on the one line.
        ASSERT_GT(left.run.err.size(), p.said.size()) << what << ": " << p.program << ": " << left.run.err;
        EXPECT_EQ(left.run.err.compare(0, p.said.size(), p.said), 0) << what << ": " << left.run.err;
        EXPECT_EQ(left.run.err.find('\n', p.said.size()), left.run.err.size() - 1) << what << ": " << left.run.err;
      }
    }
  }
}

}  // namespace
