/*
 * Pins down how INI text is read: section and key lookup, quotes, the length cut, encodings,
 * integer conversion, and the re-reading of a file that changes. Text goes straight into
 * IniFile::FromBytes where only the parsing matters; the tests of paths, UTF-16 and WatchedIniFile
 * use files in a program folder. Reads take a default that comes back when the key is not found.
 */
#include "platform/ini_file.h"
#include "platform/watched_ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

// One INI text, one lookup in it and the value wanted. The name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct LookupCase {
  const char* name;
  std::string content;
  const char* section;
  const char* key;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LookupCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

// The default is a text that no row stores, which tells a key that is absent from one whose value
// is empty.
TEST_P(IniLookup, ReadsValueByProfileRules) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(IniFile::FromBytes(c.content).ReadString(c.section, c.key, "<default>"), c.expected);
}

// Blanks are trimmed before the quotes go, so a quoted value keeps its inner blanks. Only one
// matching outer pair is removed: ""x"" becomes "x". Sections of the same name act as one, and the
// earliest key in file order wins. An invalid byte such as FF turns into U+FFFD, the bytes EF BF
// BD. The literals around that byte are split because a following b would be read as one more hex
// digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniLookup,
    ::testing::Values(
        LookupCase{"SectionAndKeyIgnoreCase", "[SETTINGS]\nportnumber=9000\n", "Settings",
                   "PortNumber", "9000"},
        LookupCase{"ValueTrimmed", "[s]\n  k  =  a b  \t\n", "s", "k", "a b"},
        LookupCase{"DoubleQuotesStripped", "[s]\nk= \" a b \" \n", "s", "k", " a b "},
        LookupCase{"SingleQuotesStripped", "[s]\nk='x'\n", "s", "k", "x"},
        LookupCase{"OnlyOnePairOfQuotesStripped", "[s]\nk=\"\"x\"\"\n", "s", "k", "\"x\""},
        LookupCase{"MismatchedQuotesKept", "[s]\nk=\"x'\n", "s", "k", "\"x'"},
        LookupCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "\""},
        LookupCase{"FirstKeyWins", "[s]\nk=first\nK=second\n", "s", "k", "first"},
        LookupCase{"RepeatedSectionContinuesFirst", "[s]\na=1\n[t]\nk=t\n[S]\nk=later\nb=2\n", "s",
                   "k", "later"},
        LookupCase{"EarlierSectionKeyWinsOverRepeat", "[s]\nk=early\n[S]\nk=late\n", "s", "k",
                   "early"},
        LookupCase{"ValueMayHoldEquals", "[s]\nk=a=b\n", "s", "k", "a=b"},
        LookupCase{"EmptyValueIsNotDefault", "[s]\nk=\n", "s", "k", ""},
        LookupCase{"SemicolonLineIsComment", "[s]\n;k=commented\n  ; k=also\n", "s", "k",
                   "<default>"},
        LookupCase{"SemicolonInValueKept", "[s]\nk=a;b\n", "s", "k", "a;b"},
        LookupCase{"KeyBeforeAnySectionIgnored", "k=orphan\n[s]\n", "s", "k", "<default>"},
        LookupCase{"KeyOfOtherSectionNotFound", "[a]\nk=1\n[b]\n", "b", "k", "<default>"},
        LookupCase{"MissingSection", "[a]\nk=1\n", "x", "k", "<default>"},
        LookupCase{"CrlfLineEnds", "[s]\r\nk=v\r\nj=w\r\n", "s", "j", "w"},
        LookupCase{"LastLineWithoutNewline", "[s]\nk=v", "s", "k", "v"},
        LookupCase{"SectionNameTrimmed", " [ s ] \nk=v\n", "s", "k", "v"},
        LookupCase{"Utf8BomSkipped", "\xEF\xBB\xBF[s]\nk=\xC3\xA9t\xC3\xA9\n", "s", "k",
                   "\xC3\xA9t\xC3\xA9"},
        LookupCase{"InvalidUtf8Replaced",
                   "[s]\nk=a\xFF"
                   "b\n",
                   "s", "k",
                   "a\xEF\xBF\xBD"
                   "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, ValueIsCutTo2047CodeUnitsAfterQuotesGo) {
  // With its quotes the first value is 3002 characters long. Cutting before stripping would spend
  // one of the 2047 places on the opening quote and lose the closing one. The second value shows
  // that exactly 2047 characters still fit.
  const std::string long_value(3000, 'x');
  const IniFile ini =
      IniFile::FromBytes("[s]\nk=\"" + long_value + "\"\nj=" + std::string(2047, 'y') + "\n");
  EXPECT_EQ(ini.ReadString("s", "k", ""), std::string(2047, 'x'));
  EXPECT_EQ(ini.ReadString("s", "j", ""), std::string(2047, 'y'));
}

TEST(IniFile, CutCountsUtf16UnitsAndKeepsSurrogatePairsWhole) {
  // U+00E9 is 2 bytes but one unit; U+1F600 is 4 bytes and two units.
  const std::string e_acute = "\xC3\xA9";
  // 2100 accented letters take 4200 bytes but 2100 units, so 2047 letters, or 4094 bytes, remain.
  // Counting bytes would keep only 1023 of them.
  std::string accents;
  for (int i = 0; i < 2100; ++i) accents += e_acute;
  std::string accents_2047;
  for (int i = 0; i < 2047; ++i) accents_2047 += e_acute;
  // After 2046 letters the emoji brings the value to 2048 units, one too many. Cutting at 2047
  // would leave half a surrogate pair, so the whole emoji is dropped and 2046 units remain.
  const std::string emoji = "\xF0\x9F\x98\x80";
  const IniFile ini =
      IniFile::FromBytes("[s]\na=" + accents + "\nb=" + std::string(2046, 'z') + emoji + "\n");
  EXPECT_EQ(ini.ReadString("s", "a", ""), accents_2047);
  EXPECT_EQ(ini.ReadString("s", "b", ""), std::string(2046, 'z'));
}

