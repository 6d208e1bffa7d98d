// The page's run on fixture images: what it says happened, and each block's
// outcome and the sector behind it, held against what the cutter does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cutter.h"
#include "d88_builder.h"
#include "d88_report.h"
#include "hfe_writer.h"
#include "image_writers.h"
#include "json_value.h"
#include "kryoflux_writer.h"
#include "page_run.h"
#include "report_facts.h"
#include "report_forms.h"
#include "sample_disks.h"
#include "scp_writer.h"
#include "scratch_directory.h"
#include "shift_jis_text.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::JsonValue;

// Runs the page's cut on `image` (written as `name`) in a fresh directory
// and returns its result, parsed; `files` gets what the cut left there.
JsonValue cutInScratch(const Bytes& image, const std::string& name, std::vector<std::string>& files) {
  // The cut writes into the current directory, so the process moves into a fresh one and what is
  // found there afterwards came from this run alone. The old directory is restored before the
  // scratch one is listed and deleted.
  const std::string directory = fixture::makeScratchDirectory("page-run-");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  fixture::writeFile(name, image);
  PageRun run;
  const bool opened = run.open({name});
  const std::string result = run.cut();
  // Closed before the directory is removed, so the run is done with the image by the time its file
  // is deleted.
  run.close();
  std::filesystem::current_path(before);
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    // The input itself sits in the same directory and is left out, so the count covers only what
    // the cut wrote.
    if (entry.path().filename() != name) files.push_back(entry.path().filename().string());
  }
  std::filesystem::remove_all(directory);
  const JsonValue parsed = JsonValue::parse(result);
  // What open() returned and the kind cut() tells must agree. This equivalence holds for one image
  // only: reads refused as different disks also fail to open, yet their kind is "reads-disagree".
  EXPECT_EQ(opened, parsed.at("kind").asString() != "cannot-read") << result;
  return parsed;
}

// Returns a new builder by value, so each row can spoil its own copy without touching the others.
DiskBuilder sample() { return fixture::toolDisk(); }

// What one block's entry in the check must say. A block may have a read error and still be
// delivered in full: then stoppedAt is empty and readErrorAt names the sector.
struct BlockWant {
  std::string name, outcome;
  int delivered;
  std::string stoppedAt;    // "C/H/R state", or "" for none
  std::string readErrorAt;  // "C/H/R", or ""
};

struct Case {
  std::string what;
  // A function rather than the bytes, so an image is built only when its row's turn comes.
  std::function<Bytes()> image;
  int status;
  std::string kind;
  std::string diskName;           // "" for null
  std::vector<BlockWant> blocks;  // those not whole; every other block must be
  int files;
};

// Turns a sector object of the JSON into the short form used in the table, such as "17/0/3
// missing" with the state or "17/0/4" without. A null sector gives "", which is how a row says
// that none is expected.
std::string sectorWords(const JsonValue& sector, bool withState) {
  if (sector.isNull()) return "";
  std::string words = std::to_string(sector.at("c").asInt()) + "/" + std::to_string(sector.at("h").asInt()) + "/" +
                      std::to_string(sector.at("r").asInt());
  return withState ? words + " " + sector.at("state").asString() : words;
}

