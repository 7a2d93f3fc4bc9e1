// --check-config against the private Firebird server: it logs on for real, so it says "ok" only
// when the service can work, and each problem that breaks production gets a FAIL line that names
// it and says what to do, with exit code 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_program.h"
#include "support/firebird_server.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

using testing::ChildProgram;
using testing::ProgramFolder;

// A program folder whose installation folder uses the private server's tools and firebird.conf
// (naming its port) and knows one alias, "stock", of a fresh database.
class CheckConfig : public ::testing::Test {
 protected:
  // Builds the chain that the check follows: registry.reg names the installation folder, its
  // firebird.conf gives the server's port, and its aliases.conf leads to the database. Each test
  // gets a new chain, so a test can spoil its settings without touching another's.
  void SetUp() override {
    // The slash at the end is needed, since the names below are appended to it directly.
    const std::string install = folder_.Folder() + "/fb/Firebird_2_5/";
    std::filesystem::create_directories(install + "bin");
    for (const char* entry : {"bin/gfix", "bin/gbak", "bin/gstat", "bin/isql", "firebird.conf"}) {
      // The tools and firebird.conf are links to the private server's files, while aliases.conf is
      // written as a file of this folder, so the server's own aliases stay as they are.
      std::filesystem::create_symlink(testing::FirebirdInstallFolder() + entry, install + entry);
    }
    database_ = folder_.Folder() + "/data/stock.fdb";
    std::filesystem::create_directories(folder_.Folder() + "/data");
    testing::CreateDatabase(database_);
    folder_.WriteFile("fb/Firebird_2_5/aliases.conf", "stock = " + database_ + "\n");
    folder_.WriteFile("registry.reg",
                      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                      "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                          install + "\"\n");
    testing::WriteTestSalts(folder_);
    http_port_ = std::to_string(testing::FreePort());
  }

  // Writes the settings (mode 600, as a file holding a password must be).
  void Settings(const std::string& text) const {
    folder_.WriteSettings(text);
    chmod(folder_.SettingsFile().c_str(), 0600);
  }
  // Settings with which the check passes, four lines long. Whatever a test appends begins on the
  // fifth line, and the positions expected in the messages below count on that.
  std::string Sound() const {
    return "[Settings]\nPortNumber=" + http_port_ +
           "\nLocalNumber=42\nCustomPassword=" + testing::FirebirdPassword() + "\n";
  }

  // Keeps the output twice: split into lines for the searches, and whole for the failure messages.
  struct Run {
    int code;
    std::vector<std::string> lines;
    std::string text;
    // One and the same line must meet all three conditions; a level on one line and the text on
    // another do not count. The space before the check's name and the colon after it keep a longer
    // name from matching.
    bool Has(const std::string& level, const std::string& check, const std::string& part) const {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(level) && line.find(" " + check + ": ") != std::string::npos &&
               line.find(part) != std::string::npos;
      });
    }
  };
  Run Check() const {
    ChildProgram check(folder_.Folder(), {"--check-config"},
                       {"ROSTERMARK_REGISTRY=" + folder_.Folder() + "/registry.reg"});
    // The members of a braced list are evaluated from left to right, so Wait has returned before
    // Stdout is read. Moving the text before the code would break that.
    Run run{check.Wait(std::chrono::seconds(60)), {}, check.Stdout()};
    std::istringstream in(run.text);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
  }

  ProgramFolder folder_{false};
  std::string database_;
  std::string http_port_;
};

TEST_F(CheckConfig, SaysOkOnlyAfterLoggingOnAndReadingEveryAlias) {
  Settings(Sound());
  const Run run = Check();
  EXPECT_EQ(run.code, 0) << run.text;
  // The settings give no FirebirdPort, so the port must come from the linked firebird.conf, and
  // the report has to name that file as its source.
  EXPECT_TRUE(run.Has("ok", "server",
                      "answers on localhost port " + testing::FirebirdPort() +
                          " (RemoteServicePort in " + folder_.Folder() +
                          "/fb/Firebird_2_5/firebird.conf)"))
      << run.text;
  EXPECT_TRUE(run.Has("ok", "password", "CustomPassword in " + folder_.SettingsFile())) << run.text;
  // 20000 is the sweep interval Firebird gives a new database, so the number shows that the header
  // was really read.
  EXPECT_TRUE(run.Has("ok", "alias stock",
                      database_ + ": SYSDBA logged on through the server, header read (sweep "
                                  "interval 20000)"))
      << run.text;
  EXPECT_TRUE(run.Has("ok", "backup stock", folder_.Folder() + "/data/Backup/Temp will be made"))
      << run.text;
  // The password is named by its source, never shown.
  EXPECT_EQ(run.text.find(testing::FirebirdPassword()), std::string::npos);
}

