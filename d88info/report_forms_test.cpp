// End-to-end: the built d88info over many images in one call, in each form,
// held against its own one-image reports and against the built cutter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "json_value.h"
#include "program_run.h"
#include "shift_jis_text.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::JsonValue;

const std::string kProgram = D88INFO_PATH;
const std::string kCutter = VORINDAL_CUT_PATH;

// Every line of `text`, each without its "\n"; the text must end with one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "output does not end with a line end: " << text.substr(at);
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Each line parsed; a line that is not JSON fails the test and reads as null.
std::vector<JsonValue> jsonLines(const std::string& text) {
  std::vector<JsonValue> objects;
  for (const std::string& line : linesOf(text)) {
    try {
      objects.push_back(JsonValue::parse(line));
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what() << " in: " << line;
      objects.emplace_back();
    }
  }
  return objects;
}

// The status vorindal-cut returns on an image, as the JSON predicts it.
int predictedStatus(const JsonValue& object) {
  const JsonValue& check = object.at("check");
  return check.isNull() ? 0 : static_cast<int>(check.at("predicted_status").asInt());
}

// What a text report warns of, as the JSON form lists it: the line that
// says the file is no D88 image, then each "  warning: " line without that.
std::vector<std::string> warningLines(const std::string& report) {
  std::vector<std::string> warnings;
  const std::string prefix = "  warning: ";
  for (const std::string& line : linesOf(report)) {
    if (line.rfind(prefix, 0) == 0) warnings.push_back(line.substr(prefix.size()));
    if (line.rfind("does not look like a D88 image: ", 0) == 0) warnings.insert(warnings.begin(), line);
  }
  return warnings;
}

DiskBuilder unsignedDisk() {
  DiskBuilder disk = fixture::compactToolDisk();
  disk.sector(0, 1).data = fixture::sectorPattern(0, 1, fixture::kBootSectorLength);
  return disk;
}

struct Image {
  const char* name;
  bool exists;
  Bytes bytes;
  std::string brief;  // the --brief line after "NAME: "
};

std::vector<Image> imageTable() {
  DiskBuilder damaged = fixture::toolDisk();
  damaged.removeSector(34, 3);
  damaged.sector(23, 3).data.resize(1000);
  damaged.sector(25, 4).status = 0xB0;
  DiskBuilder marked = fixture::compactToolDisk();
  marked.sector(24, 2).status = 0xE0;
  // A picture's first bytes, no disk image (a zip would be opened as one).
  Bytes pictureLike = fixture::toBytes("\x89PNG\r\n\x1a\n");
  pictureLike.resize(6000, 0x5D);
  // The tool disk with a media byte no D88 writer uses, cut short in a
  // sector the cutter does not read.
  Bytes oddMedia = fixture::compactToolDisk().mediaType(0x31).build();
  oddMedia.resize(oddMedia.size() - 10);
  return {
      {"sample.d88", true, fixture::toolDisk().build(),
       "D88, 1 disk, disk 0 carries the signature, vorindal-cut would exit with status 0"},
      {"damaged.d88", true, damaged.build(),
       "D88, 1 disk, disk 0 carries the signature, vorindal-cut would exit with status 2"},
      {"missing.d88", false, {}, "cannot read: " + std::string(std::strerror(ENOENT))},
      {"three.d88", true, fixture::concat({unsignedDisk().build(), unsignedDisk().build(), marked.build()}),
       "D88, 3 disks, disk 2 carries the signature, vorindal-cut would exit with status 2"},
      {"other.d88", true, unsignedDisk().build(), "D88, 1 disk, not the disk vorindal-cut cuts"},
      {"notes.txt", true, fixture::toBytes("Not a disk image at all, just a few words.\n"), "not a disk image"},
      {"empty.d88", true, {}, "not a disk image"},
      // Read as a D88, some bytes would make a disk 0 of it: it has none.
      {"picture.png", true, pictureLike, "not a disk image"},
      // No format's, but read as a D88 all the same the cutter cuts it.
      {"odd.d88", true, oddMedia, "none, 1 disk, disk 0 carries the signature, vorindal-cut would exit with status 0"},
  };
}

