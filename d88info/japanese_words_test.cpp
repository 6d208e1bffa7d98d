// End-to-end: d88info and d88convert in the language the locale asks for,
// exact bytes compared. English is what every other test checks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "d88_image.h"
#include "disk_reads.h"
#include "hfe_writer.h"
#include "message_catalog.h"
#include "program_run.h"
#include "shift_jis_text.h"

namespace {

using fixture::RunResult;

const std::string kD88info = D88INFO_PATH;
const std::string kD88convert = D88CONVERT_PATH;

// The compact tool disk with sector 17/0/4 read with a data CRC error, and
// an image of it cut short: both the check and the warnings have words.
fixture::Bytes damagedDisk() {
  fixture::DiskBuilder disk = fixture::compactToolDisk();
  disk.sector(34, 4).status = 0xB0;
  return disk.build();
}

RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& locale, const fixture::ScratchDir& dir) {
  return fixture::runProgram(program, arguments, dir.path(), false, locale);
}

// The report on damagedDisk(), as a reader of Japanese reads it: every
// label, status word and outcome in the catalog's words, punctuation
// full-width, the numbers and IDs as the English report has them.
const std::string kJapaneseReport =
    "イメージ：\"disk.d88\"\n"
    "形式：D88\n"
    "ファイルサイズ：37360\n"
    "ディスク数：1\n"
    "ディスク0（オフセット0、0x0）\n"
    "  名前：\"VORINDAL TEN\"\n"
    "  メディア：0x00（2D）\n"
    "  サイズ欄：37360、ファイルと一致\n"
    "  ブートセクタ：シグネチャあり\n"
    "  トラック0（+0x2b0）：1セクタ、C0 H0 R1 N1\n"
    "  トラック2（+0x3c0）：5セクタ、C1 H0 R1-5 N3\n"
    "  トラック23（+0x1810）：5セクタ、C11 H1 R1-5 N3\n"
    "  トラック24（+0x2c60）：5セクタ、C12 H0 R1-5 N3\n"
    "  トラック25（+0x40b0）：5セクタ、C12 H1 R1-5 N3\n"
    "  トラック26（+0x5500）：5セクタ、C13 H0 R1-5 N3\n"
    "  トラック34（+0x6950）：5セクタ： 17/0/1/3 17/0/2/3 17/0/3/3 17/0/4/3 [データCRCエラー] 17/0/5/3\n"
    "  警告：トラック34：レコード3（17/0/4/3）のステータスは0xb0（データCRCエラー）です。"
    "データはドライブが返したままのものです\n"
    "  トラック35（+0x7da0）：5セクタ、C17 H1 R1-5 N3\n"
    "vorindal-cutの読み方でのディスク0の検査\n"
    "  ブートセクタ：トラック0 0/0/1/1：256バイト、シグネチャあり\n"
    "  INIT：512バイト、トラック2 1/0/1/3から：完全\n"
    "    トラック2 1/0/1/3：あり\n"
    "  OPMDRV：4096バイト、トラック34 17/0/3/3から：完全、読み取りエラーの記録あり\n"
    "    トラック34 17/0/3/3：あり\n"
    "    トラック34 17/0/4/3：あり、読み取りエラーの記録あり（データCRCエラー）\n"
    "    トラック34 17/0/5/3：あり\n"
    "    トラック35 17/1/1/3：あり\n"
    "  MUS00：2048バイト、トラック23 11/1/2/3から：完全\n"
    "    トラック23 11/1/2/3：あり\n"
    "    トラック23 11/1/3/3：あり\n"
    "  MUS01：2048バイト、トラック23 11/1/4/3から：完全\n"
    "    トラック23 11/1/4/3：あり\n"
    "    トラック23 11/1/5/3：あり\n"
    "  MUS02：2048バイト、トラック24 12/0/1/3から：完全\n"
    "    トラック24 12/0/1/3：あり\n"
    "    トラック24 12/0/2/3：あり\n"
    "  MUS03：2048バイト、トラック24 12/0/3/3から：完全\n"
    "    トラック24 12/0/3/3：あり\n"
    "    トラック24 12/0/4/3：あり\n"
    "  MUS04：2048バイト、トラック24 12/0/5/3から：完全\n"
    "    トラック24 12/0/5/3：あり\n"
    "    トラック25 12/1/1/3：あり\n"
    "  MUS05：2048バイト、トラック25 12/1/2/3から：完全\n"
    "    トラック25 12/1/2/3：あり\n"
    "    トラック25 12/1/3/3：あり\n"
    "  MUS06：2048バイト、トラック25 12/1/4/3から：完全\n"
    "    トラック25 12/1/4/3：あり\n"
    "    トラック25 12/1/5/3：あり\n"
    "  MUS07：2048バイト、トラック26 13/0/1/3から：完全\n"
    "    トラック26 13/0/1/3：あり\n"
    "    トラック26 13/0/2/3：あり\n"
    "結果：完全なブロックは10個（全10個中）、うち読み取りエラーの記録があるもの1個。"
    "vorindal-cutは終了ステータス2で終わります\n";