TEST(PageRun, SaysWhatHappenedAndWhyEachBlockIsNotWhole) {
  // The builder counts tracks over both sides, while the results name cylinder and head: track 34
  // is 17/0 (17 * 2 + 0) and track 24 is 12/0. A damaged row lists only its spoilt block.
  const std::vector<Case> cases = {
      {"the whole disk", [] { return sample().build(); }, 0, "whole", "VORINDAL TEN", {}, 10},
      {"OPMDRV's first sector relabelled",
       [] {
         // With its number changed to 9, no sector answers to 17/0/3. That is where the block
         // starts, so nothing of it is delivered and one file fewer is left: 9, not 10.
         DiskBuilder disk = sample();
         disk.sector(34, 3).r = 9;
         return disk.build();
       },
       2,
       "damaged",
       "VORINDAL TEN",
       {{"OPMDRV", "not_cut", 0, "17/0/3 missing", ""}},
       9},
      {"a read error recorded in OPMDRV's second sector",
       [] {
         DiskBuilder disk = sample();
         // Only the recorded status changes, not the data. The block is therefore still delivered
         // to its full 4096 bytes and its file written, but the outcome is "read_error" and the
         // run's status 2.
         disk.sector(34, 4).status = 0xB0;
         return disk.build();
       },
       2,
       "damaged",
       "VORINDAL TEN",
       {{"OPMDRV", "read_error", 4096, "", "17/0/4"}},
       10},
      {"MUS03's second sector short",
       [] {
         DiskBuilder disk = sample();
         // The block ends inside this sector: 1024 bytes from the first sector and the 500 left
         // here make the 1524 delivered. Its file is still written, so the count stays at 10.
         disk.sector(24, 4).data.resize(500);
         return disk.build();
       },
       2,
       "damaged",
       "VORINDAL TEN",
       {{"MUS03", "partial", 1524, "12/0/4 short", ""}},
       10},
      {"another disk's D88", [] { return DiskBuilder(sample()).name("OTHER").build(); }, 0, "whole", "OTHER", {}, 10},
      {"a D88 of a disk without the signature",
       [] { return fixture::toolDisk(80, false).name("SOME DISK").build(); },
       0,
       "other-disk",
       "SOME DISK",
       {},
       0},
      {"the disk in another format", [] { return fixture::writeImd(sample()); }, 0, "whole", "", {}, 10},
      {"a text file", [] { return Bytes(4000, 'x'); }, 0, "not-an-image", "", {}, 0},
      {"an empty file", [] { return Bytes(); }, 0, "not-an-image", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> files;
    // Every image gets the same neutral name, whatever its format, so the file name gives no hint
    // of the kind expected.
    const JsonValue result = cutInScratch(c.image(), "image.bin", files);
    EXPECT_EQ(result.at("status").asInt(), c.status);
    EXPECT_EQ(result.at("kind").asString(), c.kind);
    if (c.kind == "whole" || c.kind == "damaged" || c.kind == "other-disk") {
      // An empty diskName leaves the name unchecked when the input is a disk image, as in the row
      // for the other format. Null is demanded only for the kinds that have no disk at all.
      if (!c.diskName.empty()) { EXPECT_EQ(result.at("disk_name").asString(), c.diskName); }
    } else {
      EXPECT_TRUE(result.at("disk_name").isNull());
    }
    EXPECT_EQ(static_cast<int>(files.size()), c.files);
    const JsonValue& check = result.at("check");
    // Without the signature there are no blocks to check, so "check" must be null, and the loop
    // moves on before looking inside it.
    if (c.kind != "whole" && c.kind != "damaged") {
      EXPECT_TRUE(check.isNull());
      continue;
    }
    // A damaged disk still lists all ten blocks; one that could not be cut is reported, not
    // dropped.
    ASSERT_EQ(check.at("blocks").items().size(), 10u);
    for (const JsonValue& block : check.at("blocks").items()) {
      const std::string name = block.at("name").asString();
      // Starts from a whole block, delivered to its own stated length with no sector to blame, and
      // is replaced if the row lists the block by name. Damage to one block that spills over into
      // another's outcome therefore fails here.
      BlockWant want{name, "whole", static_cast<int>(block.at("length").asInt()), "", ""};
      for (const BlockWant& listed : c.blocks) {
        if (listed.name == name) want = listed;
      }
      EXPECT_EQ(block.at("outcome").asString(), want.outcome) << name;
      EXPECT_EQ(block.at("delivered").asInt(), want.delivered) << name;
      EXPECT_EQ(sectorWords(block.at("stopped_at"), true), want.stoppedAt) << name;
      EXPECT_EQ(sectorWords(block.at("read_error_at"), false), want.readErrorAt) << name;
    }
    // The status the check predicts has to match the one the cutter really gave, which ties the
    // two programs' rules together.
    EXPECT_EQ(check.at("predicted_status").asInt(), c.status);
  }
}

// The report is d88info's, byte for byte, and its check begins where the
// run says.
TEST(PageRun, ReportIsD88infosAndMarksWhereItsCheckBegins) {
  const std::string directory = fixture::makeScratchDirectory("page-run-");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  DiskBuilder disk = sample();
  disk.sector(34, 3).r = 9;
  fixture::writeFile("damaged.d88", disk.build());
  PageRun run;
  ASSERT_TRUE(run.open({"damaged.d88"}));
  std::FILE* out = std::fopen("report", "wb");
  ASSERT_NE(out, nullptr);
  // A value report() would not set itself, so that leaving checkStart untouched fails the test for
  // an offset above 0.
  long checkStart = -1;
  // The report succeeds with 0 although the disk is damaged; the cut of the same damage gives 2.
  // Its status tells whether the input could be read, not whether the blocks are whole.
  EXPECT_EQ(run.report(out, checkStart), 0);
  // Closing flushes the buffered output; the file is read back only after that.
  std::fclose(out);
  run.close();
  const Bytes report = fixture::readFile("report");
  // d88info's own report of the same file, opened afresh (binary streams
  // on every platform: no line ends changed).
  D88Image image;
  ImageRecognition recognition;
  ASSERT_TRUE(openImage(image, "damaged.d88", &recognition));
  std::FILE* nativeOut = std::fopen("native", "wb");
  ASSERT_NE(nativeOut, nullptr);
  writeReport(image, recognition, "damaged.d88", ReportForm::kText, nativeOut);
  std::fclose(nativeOut);
  image.open(nullptr);
  const Bytes nativeBytes = fixture::readFile("native");
  const std::string native(nativeBytes.begin(), nativeBytes.end());
  // Cleaned up before the comparisons, because a failing ASSERT below leaves the test at once and
  // would keep the process in the scratch directory.
  std::filesystem::current_path(before);
  std::filesystem::remove_all(directory);
  EXPECT_EQ(std::string(report.begin(), report.end()), native);
  ASSERT_GT(checkStart, 0);
  // The offset must lie inside the text before it is used: compare() and substr() throw when given
  // a position beyond the end.
  ASSERT_LT(static_cast<std::size_t>(checkStart), native.size());
  // 14 is the length of "check of disk ", so only the heading at the offset is compared, not the
  // disk's name after it.
  EXPECT_EQ(native.compare(static_cast<std::size_t>(checkStart), 14, "check of disk "), 0)
      << native.substr(static_cast<std::size_t>(checkStart), 40);
}

// The page's report in either language from the one opening: Japanese as
// d88info writes it under a Japanese locale (UTF-8), and in both a disk
// decoded from another format has no name, only where it was read from; the
// result names no disk by its converter's words, and gives the check's
// read-error words in Japanese for the page's sentences.
TEST(PageRun, ReportsInThePagesLanguageAndNamesNoDiskByItsConvertersWords) {
  const std::string directory = fixture::makeScratchDirectory("page-run-");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  DiskBuilder disk = fixture::compactToolDisk();
  disk.sector(34, 4).status = 0xB0;
  fixture::writeFile("damaged.hfe", fixture::hfeV1Image(disk));
  fixture::writeFile("other.hfe", fixture::hfeV1Image(fixture::toolDisk(4, false)));
  std::map<std::string, std::string> reports;
  std::map<std::string, long> checkStarts;
  std::string damagedResult;
  std::string otherResult;
  for (const char* name : {"damaged.hfe", "other.hfe"}) {
    PageRun run;
    ASSERT_TRUE(run.open({name}));
    (std::string(name) == "damaged.hfe" ? damagedResult : otherResult) = run.cut();
    for (const Language language : {Language::kJapanese, Language::kEnglish}) {
      const std::string key = std::string(name) + (language == Language::kJapanese ? " ja" : " en");
      std::FILE* out = std::fopen("report", "wb");
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(run.report(out, checkStarts[key], language), 0);
      std::fclose(out);
      const Bytes bytes = fixture::readFile("report");
      reports[key].assign(bytes.begin(), bytes.end());
    }
    run.close();
  }
  // d88info's own Japanese report of the same file.
  D88Image image;
  ImageRecognition recognition;
  ASSERT_TRUE(openImage(image, "damaged.hfe", &recognition));
  std::FILE* nativeOut = std::fopen("native", "wb");
  ASSERT_NE(nativeOut, nullptr);
  useLanguage(Language::kJapanese);
  writeReport(image, recognition, "damaged.hfe", ReportForm::kText, nativeOut);
  useLanguage(Language::kEnglish);
  std::fclose(nativeOut);
  image.open(nullptr);
  const Bytes nativeBytes = fixture::readFile("native");
  std::filesystem::current_path(before);
  std::filesystem::remove_all(directory);

  const std::string& japanese = reports["damaged.hfe ja"];
  EXPECT_EQ(japanese, std::string(nativeBytes.begin(), nativeBytes.end()));
  EXPECT_NE(japanese.find("\n  名前：なし（HFE v1のイメージから読み取ったディスク）\n"), std::string::npos) << japanese;
  const long start = checkStarts["damaged.hfe ja"];
  ASSERT_GT(start, 0);
  const std::string checkWords = "vorindal-cutの読み方";
  EXPECT_EQ(japanese.compare(static_cast<std::size_t>(start), checkWords.size(), checkWords), 0);
  const std::string& english = reports["damaged.hfe en"];
  EXPECT_NE(english.find("\n  name: none (read from HFE v1 image)\n"), std::string::npos) << english;
  EXPECT_EQ(english.compare(static_cast<std::size_t>(checkStarts["damaged.hfe en"]), 14, "check of disk "), 0);
  EXPECT_EQ(english.find("\xE3"), std::string::npos);

  const JsonValue damaged = JsonValue::parse(damagedResult);
  EXPECT_EQ(damaged.at("kind").asString(), "damaged");
  EXPECT_EQ(damaged.at("read_errors_ja").at("data CRC error").asString(), "データCRCエラー");
  const JsonValue other = JsonValue::parse(otherResult);
  EXPECT_EQ(other.at("kind").asString(), "other-disk");
  EXPECT_EQ(other.at("disk_name").asString(), "");
  EXPECT_EQ(reports["other.hfe ja"].find("HFE v1 image"), std::string::npos);
}

// An input as the page puts it down: files by their paths (a folder's
// inside it), in a fresh directory that is made the current one; the
// directory is returned.
std::string putDown(const std::map<std::string, Bytes>& input) {
  const std::string directory = fixture::makeScratchDirectory("page-run-");
  std::filesystem::current_path(directory);
  for (const auto& [path, bytes] : input) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    fixture::writeFile(path, bytes);
  }
  return directory;
}