// All the images in one call, in each form: the text is each image's own
// report in turn, the brief lines and JSON objects follow the arguments, the
// unreadable one is reported and does not stop the rest, and the status is 1.
TEST(Forms, ManyImagesInOneCall) {
  fixture::ScratchDir dir;
  const std::vector<Image> images = imageTable();
  std::vector<std::string> names;
  for (const Image& image : images) {
    if (image.exists) fixture::writeFile(dir.file(image.name), image.bytes);
    names.push_back(image.name);
  }
  const auto run = [&](const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"d88info"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), names.begin(), names.end());
    return fixture::runProgram(kProgram, arguments, dir.path());
  };
  const std::string cannotRead = "d88info: cannot read missing.d88: " + std::string(std::strerror(ENOENT)) + "\n";

  std::string texts;
  std::map<std::string, fixture::RunResult> alone;
  for (const Image& image : images) {
    if (!image.exists) continue;
    alone[image.name] = fixture::runProgram(kProgram, {"d88info", image.name}, dir.path());
    ASSERT_EQ(alone[image.name].status, 0) << image.name;
    texts += (texts.empty() ? "" : "\n") + alone[image.name].out;
  }
  const fixture::RunResult text = run({});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, texts);
  EXPECT_EQ(text.err, cannotRead);

  std::string briefLines;
  for (const Image& image : images) briefLines += std::string(image.name) + ": " + image.brief + "\n";
  const fixture::RunResult brief = run({"--brief"});
  EXPECT_EQ(brief.status, 1);
  EXPECT_EQ(brief.out, briefLines);
  EXPECT_EQ(brief.err, "");

  const fixture::RunResult json = run({"--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "");
  const std::vector<JsonValue> objects = jsonLines(json.out);
  ASSERT_EQ(objects.size(), images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Image& image = images[i];
    const JsonValue& object = objects[i];
    SCOPED_TRACE(image.name);
    EXPECT_EQ(object.at("schema").asInt(), 1);
    EXPECT_EQ(object.at("path").asString(), image.name);
    if (!image.exists) {
      EXPECT_EQ(object.at("error").asString(), std::strerror(ENOENT));
      EXPECT_EQ(object.members().size(), 3u);
      continue;
    }
    // No D88 chain and no format's signature: no format at all.
    if (image.brief == "not a disk image") {
      EXPECT_TRUE(object.at("format").isNull());
      EXPECT_TRUE(object.at("disks").items().empty());
      EXPECT_TRUE(object.at("check").isNull());
    } else if (image.brief.rfind("none, ", 0) == 0) {
      EXPECT_TRUE(object.at("format").isNull());
    } else {
      EXPECT_EQ(object.at("format").asString(), "D88");
    }
    EXPECT_EQ(object.at("file_size").asInt(), static_cast<std::int64_t>(image.bytes.size()));
    EXPECT_FALSE(object.has("truncated_at"));
    std::vector<std::string> warnings;
    for (const JsonValue& warning : object.at("warnings").items()) warnings.push_back(warning.asString());
    const std::string& report = alone[image.name].out;
    EXPECT_EQ(warnings, warningLines(report));
    const std::size_t disks = object.at("disks").items().size();
    EXPECT_NE(report.find("\ndisks: " + std::to_string(disks) + "\n"), std::string::npos);
    const fixture::RunResult cut = fixture::runProgram(kCutter, {"vorindal-cut", image.name}, dir.path());
    EXPECT_EQ(predictedStatus(object), cut.status);
    // The cutter's own files must not stay for the next image's run.
    for (const auto& file : dir.files()) {
      const std::string& name = file.first;
      if (std::none_of(images.begin(), images.end(), [&](const Image& known) { return name == known.name; })) {
        std::filesystem::remove(dir.file(name));
      }
    }
  }
  // The damaged disk in detail: what each block comes to, and a track.
  const JsonValue& damaged = objects[1];
  std::map<std::string, std::string> outcomes;
  for (const JsonValue& block : damaged.at("check").at("blocks").items()) {
    outcomes[block.at("name").asString()] = block.at("outcome").asString() + " " +
                                            std::to_string(block.at("delivered").asInt()) + "/" +
                                            std::to_string(block.at("length").asInt());
  }
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {"INIT", "whole 512/512"},
                          {"OPMDRV", "not_cut 0/4096"},
                          {"MUS00", "partial 2024/2048"},
                          {"MUS01", "whole 2048/2048"},
                          {"MUS02", "whole 2048/2048"},
                          {"MUS03", "whole 2048/2048"},
                          {"MUS04", "whole 2048/2048"},
                          {"MUS05", "whole 2048/2048"},
                          {"MUS06", "read_error 2048/2048"},
                          {"MUS07", "whole 2048/2048"},
                      }));
  const JsonValue& disk = damaged.at("disks").items().at(0);
  EXPECT_TRUE(disk.at("signature").asBool());
  EXPECT_EQ(disk.at("size_field").asInt(), static_cast<std::int64_t>(images[1].bytes.size()));
  const JsonValue& track34 = disk.at("tracks").items().at(34);
  EXPECT_EQ(track34.at("index").asInt(), 34);
  EXPECT_EQ(track34.at("sector_count").asInt(), 4);
  std::vector<std::int64_t> sectorNumbers;
  for (const JsonValue& sector : track34.at("sectors").items()) sectorNumbers.push_back(sector.at("r").asInt());
  EXPECT_EQ(sectorNumbers, (std::vector<std::int64_t>{1, 2, 4, 5}));
  const JsonValue& marked = disk.at("tracks").items().at(25).at("sectors").items().at(3);
  EXPECT_EQ(marked.at("status").asInt(), 0xB0);
  EXPECT_EQ(marked.at("c").asInt(), 12);
  EXPECT_EQ(marked.at("h").asInt(), 1);
  EXPECT_EQ(marked.at("n").asInt(), 3);
  EXPECT_EQ(marked.at("data_size").asInt(), 1024);
}