TEST_F(CheckConfig, EachStateThatBreaksProductionFailsWithWhatToDo) {
  // Nothing in this test listens on the port, so a connection to it finds no server.
  const std::string closed_port = std::to_string(testing::FreePort());
  const std::string base = "[Settings]\nPortNumber=" + http_port_ + "\n";
  const std::string password = "CustomPassword=" + testing::FirebirdPassword() + "\n";
  // Each case spoils one thing and names the check that must fail and part of its message. base
  // has two lines and no LocalNumber, so the misspelled key stands on the third. Sound() has four,
  // so after "[Monitoring]" on the fifth the bad value stands on the sixth.
  const struct {
    std::string settings;
    std::string check;
    std::string text;
  } cases[] = {
      {base + password, "settings", "LocalNumber is empty"},
      {base + "LocalNumbr=42\n" + password, "settings",
       "line 3: unknown key LocalNumbr in [Settings], so its value is never used"},
      {Sound() + "[Monitoring]\nBackupMaxAgeHours=abc\n", "settings",
       "line 6: BackupMaxAgeHours=abc is not a whole number"},
      {Sound() + "just some words\n", "settings", "line 5: 'just some words' is neither key=value"},
      {Sound() + "[Setings]\nPortNumber=1\n", "settings", "line 5: unknown section [Setings]"},
      {base + "LocalNumber=42\nCustomPassword=wrong\n", "alias stock",
       "the server refuses the password (CustomPassword in "},
      {base + "LocalNumber=42\n", "password", "PasswordAlphabet not specified in "},
      {Sound() + "FirebirdPort=" + closed_port + "\n", "server",
       "nothing answers on localhost port " + closed_port + " (FirebirdPort in "},
  };
  // The settings are written anew for each case. The checks are not fatal, so one failing case
  // does not hide the ones after it.
  for (const auto& c : cases) {
    Settings(c.settings);
    const Run run = Check();
    EXPECT_EQ(run.code, 1) << c.settings << "\n" << run.text;
    EXPECT_TRUE(run.Has("FAIL", c.check, c.text)) << c.settings << "\n" << run.text;
  }
}

TEST_F(CheckConfig, EachJobIsReportedWithItsNextRunOrWhatLeavesItOut) {
  // One good job, one with an impossible hour and one whose only date has passed; each must get a
  // line of its own at a different level.
  Settings(Sound() +
           "[Job:nightly]\nDatabase=stock\nAction=Backup\nWhen=*-*-* 02:30\n"
           "Destination=/var/backups/firebird\nKeepLast=7\n"
           "[Job:broken]\nDatabase=stock\nAction=Sweep\nWhen=*-*-* 25:00\n"
           "[Job:past]\nDatabase=stock\nAction=Validate\nWhen=2020-01-01\n");
  const Run run = Check();
  EXPECT_EQ(run.code, 1) << run.text;
  EXPECT_TRUE(run.Has("ok", "job", "nightly: Backup of stock at \"*-*-* 02:30\", next run "))
      << run.text;
  // Looks for the time of day alone, because the date of the next run depends on the day the test
  // runs.
  EXPECT_TRUE(run.Has("ok", "job", " 02:30:00 ")) << run.text;
  EXPECT_TRUE(run.Has("FAIL", "job", "[Job:broken] When: hour 25 is outside 0..23")) << run.text;
  // The schedule is well formed but has no run left, which earns a warning and not a FAIL.
  EXPECT_TRUE(run.Has("warning", "job", "past: Validate of stock at \"2020-01-01\" never runs"))
      << run.text;
  // Job sections have free names, so the check that rejects "[Setings]" must let them through.
  EXPECT_EQ(run.text.find("unknown section"), std::string::npos) << run.text;
}

}  // namespace
}  // namespace rostermark