// Every file in the current directory but the input `name`.
std::map<std::string, Bytes> filesBeside(const std::string& name) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string file = entry.path().filename().string();
    if (file != name) files[file] = fixture::readFile(file);
  }
  return files;
}

// What `write` writes to a file (beside the current directory, which holds
// only what the cut left).
std::string writtenText(const std::function<void(std::FILE*)>& write) {
  std::FILE* out = std::fopen("../report", "wb");
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return "";
  write(out);
  std::fclose(out);
  const Bytes text = fixture::readFile("../report");
  std::filesystem::remove("../report");
  return std::string(text.begin(), text.end());
}

// What a run makes of one input: the files its cut left, what the cut
// said, the part of its result that comes from d88info's check, and the
// text report.
struct RunMade {
  std::map<std::string, Bytes> files;
  std::string said;  // standard output, then standard error
  int status = -1;
  std::string nameAndCheck;  // "disk_name":...,"check":...
  std::string report;
};

// The page's run on the input: its cut, then its report.
RunMade pageRun(const std::map<std::string, Bytes>& input, const std::string& name, int& decodedForCut) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::string directory = putDown(input);
  RunMade made;
  PageRun run;
  run.open({name});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::string result = run.cut();
  made.said = testing::internal::GetCapturedStdout();
  made.said += testing::internal::GetCapturedStderr();
  decodedForCut = run.tracksDecodedWhenAsked();
  made.files = filesBeside(name);
  const JsonValue parsed = JsonValue::parse(result);
  made.status = static_cast<int>(parsed.at("status").asInt());
  const std::size_t from = result.find("\"disk_name\":");
  const std::size_t to = result.find(",\"other_formats\":");
  if (from != std::string::npos && to != std::string::npos) made.nameAndCheck = result.substr(from, to - from);
  made.report = writtenText([&run](std::FILE* out) {
    long checkStart = 0;
    run.report(out, checkStart);
  });
  run.close();
  std::filesystem::current_path(before);
  std::filesystem::remove_all(directory);
  return made;
}