const std::string kMissingJapanese =
    "d88info：missing.d88を読み取れません：そのようなファイルやフォルダはありません\n";

// Which variable decides, as POSIX orders them, and which codeset the words
// come in: the report, the message after it, the status.
TEST(JapaneseWords, TheLocaleDecidesTheLanguageOfTheReportAndTheMessages) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), damagedDisk());
  const std::vector<std::string> words{"d88info", "disk.d88", "missing.d88"};
  const RunResult english = run(kD88info, words, {}, dir);
  ASSERT_EQ(english.status, 1);
  ASSERT_EQ(english.out.compare(0, 19, "image: \"disk.d88\"\nf"), 0) << english.out;
  ASSERT_EQ(english.err, "d88info: cannot read missing.d88: " + std::string(std::strerror(ENOENT)) + "\n");
  const bool missingSaidInJapanese = std::string(std::strerror(ENOENT)) == "No such file or directory";
  enum Words { kEnglish, kUtf8, kShiftJis };
  const struct {
    std::vector<std::string> locale;
    Words words;
  } cases[] = {
      {{"LANG=ja_JP.UTF-8"}, kUtf8},
  // Without a codeset: UTF-8 on POSIX; on Windows the console's code page.
#if !defined(_WIN32)
      {{"LANG=ja_JP"}, kUtf8},
#endif
      {{"LC_MESSAGES=ja_JP.utf8", "LANG=C"}, kUtf8},
      {{"LC_ALL=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, kUtf8},
      {{"LC_ALL=C", "LANG=ja_JP.UTF-8"}, kEnglish},
      {{"LC_ALL=", "LC_MESSAGES=C", "LANG=ja_JP.UTF-8"}, kEnglish},
      {{"LANG=en_GB.UTF-8"}, kEnglish},
      {{"LANG=ja_JP.SJIS"}, kShiftJis},
      {{"LC_ALL=ja_JP.CP932"}, kShiftJis},
      // A codeset neither form is: English, which any terminal shows.
      {{"LANG=ja_JP.eucJP"}, kEnglish},
  };
  // A system without a converter for the code page (a bare cross sysroot)
  // cannot say it in Shift_JIS.
  const bool shiftJisConverts = shiftJisToUtf8("\x93\x56") == "\xE5\xA4\xA9";
  for (const auto& c : cases) {
    if (c.words == kShiftJis && !shiftJisConverts) continue;
    const RunResult result = run(kD88info, words, c.locale, dir);
    const std::string name = c.locale.front();
    EXPECT_EQ(result.status, 1) << name;
    if (c.words == kEnglish) {
      EXPECT_EQ(result.out, english.out) << name;
      EXPECT_EQ(result.err, english.err) << name;
      continue;
    }
    const std::string out = c.words == kShiftJis ? shiftJisToUtf8(result.out) : result.out;
    const std::string err = c.words == kShiftJis ? shiftJisToUtf8(result.err) : result.err;
    EXPECT_EQ(out, kJapaneseReport) << name;
    if (missingSaidInJapanese) {
      EXPECT_EQ(err, kMissingJapanese) << name;
    }
    // Shift_JIS is no UTF-8 of the same words.
    if (c.words == kShiftJis) {
      EXPECT_NE(result.out, kJapaneseReport) << name;
    }
  }
}

// Scripts read --brief and --json: the same bytes in every language.
TEST(JapaneseWords, BriefAndJsonStayAsDocumented) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), damagedDisk());
  for (const char* form : {"--brief", "--json"}) {
    const std::vector<std::string> words{"d88info", form, "disk.d88", "missing.d88"};
    const RunResult english = run(kD88info, words, {}, dir);
    const RunResult japanese = run(kD88info, words, {"LANG=ja_JP.UTF-8"}, dir);
    EXPECT_EQ(japanese.out, english.out) << form;
    EXPECT_EQ(japanese.err, english.err) << form;
    EXPECT_EQ(japanese.status, english.status) << form;
    EXPECT_EQ(english.out.find("\xE3"), std::string::npos) << form;
  }
}

TEST(JapaneseWords, D88convertSaysWhatHappenedInJapanese) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), damagedDisk());
  fixture::Bytes cut = damagedDisk();
  cut.resize(20000);
  fixture::writeFile(dir.file("cut.d88"), cut);
  const bool missingSaidInJapanese = std::string(std::strerror(ENOENT)) == "No such file or directory";
  const struct {
    std::vector<std::string> words;
    int status;
    std::string err;
  } cases[] = {
      {{"d88convert", "disk.d88", "out.d88"}, 0, ""},
      {{"d88convert", "disk.d88", "disk.d88"}, 2, "d88convert：disk.d88はイメージそのものなので、手を付けません\n"},
      {{"d88convert", "cut.d88", "cut-out.d88"},
       0,
       "d88convert：警告：cut.d88：最後のディスクの終わりより17360バイト手前でファイルが終わっています。"
       "そのまま書き出します\n"},
      {{"d88convert", "missing.d88", "out2.d88"},
       1,
       missingSaidInJapanese ? "d88convert：missing.d88を読み取れません：そのようなファイルやフォルダはありません\n"
                             : ""},
      {{"d88convert"}, 1, "使い方：d88convert イメージ [イメージ ...] 出力.d88\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = run(kD88convert, c.words, {"LANG=ja_JP.UTF-8"}, dir);
    EXPECT_EQ(result.status, c.status) << c.words.back();
    EXPECT_EQ(result.out, "") << c.words.back();
    if (!c.err.empty()) {
      EXPECT_EQ(result.err, c.err) << c.words.back();
    }
  }
  // What it wrote is the same in either language.
  EXPECT_EQ(fixture::readFile(dir.file("out.d88")), damagedDisk());
  EXPECT_EQ(fixture::readFile(dir.file("cut-out.d88")), cut);
}