// Names as Shift_JIS bytes: decoded to UTF-8 text, the bytes given exactly
// beside it, and whatever does not decode a U+FFFD.
TEST(Forms, DiskNamesAreDecodedFromShiftJis) {
  // The program decodes with the same function; a system without a
  // converter for the code page (a bare cross sysroot) gives U+FFFD for all.
  if (shiftJisToUtf8("\x93\x56") != "\xE5\xA4\xA9") GTEST_SKIP() << "no Shift_JIS converter on this system";
  const struct {
    const char* what;
    std::string name;
    std::string text;
    std::string hex;
  } cases[] = {
      {"kanji and kana", "\x83\x5C\x83\x93\x93\x56 \xB6\xDE",
       "\xE3\x82\xBD\xE3\x83\xB3\xE5\xA4\xA9 \xEF\xBD\xB6\xEF\xBE\x9E", "835c8393935620b6de00000000000000"},
      {"plain ASCII with a quote", "VORINDAL \"TEN\"", "VORINDAL \"TEN\"", "564f52494e44414c202254454e220000"},
      // A lead byte before a space, a lead byte before DEL, a lead byte at
      // the very end: each lead becomes U+FFFD, what follows it stays.
      {"bytes after the zero that ends the name", std::string("AB\0XY", 5), "AB", "41420058590000000000000000000000"},
      {"bytes that do not decode", "A\x82 B\x81\x7F\x83", "A\xEF\xBF\xBD B\xEF\xBF\xBD\x7F\xEF\xBF\xBD",
       "41822042817f83000000000000000000"},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    DiskBuilder disk = fixture::compactToolDisk();
    disk.name(c.name);
    fixture::writeFile(dir.file("disk.d88"), disk.build());
    const fixture::RunResult result = fixture::runProgram(kProgram, {"d88info", "--json", "disk.d88"}, dir.path());
    EXPECT_EQ(result.status, 0) << c.what;
    const std::vector<JsonValue> objects = jsonLines(result.out);
    ASSERT_EQ(objects.size(), 1u) << c.what;
    const JsonValue& first = objects[0].at("disks").items().at(0);
    EXPECT_EQ(first.at("name").asString(), c.text) << c.what;
    EXPECT_EQ(first.at("name_hex").asString(), c.hex) << c.what;
  }
}

