// The table of formats is the one list of what the programs read: each row
// wins the file written in its format, the help texts list the table's
// rows, and the README and man pages, prose of their own, name every one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "image_format.h"
#include "image_writers.h"
#include "kryoflux_writer.h"
#include "open_image.h"
#include "program_run.h"
#include "sample_disks.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// A writer for every format, by the name the table gives it.
const std::map<std::string, std::function<Bytes(const DiskBuilder&)>>& writers() {
  // The keys must match the rows' names in kImageFormats letter for letter, since they are looked
  // up by format.name. A row added there without an entry here fails
  // EachRowWinsTheFileWrittenInItsFormat at its first ASSERT.
  static const std::map<std::string, std::function<Bytes(const DiskBuilder&)>> table = {
      {"D88", [](const DiskBuilder& d) { return d.build(); }},
      {"IMD", [](const DiskBuilder& d) { return fixture::writeImd(d); }},
      {"Teledisk", [](const DiskBuilder& d) { return fixture::writeTeledisk(d, false); }},
      {"CPC DSK", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, true); }},
      {"DMK", [](const DiskBuilder& d) { return fixture::writeDmk(d); }},
      {"HFE", [](const DiskBuilder& d) { return fixture::hfeV1Image(d); }},
      {"HxC MFM", [](const DiskBuilder& d) { return fixture::hxcMfmImage(d); }},
      {"SCP", [](const DiskBuilder& d) { return fixture::scpImage(d, {}, fixture::FluxOptions{}); }},
      {"raw 2D", [](const DiskBuilder& d) { return fixture::writeRaw2d(d); }},
  };
  return table;
}

// A writer for every format of a directory, by the name the table gives it.
const std::map<std::string, std::function<std::map<std::string, Bytes>(const DiskBuilder&)>>& directoryWriters() {
  static const std::map<std::string, std::function<std::map<std::string, Bytes>(const DiskBuilder&)>> table = {
      {"KryoFlux stream set", [](const DiskBuilder& d) { return fixture::streamSetImage(d, {}); }},
  };
  return table;
}

// The name used in prose, where a row may ask for another than its key: the help list below says
// SuperCard Pro, while the writer's key is SCP.
std::string listedName(const ImageFormat& format) { return format.listedAs != nullptr ? format.listedAs : format.name; }

// The text with every run of white space made one space, so that a name a
// line break splits is still found.
std::string oneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    // A blank is dropped when the line already ends in one, so "HxC\n  MFM" gives "HxC MFM". White
    // space at the very start still leaves one space.
    if (space && !line.empty() && line.back() == ' ') continue;
    line += space ? ' ' : c;
  }
  return line;
}

std::string sourceFile(const std::string& relative) {
  const std::string path = std::string(VORINDAL_SOURCE_DIR) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  // Without the throw, an unreadable page would come back as empty text and be reported as lacking
  // every name.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FormatTable, EachRowWinsTheFileWrittenInItsFormat) {
  for (const ImageFormat& format : kImageFormats) {
    SCOPED_TRACE(format.name);
    fixture::ScratchDir dir;
    // Raw 2D holds one geometry only.
    const DiskBuilder disk =
        std::string(format.name) == "raw 2D" ? fixture::twoDDisk() : fixture::sampleDisks().front().second;
    if (format.claimsDirectory != nullptr) {
      const auto writer = directoryWriters().find(format.name);
      ASSERT_NE(writer, directoryWriters().end()) << "no writer for a registered format";
      std::filesystem::create_directory(dir.file("image"));
      fixture::writeStreamSet(dir.file("image"), writer->second(disk));
    } else {
      const auto writer = writers().find(format.name);
      ASSERT_NE(writer, writers().end()) << "no writer for a registered format";
      fixture::writeFile(dir.file("image"), writer->second(disk));
    }
    D88Image image;
    ImageRecognition recognition;
    ASSERT_TRUE(openImage(image, dir.file("image").c_str(), &recognition));
    EXPECT_EQ(recognition.winner, format.name);
    const bool decoded = format.decode != nullptr || format.claimsDirectory != nullptr;
    EXPECT_EQ(recognition.kind, decoded ? ImageRecognition::Kind::kDecoded : ImageRecognition::Kind::kD88);
  }
}

TEST(FormatTable, OneRowPerFormat) {
  std::map<std::string, int> rows;
  // A name not met before starts at 0, so a second row of the same name shows as 2. Lookups by
  // name, such as imageFormat(), stop at the first match and would never reach it.
  for (const ImageFormat& format : kImageFormats) ++rows[format.name];
  for (const auto& [name, count] : rows) EXPECT_EQ(count, 1) << name;
}

TEST(FormatTable, TheHelpTextsListItsRows) {
  const std::string list = "IMD, Teledisk, CPC DSK, DMK, HFE, HxC MFM, SuperCard Pro or raw 2D";
  EXPECT_EQ(formatListInWords(""), list);
  // The article goes before the last name only, after the "or".
  EXPECT_EQ(formatListInWords("a "), "IMD, Teledisk, CPC DSK, DMK, HFE, HxC MFM, SuperCard Pro or a raw 2D");
  fixture::ScratchDir dir;
  for (const char* program : {VORINDAL_CUT_PATH, VORINDAL_D88CONVERT_PATH}) {
    const fixture::RunResult help = fixture::runProgram(program, {"program", "--help"}, dir.path());
    EXPECT_EQ(help.status, 0) << program;
    for (const ImageFormat& format : kImageFormats) {
      // The help is searched as one line, because wrapping may split a name of two words such as
      // CPC DSK.
      EXPECT_NE(oneLine(help.out).find(listedName(format)), std::string::npos) << program << ": " << format.name;
    }
  }
}

TEST(FormatTable, TheReadmeAndTheManPagesNameEveryRow) {
  for (const char* page : {"README.md", "man/vorindal-cut.1", "man/d88info.1", "man/d88convert.1"}) {
    // Man pages are searched as source, not as rendered, so a name with markup inside it is not
    // found.
    const std::string text = oneLine(sourceFile(page));
    for (const ImageFormat& format : kImageFormats) {
      EXPECT_NE(text.find(listedName(format)), std::string::npos) << page << " does not name " << listedName(format);
    }
  }
}

// The width is inclusive: "aa bb" is 5 characters and fits in 5, while adding " cc" would make 8.
// Every result ends in a newline, even that of an empty text, and a long word is never cut.
TEST(FormatTable, WrapsAParagraphAtItsSpaces) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t width;
    std::string expected;
  } cases[] = {
      {"fits", "a b c", 5, "a b c\n"},
      {"breaks before the word that passes the width", "aa bb cc", 5, "aa bb\ncc\n"},
      {"a word longer than the width stands alone", "a bbbbbbb c", 3, "a\nbbbbbbb\nc\n"},
      {"empty", "", 10, "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrappedParagraph(c.text, c.width), c.expected) << c.what;
}

}  // namespace
