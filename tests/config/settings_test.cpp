/*
 * Writes small settings files into a temporary program folder and checks what the accessors make
 * of them: number syntax, defaults, the error for a missing local number, file paths, locale
 * formats and warnings. A test builds its own folder without a settings file, writes the text of a
 * case over the previous one and calls the accessor with folder.Env(). Because one folder serves
 * many cases, the tests also depend on the accessors reading the file anew at each call.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/settings_warnings.h"
#include "platform/error.h"
#include "platform/file_locations.h"
#include "support/program_folder.h"

namespace rostermark {
namespace {

TEST(Settings, FileIsProgramPathWithIniExtension) {
  testing::ProgramFolder folder(false);
  EXPECT_EQ(GetSettingsFileName(folder.Env()), folder.SettingsFile());
}

TEST(Settings, PortNumber) {
  struct Case {
    const char* line;
    std::int32_t port;
  };
  // Hexadecimal is accepted with 0x, 0X or $: 1F91 is 4096 + 3840 + 144 + 1 = 8081. Text that is
  // not a number as a whole, such as "80 80" or a bare "0x", gives 8080 and not its leading
  // digits. A negative number is returned as written, so this accessor applies no lower limit.
  const Case cases[] = {
      {"PortNumber=9000", 9000},   {"portnumber = 9001", 9001}, {"PortNumber=0x1F91", 8081},
      {"PortNumber=0X1f91", 8081}, {"PortNumber=$1F91", 8081},  {"PortNumber=\"8082\"", 8082},
      {"PortNumber=-5", -5},       {"PortNumber=+80", 80},      {"PortNumber=abc", 8080},
      {"PortNumber=0x", 8080},     {"PortNumber=", 8080},       {"PortNumber=80 80", 8080},
      {"Other=1", 8080},
  };
  testing::ProgramFolder folder(false);
  EXPECT_EQ(GetPortNumber(folder.Env()), kDefaultPortNumber) << "missing file";
  for (const Case& c : cases) {
    // The upper-case section name and the CR LF line ends are part of the test: neither may keep
    // the key from being found.
    folder.WriteSettings(std::string("[SETTINGS]\r\n") + c.line + "\r\n");
    EXPECT_EQ(GetPortNumber(folder.Env()), c.port) << c.line;
  }
}

TEST(Settings, ConnectionLimitsFallBackToTheirDefaults) {
  struct Case {
    const char* lines;
    std::int32_t connections, per_address, header_seconds;
  };
  // The last row gives a zero, a negative number and a word, one for each key, and each falls back
  // to the default of its own key.
  const Case cases[] = {
      {"", 16384, 512, 20},
      {"MaxConnections=100\nMaxConnectionsPerAddress=7\nRequestHeaderTimeoutSeconds=3\n", 100, 7,
       3},
      {"MaxConnections=0\nMaxConnectionsPerAddress=-1\nRequestHeaderTimeoutSeconds=x\n", 16384, 512,
       20},
  };
  testing::ProgramFolder folder(false);
  for (const Case& c : cases) {
    folder.WriteSettings(std::string("[Settings]\n") + c.lines);
    const ConnectionSettings limits = GetConnectionSettings(folder.Env());
    EXPECT_EQ(limits.max_connections, c.connections) << c.lines;
    EXPECT_EQ(limits.max_per_address, c.per_address) << c.lines;
    EXPECT_EQ(limits.header_deadline, std::chrono::seconds(c.header_seconds)) << c.lines;
  }
}

TEST(Settings, LocalNumberEmptyOrMissingNamesTheFullPath) {
  testing::ProgramFolder folder(false);
  // The message is compared word for word, so a change to its wording in the accessor has to be
  // made here as well.
  const std::string expected = "LocalNumber not specifed in " + folder.SettingsFile();
  // These are the ways to have no local number: an empty file, an empty value, a pair of quotes
  // with nothing between them, another key only, and the right key in the wrong section.
  for (const char* content : {"", "[Settings]\nLocalNumber=\n", "[Settings]\nLocalNumber=\"\"\n",
                              "[Settings]\nPortNumber=1\n", "[Other]\nLocalNumber=17\n"}) {
    folder.WriteSettings(content);
    try {
      GetLocalNumber(folder.Env());
      // Reached only when the accessor returns without throwing, which would otherwise pass
      // unnoticed.
      ADD_FAILURE() << "no error for: " << content;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), expected) << content;
    }
  }
  // The number is text: the blanks around it are dropped, but the leading zeros must survive.
  // Section and key names match in lower case too.
  folder.WriteSettings("[settings]\nlocalnumber= 00417 \n");
  EXPECT_EQ(GetLocalNumber(folder.Env()), "00417");
}

TEST(Settings, MissingFileLocalNumberFailsToo) {
  testing::ProgramFolder folder(false);
  // Without a file the local number is an error, while the password next to it is optional and
  // reads as empty.
  EXPECT_THROW(GetLocalNumber(folder.Env()), Exception);
  EXPECT_EQ(GetCustomPassword(folder.Env()), "");
}

TEST(Settings, EditsAreSeenAtTheNextRead) {
  testing::ProgramFolder folder(false);
  folder.WriteSettings("[Settings]\nCustomPassword=first\n");
  EXPECT_EQ(GetCustomPassword(folder.Env()), "first");
  // The quotes are stripped and the blank between the words is kept.
  folder.WriteSettings("[Settings]\nCustomPassword='second one'\nPortNumber=81\n");
  EXPECT_EQ(GetCustomPassword(folder.Env()), "second one");
  EXPECT_EQ(GetPortNumber(folder.Env()), 81);
  // Both keys are gone from the file now, so the empty result shows that the earlier password is
  // not remembered.
  folder.WriteSettings("[Settings]\n");
  EXPECT_EQ(GetCustomPassword(folder.Env()), "");
}

TEST(Settings, SiblingUtilityFileLiesOneFolderUp) {
  testing::ProgramFolder folder(false);
  // The parent folder is expressed by appending "/../" and is not resolved, so the expected
  // strings keep the dots.
  EXPECT_EQ(SysdbaIniFolder(folder.Env()), folder.Folder() + "/../");
  EXPECT_EQ(SysdbaIniPath(folder.Env()), folder.Folder() + "/../RostermarkUtils_.ini");
  // Writing the program file also creates Apps/Monitor. That folder has to exist for the system to
  // follow Apps/Monitor/.. when the file in Apps is read below.
  folder.WriteFile("Apps/Monitor/Monitor", "");
  testing::TestEnv nested;
  nested.files = platform::LocateFiles(folder.Folder() + "/Apps/Monitor/Monitor");
  EXPECT_EQ(SysdbaIniPath(nested), folder.Folder() + "/Apps/Monitor/../RostermarkUtils_.ini");
  // The path really reaches the file in the folder above.
  folder.WriteFile("Apps/RostermarkUtils_.ini", "[Custom]\nData=abc\n");
  EXPECT_EQ(platform::IniFile(SysdbaIniPath(nested)).ReadString("Custom", "Data", ""), "abc");
  // A host that knows none of the program's files knows no such file either.
  EXPECT_EQ(SysdbaIniPath(testing::TestEnv()), "");
}

TEST(Settings, LocaleFormatsComeFromTheSettingsFile) {
  testing::ProgramFolder folder(false);
  // No file exists yet, so this is the built-in format; the next reading takes both formats from
  // [Locale].
  EXPECT_EQ(GetLocaleFormats(folder.Env()).short_date, "M/d/yyyy");
  folder.WriteSettings("[Locale]\nShortDateFormat=dd.MM.yyyy\nLongTimeFormat=HH:mm:ss\n");
  const platform::LocaleFormats formats = GetLocaleFormats(folder.Env());
  EXPECT_EQ(formats.short_date, "dd.MM.yyyy");
  EXPECT_EQ(formats.long_time, "HH:mm:ss");
}

// A wait of 0 would mean no time limit at all to the HTTP client: only a positive number counts.
TEST(Settings, SupportTimeoutIsAPositiveNumberOfSecondsElse90) {
  testing::ProgramFolder folder(false);
  EXPECT_EQ(GetSupportTimeoutSeconds(folder.Env()), 90);
  // Zero and negative numbers are treated like text that is no number, and 0x10 shows that
  // hexadecimal works here too, giving 16.
  const struct {
    const char* value;
    std::int32_t seconds;
  } cases[] = {{"15", 15}, {"0", 90}, {"-5", 90}, {"soon", 90}, {"", 90}, {"0x10", 16}};
  for (const auto& c : cases) {
    folder.WriteSettings(std::string("[Settings]\nSupportTimeoutSeconds=") + c.value + "\n");
    EXPECT_EQ(GetSupportTimeoutSeconds(folder.Env()), c.seconds) << c.value;
  }
}

// A setting that does not read as written is named with the value used instead.
TEST(Settings, WarningsNameTheKeyAndTheValueUsedInstead) {
  testing::ProgramFolder folder(false);
  const std::string path = folder.SettingsFile();
  struct Case {
    const char* content;
    std::vector<std::string> warnings;
  };
  // The lists are compared in order: PortNumber is reported first although LocalNumber stands
  // above it in the file. "S-42" brings no warning because it holds digits. A key outside any
  // section and a section with a different name both count as having no [Settings] section, which
  // gives a single warning for the file and none for the key.
  const Case cases[] = {
      {"[Settings]\nPortNumber=8081\nLocalNumber=S-42\n", {}},
      {"[Settings]\nPortNumber=abc\n",
       {"PortNumber=abc in " + path + " is not a number; 8080 is used instead"}},
      {"[Settings]\nLocalNumber=abc\nPortNumber=0x\n",
       {"PortNumber=0x in " + path + " is not a number; 8080 is used instead",
        "LocalNumber=abc in " + path + " holds no digit; 0000 is used instead"}},
      {"PortNumber=9000\n",
       {path + " has no [Settings] section; the defaults are used (PortNumber=8080)"}},
      {"[Setting]\nPortNumber=9000\n",
       {path + " has no [Settings] section; the defaults are used (PortNumber=8080)"}},
  };
  for (const Case& c : cases) {
    folder.WriteSettings(c.content);
    EXPECT_EQ(SettingsWarnings(folder.Env()), c.warnings) << c.content;
  }
  // Removing the file separates two cases: a file without the section is reported, a file that
  // does not exist is not.
  std::remove(path.c_str());
  EXPECT_TRUE(SettingsWarnings(folder.Env()).empty()) << "a missing file means the defaults";
}

}  // namespace
}  // namespace rostermark