// The cutter's own account of a run, for holding the prediction against:
// the blocks it wrote (its progress lines) and, for each it read only in
// part, "asked/kept" from its message (NAME: ASKED...KEPT..., the numbers
// being the only digits after the name).
struct CutterAccount {
  std::set<std::string> written;
  std::map<std::string, std::string> partial;
};

CutterAccount accountOf(const fixture::RunResult& cut) {
  CutterAccount account;
  const std::string progress = "cutting ... ";
  for (const std::string& line : linesOf(cut.out)) {
    if (line.rfind(progress, 0) == 0) account.written.insert(line.substr(progress.size()));
  }
  for (const std::string& line : linesOf(cut.err)) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon + 2 >= line.size() || line[colon + 2] < '0' || line[colon + 2] > '9')
      continue;
    std::vector<std::string> numbers;
    for (std::size_t i = colon + 2; i < line.size(); ++i) {
      if (line[i] >= '0' && line[i] <= '9' && (i == 0 || line[i - 1] < '0' || line[i - 1] > '9'))
        numbers.emplace_back();
      if (line[i] >= '0' && line[i] <= '9') numbers.back() += line[i];
    }
    if (numbers.size() == 2) account.partial[line.substr(0, colon)] = numbers[0] + "/" + numbers[1];
  }
  return account;
}

// The same account as the JSON predicts it.
CutterAccount predictedAccount(const JsonValue& object) {
  CutterAccount account;
  if (object.at("check").isNull()) return account;
  for (const JsonValue& block : object.at("check").at("blocks").items()) {
    const std::string& name = block.at("name").asString();
    const std::string& outcome = block.at("outcome").asString();
    if (outcome != "not_cut") account.written.insert(name);
    if (outcome == "partial") {
      account.partial[name] =
          std::to_string(block.at("length").asInt()) + "/" + std::to_string(block.at("delivered").asInt());
    }
  }
  return account;
}

// The tool disk cut at every length worth trying, all in one d88info call:
// for each, the cutter writes the blocks d88info says it writes, keeps in a
// partial block the bytes d88info counts, and exits as predicted.
TEST(Forms, PartialBlocksCountWhatTheCutterKeeps) {
  const DiskBuilder disk = fixture::compactToolDisk();
  const Bytes whole = disk.build();
  const std::vector<std::size_t> lengths = fixture::truncationLengths(disk);
  fixture::ScratchDir images;
  std::vector<std::string> arguments = {"d88info", "--json"};
  for (std::size_t length : lengths) {
    const std::string name = "cut-" + std::to_string(length) + ".d88";
    fixture::writeFile(images.file(name), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    arguments.push_back(name);
  }
  const fixture::RunResult json = fixture::runProgram(kProgram, arguments, images.path());
  EXPECT_EQ(json.status, 0);
  const std::vector<JsonValue> objects = jsonLines(json.out);
  ASSERT_EQ(objects.size(), lengths.size());
  std::size_t partials = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE("at length " + std::to_string(lengths[i]));
    fixture::ScratchDir dir;
    const fixture::RunResult cut =
        fixture::runProgram(kCutter, {"vorindal-cut", images.file(arguments[i + 2])}, dir.path());
    const CutterAccount actual = accountOf(cut);
    const CutterAccount predicted = predictedAccount(objects[i]);
    EXPECT_EQ(actual.written, predicted.written);
    EXPECT_EQ(actual.partial, predicted.partial);
    EXPECT_EQ(cut.status, predictedStatus(objects[i]));
    partials += actual.partial.size();
  }
  // The table reaches into sectors, not only between them.
  EXPECT_GT(partials, 0u);
}

