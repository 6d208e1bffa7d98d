// The table of formats is the one list of what the programs read: each row
// wins the file written in its format, has its fuzz target, sample writer
// and cross-format test table, the help texts list the table's rows, and
// the README and man pages, prose of their own, name every one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "format_test_support.h"
#include "image_format.h"
#include "open_image.h"
#include "program_run.h"

namespace {

std::string listedName(const ImageFormat& format) { return format.listedAs != nullptr ? format.listedAs : format.name; }

// The text with every run of white space made one space, so that a name a
// line break splits is still found.
std::string oneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && !line.empty() && line.back() == ' ') continue;
    line += space ? ' ' : c;
  }
  return line;
}

std::string sourceFile(const std::string& relative) {
  const std::string path = std::string(VORINDAL_SOURCE_DIR) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sample generator writes each row's format (raw 2D a 2D disk of its
// own, which cannot hold the sample).
TEST(FormatTable, EachRowWinsTheFileWrittenInItsFormat) {
  for (const ImageFormat& format : kImageFormats) {
    SCOPED_TRACE(format.name);
    fixture::ScratchDir dir;
    const fixture::RunResult written = fixture::runProgram(
        VORINDAL_SAMPLE_PATH, {"vorindal-sample", "--format", format.sampleWriter, "image"}, dir.path());
    ASSERT_EQ(written.status, 0) << written.err;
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
  for (const ImageFormat& format : kImageFormats) ++rows[format.name];
  for (const auto& [name, count] : rows) EXPECT_EQ(count, 1) << name;
}

TEST(FormatTable, TheHelpTextsListItsRows) {
  const std::string list = "IMD, Teledisk, CPC DSK, DMK, HFE, HxC MFM, SuperCard Pro or raw 2D";
  EXPECT_EQ(formatListInWords(""), list);
  EXPECT_EQ(formatListInWords("a "), "IMD, Teledisk, CPC DSK, DMK, HFE, HxC MFM, SuperCard Pro or a raw 2D");
  fixture::ScratchDir dir;
  for (const char* program : {VORINDAL_CUT_PATH, VORINDAL_D88CONVERT_PATH}) {
    const fixture::RunResult help = fixture::runProgram(program, {"program", "--help"}, dir.path());
    EXPECT_EQ(help.status, 0) << program;
    for (const ImageFormat& format : kImageFormats) {
      EXPECT_NE(oneLine(help.out).find(listedName(format)), std::string::npos) << program << ": " << format.name;
    }
  }
}

TEST(FormatTable, TheReadmeAndTheManPagesNameEveryRow) {
  for (const char* page : {"README.md", "man/vorindal-cut.1", "man/d88info.1", "man/d88convert.1"}) {
    const std::string text = oneLine(sourceFile(page));
    for (const ImageFormat& format : kImageFormats) {
      EXPECT_NE(text.find(listedName(format)), std::string::npos) << page << " does not name " << listedName(format);
    }
  }
}

// Every row stands on a fuzz target that the build makes and that drives
// it with the row's input limit, a sample the generator writes, and a
// cross-format test table that holds it; a row added without one of them
// fails here.
TEST(FormatTable, EachRowIsFuzzedSampledAndInACrossFormatTable) {
  const std::string fuzzFormats = sourceFile("fuzz/formats.txt");
  const std::string fuzzBuild = sourceFile("fuzz/CMakeLists.txt");
  fixture::ScratchDir dir;
  const fixture::RunResult help = fixture::runProgram(VORINDAL_SAMPLE_PATH, {"vorindal-sample", "--help"}, dir.path());
  ASSERT_EQ(help.status, 0);
  const std::string samplesFrom = "FORMAT is one of: ";
  const std::size_t listAt = help.out.find(samplesFrom);
  ASSERT_NE(listAt, std::string::npos) << help.out;
  const std::size_t listEnd = help.out.find(" (", listAt);
  const std::string samples =
      " " + help.out.substr(listAt + samplesFrom.size(), listEnd - listAt - samplesFrom.size()) + " ";
  for (const ImageFormat& format : kImageFormats) {
    SCOPED_TRACE(format.name);
    ASSERT_NE(format.fuzzTarget, nullptr);
    ASSERT_NE(format.sampleWriter, nullptr);
    const std::string target = format.fuzzTarget;
    // D88 is read by the reader itself, whose target is one of the build's
    // own; every other row has a line of its own in formats.txt.
    if (format.identify != nullptr) {
      EXPECT_NE(fuzzBuild.find("foreach(target " + target + " "), std::string::npos);
      EXPECT_NO_THROW(sourceFile("fuzz/" + target + "_fuzz.cpp"));
    } else {
      EXPECT_NE(("\n" + fuzzFormats).find("\n" + target + " " + std::to_string(format.fuzzInputLimit) + "\n"),
                std::string::npos)
          << "fuzz/formats.txt has no line \"" << target << " " << format.fuzzInputLimit << "\"";
    }
    EXPECT_NE(samples.find(std::string(" ") + format.sampleWriter + " "), std::string::npos)
        << "vorindal-sample writes no " << format.sampleWriter << ":" << samples;
    bool covered = false;
    for (const std::string& row : fixture::formatsTablesCover()) covered |= row.rfind(format.name, 0) == 0;
    EXPECT_TRUE(covered) << "no cross-format test table holds " << format.name;
  }
}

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