TEST(IniFile, ReadsUtf16LittleEndianWithBom) {
  const std::u16string text = u"[Settings]\r\nName=\u00e9t\u00e9 \U0001F600\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    // The low byte goes first, as the mark FF FE announces. U+1F600 is the pair D83D DE00 and is
    // written as 3D D8 00 DE.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  testing::ProgramFolder folder(false);
  folder.WriteFile("utf16.ini", bytes);
  const IniFile ini(folder.Folder() + "/utf16.ini");
  EXPECT_EQ(ini.ReadString("settings", "name", ""), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(IniFile, MissingOrUnreadablePathReadsAsDefaults) {
  testing::ProgramFolder folder(false);
  // The second path is the folder itself: it exists but cannot be read as a file, and has to
  // behave like an absent one.
  for (const std::string& path : {folder.Folder() + "/absent.ini", folder.Folder()}) {
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("s", "k", "dflt"), "dflt") << path;
    EXPECT_EQ(ini.ReadInteger("s", "k", 7), 7) << path;
    EXPECT_TRUE(ini.ReadSection("s").empty()) << path;
  }
}

TEST(IniFile, ReadSectionGivesPairsInFileOrderFirstKeyWinning) {
  const IniFile ini = IniFile::FromBytes(
      "[Drives]\nD=/data\nC = \"/\"\n; E=/comment\nnot a pair\nd=/later\n[Other]\nX=1\n"
      "[drives]\nF=/mnt/f\n");
  // Keys keep the spelling of the file, and values lose their quotes. The later d is dropped as a
  // repeat of D, the comment and the line without an equals sign are skipped, and F from the
  // repeated section follows the pairs of the first.
  const IniFile::Pairs expected = {{"D", "/data"}, {"C", "/"}, {"F", "/mnt/f"}};
  EXPECT_EQ(ini.ReadSection("DRIVES"), expected);
  EXPECT_TRUE(ini.SectionExists("other"));
  EXPECT_FALSE(ini.SectionExists("services"));
}

TEST(IniFile, ReadIntegerFallsBackToDefaultOnlyWhenNotANumber) {
  // 0x1F91 is 4096 + 3840 + 144 + 1 = 8081. An empty value counts as no number and gives the
  // default here, whereas ReadString returns it as it is.
  const IniFile ini = IniFile::FromBytes("[s]\nhex=0x1F91\nbad=12a\nempty=\n");
  EXPECT_EQ(ini.ReadInteger("s", "hex", 1), 8081);
  EXPECT_EQ(ini.ReadInteger("s", "bad", 1), 1);
  EXPECT_EQ(ini.ReadInteger("s", "empty", 1), 1);
  EXPECT_EQ(ini.ReadInteger("s", "absent", 1), 1);
}

TEST(ParseIniInteger, ConvertsByIntegerRules) {
  struct Case {
    const char* text;
    bool converts;
    std::int32_t value;
  };
  // Hexadecimal digits may fill all 32 bits and are then taken as signed, so $FFFFFFFF is -1,
  // while decimal 2147483648 is out of range and fails. A minus may precede $ but not 0x. The
  // whole text has to be a number: a trailing blank is enough to fail.
  const Case cases[] = {
      {"8081", true, 8081},
      {"+12", true, 12},
      {"-5", true, -5},
      {"$1F91", true, 8081},
      {"$1f91", true, 8081},
      {"0x1F91", true, 8081},
      {"0X1f91", true, 8081},
      {"0x1", true, 1},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"007", true, 7},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"0x", false, 0},
      {"$", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"12 ", false, 0},
      {"1.5", false, 0},
      {"-0x10", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    // The start value matches no row, so a conversion that reports success without storing a
    // result is noticed. After a failure the value is left unchecked.
    std::int32_t value = 12345;
    EXPECT_EQ(ParseIniInteger(c.text, value), c.converts) << c.text;
    if (c.converts) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// A watched file answers every change at the next read: a rewrite of the same size, another
// path, the file removed.
TEST(WatchedIniFile, ReadsEachChangeAtTheNextRead) {
  const testing::ProgramFolder folder(false);
  const std::string a = folder.Folder() + "/a.ini";
  const std::string b = folder.Folder() + "/b.ini";
  WatchedIniFile watched;
  EXPECT_EQ(watched.Read(a).ReadString("S", "k", "none"), "none");  // no file yet
  folder.WriteFile("a.ini", "[S]\nk=1\n");
  folder.WriteFile("b.ini", "[S]\nk=b\n");
  EXPECT_EQ(watched.Read(a).ReadString("S", "k", "none"), "1");
  EXPECT_EQ(watched.Read(a).ReadString("S", "k", "none"), "1");
  // The new text is as long as the old and follows at once, so neither the size nor a coarse
  // modification time is enough to notice it.
  folder.WriteFile("a.ini", "[S]\nk=2\n");
  EXPECT_EQ(watched.Read(a).ReadString("S", "k", "none"), "2");
  // Going to the other path and back must not answer with the content last read for a different
  // file.
  EXPECT_EQ(watched.Read(b).ReadString("S", "k", "none"), "b");
  EXPECT_EQ(watched.Read(a).ReadString("S", "k", "none"), "2");
  // A removed file reads as defaults again, not as its last known content.
  std::remove(a.c_str());
  EXPECT_EQ(watched.Read(a).ReadString("S", "k", "none"), "none");
}

}  // namespace
}  // namespace rostermark::platform