// "INDEX STATE GOT/STEP track TRACK R: READ ERROR" of a sector the JSON check
// names, or "null".
std::string sectorSummary(const JsonValue& sector) {
  if (sector.isNull()) return "null";
  const JsonValue& error = sector.at("read_error");
  return std::to_string(sector.at("index").asInt()) + " " + sector.at("state").asString() + " " +
         std::to_string(sector.at("got").asInt()) + "/" + std::to_string(sector.at("step").asInt()) + " track " +
         std::to_string(sector.at("track").asInt()) + " r" + std::to_string(sector.at("r").asInt()) + ": " +
         (error.isNull() ? "none" : error.asString());
}

// Of the driver block (34/3 to 35/1): the sector that ended its run, and
// the first of those it kept bytes from that records a read error.
TEST(Forms, TheJsonCheckNamesWhereABlockStoppedAndItsFirstReadError) {
  struct Case {
    const char* what;
    std::function<void(DiskBuilder&)> change;
    std::string outcome;
    std::int64_t delivered;
    std::string stoppedAt, readErrorAt;
  } cases[] = {
      {"whole", nullptr, "whole", 4096, "null", "null"},
      {"two read errors: the first is named",
       [](DiskBuilder& d) {
         d.sector(34, 4).status = 0xB0;
         d.sector(35, 1).status = 0xE0;
       },
       "read_error", 4096, "null", "1 present 1024/1024 track 34 r4: data CRC error"},
      {"the first sector missing", [](DiskBuilder& d) { d.removeSector(34, 3); }, "not_cut", 0,
       "0 missing 0/1024 track 34 r3: none", "null"},
      {"a missing sector ends the run, and an error after it is never met",
       [](DiskBuilder& d) {
         d.removeSector(34, 5);
         d.sector(35, 1).status = 0xB0;
       },
       "partial", 2048, "2 missing 0/1024 track 34 r5: none", "null"},
      {"a short sector with an error ends the run and taints it",
       [](DiskBuilder& d) {
         d.sector(34, 4).data.resize(1000);
         d.sector(34, 4).status = 0xB0;
       },
       "partial", 2024, "1 short 1000/1024 track 34 r4: data CRC error",
       "1 short 1000/1024 track 34 r4: data CRC error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskBuilder disk = fixture::compactToolDisk();
    if (c.change) c.change(disk);
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), disk.build());
    const fixture::RunResult result = fixture::runProgram(kProgram, {"d88info", "--json", "disk.d88"}, dir.path());
    EXPECT_EQ(result.status, 0);
    const std::vector<JsonValue> objects = jsonLines(result.out);
    ASSERT_EQ(objects.size(), 1u);
    const JsonValue& driver = objects[0].at("check").at("blocks").items().at(1);
    ASSERT_EQ(driver.at("name").asString(), "OPMDRV");
    EXPECT_EQ(driver.at("outcome").asString(), c.outcome);
    EXPECT_EQ(driver.at("delivered").asInt(), c.delivered);
    EXPECT_EQ(sectorSummary(driver.at("stopped_at")), c.stoppedAt);
    EXPECT_EQ(sectorSummary(driver.at("read_error_at")), c.readErrorAt);
  }
}

// Whether this machine has the POSIX shell the tests below speak through.
bool haveShell() {
#if defined(_WIN32)
  return false;
#else
  return std::filesystem::exists("/bin/sh");
#endif
}