// The disk's name and the check, as d88info finds them.
struct CheckAndNames : ReportSink {
  std::vector<std::string> names;
  CheckFacts checked{};
  void image(const ImageFacts&) override {}
  void disk(const DiskFacts& facts) override { names.push_back(facts.name); }
  void track(const TrackFacts&) override {}
  void diskEnd(const std::vector<std::string>&) override {}
  void check(const CheckFacts& facts) override { checked = facts; }
};

// The same run on one opening that decodes every track, as d88info opens
// an image: the cut on it, then the report's facts and the report from it.
RunMade wholeRun(const std::map<std::string, Bytes>& input, const std::string& name, bool anImage) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::string directory = putDown(input);
  RunMade made;
  MergedReads merged = mergeReads({name.c_str()}, false, {}, TrackDecoding::kEvery, {}, toolDiskChoice);
  EXPECT_EQ(merged.outcome, MergedReads::Outcome::kMerged);
  if (merged.outcome == MergedReads::Outcome::kMerged) {
    startFreshRun();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    made.status = cutOpenImage(*merged.image, merged.identities);
    std::fflush(stdout);
    std::fflush(stderr);
    made.said = testing::internal::GetCapturedStdout();
    made.said += testing::internal::GetCapturedStderr();
    made.files = filesBeside(name);
    const ImageRecognition recognition = reportRecognition(merged, false);
    const MergedReads* reads = merged.relaidOut ? &merged : nullptr;
    CheckAndNames facts;
    gatherReport(*merged.image, name.c_str(), recognition, facts, reads, false);
    const CheckFacts& c = facts.checked;
    const bool named = anImage && c.anyDisk && static_cast<std::size_t>(c.disk) < facts.names.size();
    // The page names no disk by its converter's words, in its result and
    // in its report.
    ImageFacts imageFacts{};
    imageFacts.recognition = &recognition;
    imageFacts.reads = reads;
    std::string shownName;
    if (named) {
      const std::string& given = facts.names[static_cast<std::size_t>(c.disk)];
      shownName = isConvertersName(imageFacts, given) ? std::string() : shiftJisToUtf8(given);
    }
    made.nameAndCheck = "\"disk_name\":" + (named ? jsonText(shownName) : "null") + ",\"check\":" + checkJson(c);
    made.report = writtenText([&](std::FILE* out) {
      const std::unique_ptr<ReportSink> sink = makeReportSink(ReportForm::kText, out, true);
      gatherReport(*merged.image, name.c_str(), recognition, *sink, reads, false);
    });
  }
  merged = MergedReads{};
  std::filesystem::current_path(before);
  std::filesystem::remove_all(directory);
  return made;
}