// The help in Japanese: the options as they are typed, the rest in words.
TEST(JapaneseWords, HelpIsJapaneseWithTheOptionsAsTheyAreTyped) {
  fixture::ScratchDir dir;
  for (const std::string& program : {kD88info, kD88convert}) {
    const RunResult japanese = run(program, {"program", "--help"}, {"LANG=ja_JP.UTF-8"}, dir);
    EXPECT_EQ(japanese.status, 0);
    const std::string usage = "使い方：program ";
    EXPECT_EQ(japanese.out.compare(0, usage.size(), usage), 0) << japanese.out;
    EXPECT_NE(japanese.out.find("終了ステータス："), std::string::npos);
    EXPECT_NE(japanese.out.find("--help"), std::string::npos);
    EXPECT_EQ(japanese.out.find("Usage"), std::string::npos);
  }
}

// A disk decoded from another format has no name: the words its converter
// put in the name field are said as where the disk was read from, in the
// catalog's words like a decoder's format line and notes.
TEST(JapaneseWords, ADecodedDiskHasNoNameButWhereItWasReadFrom) {
  fixture::ScratchDir dir;
  fixture::DiskBuilder marked = fixture::compactToolDisk();
  marked.sector(34, 4).status = 0xB0;
  fixture::writeFile(dir.file("disk.hfe"), fixture::hfeV1Image(marked));
  const RunResult japanese = run(kD88info, {"d88info", "disk.hfe"}, {"LANG=ja_JP.UTF-8"}, dir);
  EXPECT_EQ(japanese.status, 0);
  for (const char* line : {"\n形式：HFE v1、250 kbit/s、300 rpm、40シリンダ、2面\n",
                           "\nD88としての配置：37360バイト\n",
                           "\nディスク0（D88としての配置のオフセット0、0x0）\n",
                           "\n  名前：なし（HFE v1のイメージから読み取ったディスク）\n",
                           "\n  サイズ欄：37360、D88としての配置と一致\n",
                           "\n  注記：トラック34：5セクタ、データCRCエラー1個\n"}) {
    EXPECT_NE(japanese.out.find(line), std::string::npos) << line << japanese.out;
  }
  EXPECT_EQ(japanese.out.find("HFE v1 image"), std::string::npos);
  // English says so too: the converter's words are no name of the disk.
  const RunResult english = run(kD88info, {"d88info", "disk.hfe"}, {}, dir);
  EXPECT_NE(english.out.find("\n  name: none (read from HFE v1 image)\n"), std::string::npos) << english.out;
}

// Reads of which some sector side held no sector in one read are still
// reads with sectors: no warning that none was found.
TEST(JapaneseWords, SeveralDecodedReadsAreNotSaidToHoldNoSector) {
  fixture::ScratchDir dir;
  fixture::DiskBuilder marked = fixture::compactToolDisk();
  marked.sector(34, 4).status = 0xB0;
  fixture::writeFile(dir.file("a.hfe"), fixture::hfeV1Image(marked));
  fixture::writeFile(dir.file("b.hfe"), fixture::hfeV1Image(fixture::compactToolDisk()));
  for (const std::vector<std::string>& locale : {std::vector<std::string>{}, {"LANG=ja_JP.UTF-8"}}) {
    const RunResult result = run(kD88info, {"d88info", "--reads", "a.hfe", "b.hfe"}, locale, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find("no sector found"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("セクタが見つかりません"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(locale.empty() ? "\nsectors: 35 clean in read 1, 1 from read 2\n"
                                             : "\nセクタ：読み取り1で正常35個、ほか1個は読み取り2で正常\n"),
              std::string::npos)
        << result.out;
  }
}

// Words the report takes from elsewhere and translates where it shows them
// (a status's name, how a merged sector was had): the catalog check cannot
// see them in the code, so each is asked for here.
TEST(JapaneseWords, EveryStatusAndSourceHasItsWords) {
  useLanguage(Language::kJapanese);
  for (const SectorStatus& status : kSectorStatuses) {
    EXPECT_STRNE(tr(status.words), status.words);
  }
  for (const SectorMethod method : {SectorMethod::kClean, SectorMethod::kPll, SectorMethod::kMajority,
                                    SectorMethod::kRecombined, SectorMethod::kNone}) {
    EXPECT_STRNE(tr(sectorMethodName(method)), sectorMethodName(method));
  }
  useLanguage(Language::kEnglish);
}

}  // namespace