// A pipe that delivers more than the reader keeps: the report says how much
// it read, and that there was more.
TEST(Forms, APipeBeyondTheSpoolBoundIsSaidSo) {
  if (!haveShell()) GTEST_SKIP() << "no POSIX shell to make a pipe with";
  constexpr std::uintmax_t kBound = std::uintmax_t{256} << 20;
  fixture::ScratchDir dir;
  std::error_code error;
  for (const auto& [name, size] :
       {std::pair<const char*, std::uintmax_t>{"exact.d88", kBound}, {"over.d88", kBound + 1}}) {
    fixture::writeFile(dir.file(name), {});
    std::filesystem::resize_file(dir.file(name), size, error);
    if (error) GTEST_SKIP() << "cannot make a 256 MiB sparse file here: " << error.message();
  }
  const std::string program = fixture::shellWordFor(kProgram);
  const fixture::RunResult result =
      fixture::runShellCommand("cat exact.d88 | " + program + " /dev/stdin && cat over.d88 | " + program +
                                   " /dev/stdin && cat over.d88 | " + program + " --json /dev/stdin",
                               dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = linesOf(result.out);
  std::vector<std::string> fileSizeLines;
  for (const std::string& line : lines) {
    if (line.rfind("file size: ", 0) == 0) fileSizeLines.push_back(line);
  }
  EXPECT_EQ(fileSizeLines, (std::vector<std::string>{"file size: 268435456",
                                                     "file size: more than 268435456 (only the first 256 MiB read)"}));
  ASSERT_FALSE(lines.empty());
  const JsonValue object = JsonValue::parse(lines.back());
  EXPECT_EQ(object.at("file_size").asInt(), 268435456);
  EXPECT_EQ(object.at("truncated_at").asInt(), 268435456);
}

// Output that cannot be written is an error, said on standard error, in
// every form.
TEST(Forms, AFullStandardOutputIsAnError) {
  if (!haveShell() || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full and shell to fill it with";
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), fixture::compactToolDisk().build());
  // The program names itself as it was started: by its path, here.
  const std::string writeError = kProgram + ": write error: " + std::string(std::strerror(ENOSPC)) + "\n";
  for (const char* arguments : {"disk.d88", "--brief disk.d88", "--json disk.d88 disk.d88", "--help", "--version"}) {
    const fixture::RunResult result = fixture::runShellCommand(
        "exec 2>&1; " + fixture::shellWordFor(kProgram) + " " + arguments + " >/dev/full", dir.path());
    EXPECT_EQ(result.status, 1) << arguments;
    EXPECT_EQ(result.out, writeError) << arguments;
  }
}

// "-" is standard input, by redirection or through a pipe, among other
// images: its report is the file's, named "-".
TEST(Forms, StandardInputIsNamedWithADash) {
  if (!haveShell()) GTEST_SKIP() << "no POSIX shell to redirect with";
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), fixture::compactToolDisk().build());
  const std::string program = fixture::shellWordFor(kProgram);
  const fixture::RunResult byPath = fixture::runProgram(kProgram, {"d88info", "disk.d88"}, dir.path());
  const fixture::RunResult redirected = fixture::runShellCommand(program + " - < disk.d88", dir.path());
  EXPECT_EQ(redirected.status, 0);
  EXPECT_EQ(redirected.err, "");
  EXPECT_EQ(redirected.out, "image: \"-\"" + byPath.out.substr(byPath.out.find('\n')));
  const fixture::RunResult piped =
      fixture::runShellCommand("cat disk.d88 | " + program + " --brief disk.d88 -", dir.path());
  EXPECT_EQ(piped.status, 0);
  const std::string line = ": D88, 1 disk, disk 0 carries the signature, vorindal-cut would exit with status 0\n";
  EXPECT_EQ(piped.out, "disk.d88" + line + "-" + line);
}

}  // namespace