// The page cuts on the cutter's own opening, which decodes only the tracks
// the cut reads, and opens the input again whole for the report: its files,
// messages, status, check and report are still what one opening decoded
// whole gives, on every kind of input, damaged ones too.
TEST(PageRun, CutsOnTheTracksItReadsAndReportsOnTheWholeDisk) {
  struct Row {
    std::string what;
    std::map<std::string, Bytes> input;
    bool anImage = true;
    bool decodedWhenAsked = false;  // a flux or bitstream image, its tracks listed
  };
  const auto one = [](const Bytes& bytes) { return std::map<std::string, Bytes>{{"image", bytes}}; };
  const fixture::FluxOptions flux = fixture::unsteadyDrive(3);
  DiskBuilder lost = sample();
  lost.sector(34, 3).r = 9;
  fixture::FluxOptions spoiled = flux;
  spoiled.spoils.push_back({17, 0, 4, {0, 1, 2}});  // OPMDRV's second sector bad in every revolution
  fixture::FluxOptions once = flux;
  once.spoils.push_back({12, 1, 2, {0}});  // a MUS05 sector bad in one revolution
  Bytes cutShort = fixture::scpImage(sample(), {}, flux);
  cutShort.resize(cutShort.size() * 2 / 3);
  std::vector<Row> rows = {
      {"a D88 of the disk", one(sample().build())},
      {"a D88 with OPMDRV's first sector relabelled", one(lost.build())},
      {"a D88 of a disk without the signature", one(fixture::toolDisk(80, false).name("SOME DISK").build())},
      {"a text file", one(Bytes(4000, 'x')), false},
      {"the disk as IMD", one(fixture::writeImd(sample()))},
      {"the disk as HFE", one(fixture::hfeV1Image(sample())), true, true},
      {"the disk as SCP", one(fixture::scpImage(sample(), {}, flux)), true, true},
      {"an SCP with a sector bad in every revolution", one(fixture::scpImage(sample(), {}, spoiled)), true, true},
      {"an SCP with a sector bad in one revolution", one(fixture::scpImage(sample(), {}, once)), true, true},
      {"an SCP cut short", one(cutShort)},
      {"an SCP of a disk without the signature", one(fixture::scpImage(fixture::toolDisk(80, false), {}, flux)), true,
       true},
  };
  for (const auto& [name, disk] : fixture::sampleDisks()) {
    rows.push_back({"the " + name + " disk as SCP", one(fixture::scpImage(disk, {}, flux)), true, true});
  }
  std::map<std::string, Bytes> set;
  for (const auto& [file, bytes] : fixture::streamSetImage(sample(), {})) set["image/" + file] = bytes;
  rows.push_back({"a KryoFlux stream set", set});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int decoded = -1;
    const RunMade page = pageRun(row.input, "image", decoded);
    const RunMade whole = wholeRun(row.input, "image", row.anImage);
    EXPECT_EQ(page.status, whole.status);
    EXPECT_EQ(page.said, whole.said);
    EXPECT_EQ(page.nameAndCheck, whole.nameAndCheck);
    EXPECT_EQ(page.report, whole.report);
    EXPECT_TRUE(page.files == whole.files) << page.files.size() << " files, " << whole.files.size() << " when whole";
    // The cut decoded no more than the tracks it reads, and the one the door
    // looks at to place the tracks.
    EXPECT_LE(decoded, static_cast<int>(tracksTheCutReads().size()) + 1);
    if (row.decodedWhenAsked) { EXPECT_GT(decoded, 0); }
  }
}

