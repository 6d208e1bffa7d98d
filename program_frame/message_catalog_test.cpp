#include "message_catalog.h"
#include "shift_jis_text.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog_table.h"
#include "user_language.h"

namespace {

// The conversions of a printf format, each as its type letter ("<" for a
// macro's, as the .po writes PRIu64), and whether any is positional.
std::string conversionsOf(const char* format, bool& positional) {
  std::string kinds;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (*p == '<') {
      kinds += '<';
      while (*p != '\0' && *p != '>') ++p;
    } else {
      while (*p != '\0' && std::string("-+ #0123456789.hlLqjzt$").find(*p) != std::string::npos) {
        if (*p == '$') positional = true;
        ++p;
      }
      kinds += *p;
    }
    if (*p == '\0') break;
  }
  return kinds;
}

// English until told otherwise, and English again after each case.
class MessageCatalog : public ::testing::Test {
 protected:
  void TearDown() override { useLanguage(Language::kEnglish); }
};

// A translated format is handed the English one's arguments: any other
// conversion, or another order, would read them wrongly.
TEST_F(MessageCatalog, EveryTranslationTakesItsMsgidsArgumentsInOrder) {
  ASSERT_GT(kJapaneseCatalogSize, 100u);
  for (std::size_t i = 0; i < kJapaneseCatalogSize; ++i) {
    const CatalogEntry& entry = kJapaneseCatalog[i];
    bool positional = false;
    EXPECT_EQ(conversionsOf(entry.msgstr, positional), conversionsOf(entry.msgid, positional)) << entry.msgid;
    EXPECT_FALSE(positional) << entry.msgid;
  }
  EXPECT_EQ(kJapaneseCatalog[kJapaneseCatalogSize].msgid, nullptr);
}

TEST_F(MessageCatalog, EnglishIsTheMsgidItself) {
  const char* msgid = "  boot sector: ";
  EXPECT_EQ(tr(msgid), msgid);
  EXPECT_EQ(trText("track 3: the file ends before record 0"), "track 3: the file ends before record 0");
}

TEST_F(MessageCatalog, JapaneseComesFromTheCatalogAndUnknownWordsStayEnglish) {
  useLanguage(Language::kJapanese);
  EXPECT_STREQ(tr("  boot sector: "), "  ブートセクタ：");
  EXPECT_STREQ(tr("no such message"), "no such message");
  // A system without a converter for the code page (a bare cross sysroot)
  // says in Shift_JIS what it can: English.
  if (shiftJisToUtf8("\x93\x56") != "\xE5\xA4\xA9") GTEST_SKIP() << "no Shift_JIS converter on this system";
  useLanguage(Language::kJapanese, true);
  EXPECT_STREQ(tr("  boot sector: "), "  \x83u\x81[\x83g\x83Z\x83N\x83^\x81\x46");
  EXPECT_EQ(trText("data CRC error"), "\x83\x66\x81[\x83^CRC\x83G\x83\x89\x81[");
}

// Text worded elsewhere is translated by the format that worded it, its
// arguments carried over and those that are words themselves translated.
TEST_F(MessageCatalog, TextWordedElsewhereIsTranslatedWithItsArguments) {
  useLanguage(Language::kJapanese);
  const struct {
    const char* english;
    const char* japanese;
  } cases[] = {
      {"track 3: the file ends before record 0", "トラック3：レコード0の前でファイルが終わっています"},
      {"track 34: record 3 (17/0/4/3) has status 0xb0, data CRC error: its data is what the drive returned",
       "トラック34：レコード3（17/0/4/3）のステータスは0xb0（データCRCエラー）です。データはドライブが返したままのものです"},
      {"5 sectors, 1 data CRC error", "5セクタ、データCRCエラー1個"},
      {"5 sectors", "5セクタ"},
      {"1 sector, 2 ID CRC errors, 1 data CRC error, 3 without data",
       "1セクタ、ID CRCエラー2個、データCRCエラー1個、データのないもの3個"},
      {"sectors: 409 clean in read 1, 1 from read 2, 1 recovered",
       "セクタ：読み取り1で正常409個、ほか1個は読み取り2で正常、復元1個"},
      {"HFE v1, 250 kbit/s, 300 rpm, 40 cylinders, 2 sides", "HFE v1、250 kbit/s、300 rpm、40シリンダ、2面"},
      {"2 reads of one disk merged (SCP, 3 revolutions; SCP, 1 revolution)",
       "同じディスクの2回の読み取りを統合（SCP、3回転／SCP、1回転）"},
      // No entry words it: left as it is.
      {"the stream ends with result code 7", "the stream ends with result code 7"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trText(c.english), c.japanese) << c.english;
}

// A note may hold a hostile file's text: the search for the format that
// worded it stays short whatever it holds.
TEST_F(MessageCatalog, HostileTextIsLeftAsItIs) {
  useLanguage(Language::kJapanese);
  const std::string text = "comment: " + std::string(4000, ',') + std::string(4000, ' ');
  EXPECT_EQ(trText(text), "コメント：" + text.substr(9));
  // Each ", " an argument of the one before: translated a few deep, the
  // rest left as it is.
  std::string pairs;
  for (int i = 0; i < 2000; ++i) pairs += ", ";
  const std::string said = trText(pairs);
  ASSERT_GE(said.size(), 100u);
  EXPECT_EQ(said.substr(said.size() - 100), pairs.substr(pairs.size() - 100));
}

TEST(UserLanguage, TheFirstSetVariableDecidesAsPosixOrdersThem) {
  const struct {
    const char *lcAll, *lcMessages, *lang;
    bool japanese, shiftJis, found;
  } cases[] = {
      {nullptr, nullptr, nullptr, false, false, false},
      {nullptr, nullptr, "ja_JP.UTF-8", true, false, true},
      {nullptr, nullptr, "ja_JP", true, false, true},
      {nullptr, nullptr, "ja", true, false, true},
      {nullptr, nullptr, "ja_JP.utf8@cjknarrow", true, false, true},
      {nullptr, nullptr, "ja_JP.SJIS", true, true, true},
      {nullptr, nullptr, "ja_JP.Shift_JIS", true, true, true},
      {nullptr, nullptr, "ja_JP.CP932", true, true, true},
      {nullptr, nullptr, "ja_JP.PCK", true, true, true},
      // A codeset the programs do not write: English, which shows everywhere.
      {nullptr, nullptr, "ja_JP.eucJP", false, false, true},
      {nullptr, nullptr, "en_US.UTF-8", false, false, true},
      {"C", nullptr, "ja_JP.UTF-8", false, false, true},
      {"ja_JP.UTF-8", nullptr, "C", true, false, true},
      {"", "ja_JP.SJIS", "C", true, true, true},
      {nullptr, "C", "ja_JP.UTF-8", false, false, true},
      {"", "", "", false, false, false},
      {nullptr, nullptr, "jam", true, false, true},
  };
  for (const auto& c : cases) {
    bool found = true;
    const UserLanguage language = languageOfLocale(c.lcAll, c.lcMessages, c.lang, found);
    const std::string name = std::string(c.lcAll ? c.lcAll : "-") + "/" + (c.lcMessages ? c.lcMessages : "-") + "/" +
                             (c.lang ? c.lang : "-");
    EXPECT_EQ(language.japanese, c.japanese) << name;
    EXPECT_EQ(language.shiftJis, c.shiftJis) << name;
    EXPECT_EQ(found, c.found) << name;
  }
}

}  // namespace