TEST(PageRun, AnInputThatCannotBeReadIsSaidSo) {
  const std::string directory = fixture::makeScratchDirectory("page-run-");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  PageRun run;
  EXPECT_FALSE(run.open({"no such image"}));
  EXPECT_FALSE(run.isDiskImage());
  // Capturing starts after open() has failed, so the message checked below has to come from cut(),
  // which is still called on a run that is not open.
  testing::internal::CaptureStderr();
  const JsonValue result = JsonValue::parse(run.cut());
  const std::string said = testing::internal::GetCapturedStderr();
  std::filesystem::current_path(before);
  std::filesystem::remove_all(directory);
  EXPECT_EQ(result.at("status").asInt(), 1);
  EXPECT_EQ(result.at("kind").asString(), "cannot-read");
  EXPECT_TRUE(result.at("check").isNull());
  // The cutter's own cannot-open message (standard error is not binary
  // here on Windows: the line end is left aside).
  const std::string message =
      "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
      ".";
  // Cutting at the first \r or \n lets either form of line end pass; the next check then asks only
  // that the output finish with \n.
  EXPECT_EQ(said.substr(0, said.find_first_of("\r\n")), message);
  EXPECT_EQ(said.back(), '\n');
}

// A folder is read only as a KryoFlux stream set: one holding none of its
// track files at its top is said to be so, not "cannot be read", whatever
// else it holds; a stream set is cut as any image.
TEST(PageRun, AFolderWithoutStreamFilesIsSaidSo) {
  struct Row {
    std::string what;
    std::map<std::string, Bytes> files;  // by path inside the folder
    int status;
    std::string kind;
  };
  std::map<std::string, Bytes> nested;
  for (const auto& [name, bytes] : fixture::streamSetImage(sample(), {})) nested["set/" + name] = bytes;
  const std::vector<Row> rows = {
      {"a stream set", fixture::streamSetImage(sample(), {}), 0, "whole"},
      {"a disk image in a folder", {{"sample.d88", sample().build()}}, 1, "no-stream-files"},
      {"a stream set one folder down", nested, 1, "no-stream-files"},
      {"a stream file misnamed", {{"track00.0.raw.bak", Bytes(100, 0)}}, 1, "no-stream-files"},
      {"nothing", {}, 1, "no-stream-files"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string directory = fixture::makeScratchDirectory("page-run-");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    std::filesystem::create_directory("chosen");
    for (const auto& [path, bytes] : row.files) {
      std::filesystem::create_directories(std::filesystem::path("chosen/" + path).parent_path());
      fixture::writeFile("chosen/" + path, bytes);
    }
    PageRun run;
    const bool opened = run.open({"chosen"});
    testing::internal::CaptureStderr();
    const JsonValue result = JsonValue::parse(run.cut());
    const std::string said = testing::internal::GetCapturedStderr();
    run.close();
    std::filesystem::current_path(before);
    std::filesystem::remove_all(directory);
    EXPECT_EQ(opened, row.status == 0);
    EXPECT_EQ(result.at("status").asInt(), row.status);
    EXPECT_EQ(result.at("kind").asString(), row.kind);
    // The cutter still says in its own words that it could not open it.
    if (row.status != 0) { EXPECT_FALSE(said.empty()); }
  }
}

// Several reads as the page is given them: each written under its name in
// a fresh directory, the run's cut and report there, and the files the cut
// left besides the reads.
struct ReadsRun {
  bool opened = false;
  JsonValue cut;
  std::string said;            // on standard error, by the cut
  std::string report, native;  // the run's report, and d88info --reads' own
  std::vector<std::string> files;
};

// Cuts in every case, but writes the two reports only when the reads were accepted. For refused
// reads, report and native stay empty and callers must not compare them.
ReadsRun runOnReads(const std::vector<Bytes>& reads) {
  const std::string directory = fixture::makeScratchDirectory("page-run-");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  std::vector<std::string> names;
  for (std::size_t k = 0; k < reads.size(); ++k) {
    // Numbered from 1, so the first two are read1.d88 and read2.d88, the names the refusal message
    // is checked for.
    names.push_back("read" + std::to_string(k + 1) + ".d88");
    fixture::writeFile(names.back(), reads[k]);
  }
  ReadsRun result;
  PageRun run;
  result.opened = run.open(names);
  testing::internal::CaptureStderr();
  result.cut = JsonValue::parse(run.cut());
  result.said = testing::internal::GetCapturedStderr();
  if (result.opened) {
    std::FILE* out = std::fopen("report", "wb");
    // EXPECT with an if after it, since gtest's fatal ASSERT macros work only in functions that
    // return void and this one returns a value.
    EXPECT_NE(out, nullptr);
    long checkStart = -1;
    if (out != nullptr) {
      EXPECT_EQ(run.report(out, checkStart), 0);
      std::fclose(out);
    }
  }
  run.close();
  if (result.opened) {
    const Bytes report = fixture::readFile("report");
    result.report.assign(report.begin(), report.end());
    // d88info's own report of the same reads, opened afresh.
    std::vector<const char*> paths;
    // These pointers borrow from the strings in names, which must not change or go away while
    // paths is in use.
    for (const std::string& name : names) paths.push_back(name.c_str());
    MergedReads merged = mergeReads(paths, true);
    EXPECT_EQ(merged.outcome, MergedReads::Outcome::kMerged);
    std::FILE* nativeOut = std::fopen("native", "wb");
    EXPECT_NE(nativeOut, nullptr);
    if (nativeOut != nullptr && merged.image != nullptr) {
      writeReport(*merged.image, reportRecognition(merged, true), paths[0], ReportForm::kText, nativeOut, &merged,
                  true);
    }
    if (nativeOut != nullptr) std::fclose(nativeOut);
    merged = MergedReads{};
    const Bytes native = fixture::readFile("native");
    result.native.assign(native.begin(), native.end());
  }
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // The reads and the two reports are in the directory as well; counted in, they would turn a
    // full cut of 10 files into 14 for two reads.
    if (name != "report" && name != "native" && std::find(names.begin(), names.end(), name) == names.end()) {
      result.files.push_back(name);
    }
  }
  std::filesystem::current_path(before);
  std::filesystem::remove_all(directory);
  return result;
}

// Several reads are opened as the cutter merges them: reads that together
// hold the disk cut whole, and the report is d88info --reads' own; reads of
// two disks are refused in the cutter's words.
TEST(PageRun, SeveralReadsAreOneDiskOrRefused) {
  DiskBuilder lost = sample();
  lost.sector(34, 3).r = 9;  // OPMDRV's first sector missing here
  DiskBuilder marked = sample();
  marked.sector(34, 4).status = 0xB0;  // its second unreadable there
  DiskBuilder other = sample();
  other.sector(35, 2).data[100] ^= 0x40;
  struct Row {
    std::string what;
    std::vector<Bytes> reads;
    bool opened;
    int status;
    std::string kind;
    int files;
  };
  const std::vector<Row> rows = {
      {"together they hold every sector", {lost.build(), marked.build()}, true, 0, "whole", 10},
      {"both lack the same sector", {lost.build(), lost.build()}, true, 2, "damaged", 9},
      {"reads of two disks", {sample().build(), other.build()}, false, 1, "reads-disagree", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ReadsRun run = runOnReads(row.reads);
    EXPECT_EQ(run.opened, row.opened);
    EXPECT_EQ(run.cut.at("status").asInt(), row.status);
    EXPECT_EQ(run.cut.at("kind").asString(), row.kind);
    EXPECT_EQ(static_cast<int>(run.files.size()), row.files);
    if (!row.opened) {
      EXPECT_TRUE(run.cut.at("check").isNull());
      // The cutter's own message naming the two reads (トラック35の...).
      EXPECT_EQ(run.said.compare(0, 20, "read1.d88, read2.d88"), 0) << run.said;
      EXPECT_NE(run.said.find("35"), std::string::npos) << run.said;
      continue;
    }
    EXPECT_EQ(run.cut.at("check").at("predicted_status").asInt(), row.status);
    EXPECT_EQ(run.report, run.native);
    EXPECT_NE(run.report.find("\nformat: 2 reads of one disk merged (D88; D88)\n"), std::string::npos) << run.report;
  }
}

TEST(PageRun, KindRule) {
  struct Row {
    std::string what;
    int status;
    bool opened, recognised, diskImage, disagree, folderWithoutStreams;
    PageKind kind;
    bool notAnImage = false;
  };
  const std::vector<Row> rows = {
      {"cut in full", 0, true, true, true, false, false, PageKind::kWhole},
      {"a block not whole", 2, true, true, true, false, false, PageKind::kDamaged},
      {"another disk", 0, true, false, true, false, false, PageKind::kOtherDisk},
      {"no image", 0, true, false, false, false, false, PageKind::kNotAnImage},
      {"not opened", 1, false, false, false, false, false, PageKind::kCannotRead},
      {"reads of two disks", 1, false, false, false, true, false, PageKind::kReadsDisagree},
      {"a folder without stream files", 1, false, false, false, false, true, PageKind::kNoStreamFiles},
      {"the disk and a read that is no image", 1, false, false, false, false, false, PageKind::kNotAnImage, true},
      {"two reads that are no images", 0, false, false, false, false, false, PageKind::kNotAnImage, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pageKind(row.status, row.opened, row.recognised, row.diskImage, row.disagree, row.folderWithoutStreams,
                       row.notAnImage),
              row.kind)
        << row.what;
  }
}

}  // namespace
