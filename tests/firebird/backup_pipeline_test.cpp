// The backup pipeline's names, megabyte figures and the gbak command lines it runs (recorded by
// a stand-in gbak in a temporary installation folder).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "config/event_log.h"
#include "firebird/backup_run.h"
#include "firebird/firebird_utils.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "support/collect.h"
#include "support/program_folder.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using testing::ProgramFolder;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TestEnv;

constexpr std::int64_t kMB = 1048576;

TEST(BytesToMB, TruncatesOrRoundsUpWithTiesToEven) {
  const struct {
    std::int64_t bytes;
    bool round_up;
    std::int64_t megabytes;
  } cases[] = {
      {5 * kMB, false, 5},
      {5 * kMB + kMB / 2, false, 5},
      {6 * kMB - 1, false, 5},
      {-1, false, 0},
      {3 * kMB, true, 4},
      {4 * kMB, true, 4},
      {6 * kMB, true, 6},
      {5 * kMB + 1, true, 6},
      {5 * kMB + kMB / 2, true, 6},
      {-2, true, 0},
      {0, true, 0},
      {0, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BytesToMB(c.bytes, c.round_up), c.megabytes) << c.bytes << " " << c.round_up;
  }
}

TEST(MakeBackupFileName, ReplacesTheExtensionOfTheFileNameWithTheTimeStamp) {
  const platform::LocalDateTime at{2024, 1, 31, 23, 59, 59, 999};
  const platform::LocalDateTime early{2024, 2, 3, 4, 5, 6, 0};
  const struct {
    std::string database;
    platform::LocalDateTime at;
    std::string file;
  } cases[] = {
      {"/data/EMP.fdb", at, "/t/EMP20240131235959.fbk"},
      {"/data/EMP", at, "/t/EMP20240131235959.fbk"},
      {"/data/my.db.fdb", early, "/t/my.db20240203040506.fbk"},
      {"/da.ta/EMP", early, "/t/EMP20240203040506.fbk"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeBackupFileName("/t/", c.database, c.at), c.file) << c.database;
  }
}

// An installation folder whose gbak appends its arguments (one per line, between brackets) and
// its password to a record and makes the files a real gbak would make; the restore behaves as
// $RESTORE says: "ok", "fail" (exit code 3 with a message) or "folder" (its database becomes a
// folder that cannot be deleted as a file). The clock stands at 2024-01-31 23:59:59.
class BackupCommands : public ::testing::Test {
 protected:
  BackupCommands() {
    root_.WriteFile(
        "programs/Firebird/Firebird_2_5/bin/gbak",
        "#!/bin/sh\n"
        "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"$0.args\"\n"
        "printf '%s|%s\\n' \"$ISC_USER\" \"$ISC_PASSWORD\" >> \"$0.args\"\n"
        "prev=; for a in \"$@\"; do [ \"$prev\" = -y ] && echo log > \"$a\"; "
        "prev=$a; done\n"
        "last=; for a in \"$@\"; do last=$a; done\n"
        "if [ \"$1\" = -r ] && [ \"$RESTORE\" = fail ]; then echo restore broke; exit 3; "
        "fi\n"
        "if [ \"$1\" = -v ] && [ \"$BACKUP\" = fail ]; then "
        "printf 'gbak:readied database\\ngbak: ERROR:connection lost to database\\n"
        "gbak:Exiting before completion due to errors\\n' > \"$6\"; exit 1; fi\n"
        "if [ \"$1\" = -r ] && [ \"$RESTORE\" = folder ]; then mkdir -p \"${last#*:}/x\"; "
        "exit 0; fi\n"
        "echo data > \"${last#*:}\"\n");
    chmod((bin_ + "gbak").c_str(), 0700);
    root_.WriteFile("db/EMP.fdb", "database");
    env_.now = [] { return platform::LocalDateTime{2024, 1, 31, 23, 59, 59, 0}; };
    env_.variables.registry.clear();
    env_.variables.program_files = root_.Folder() + "/programs";
    env_.files = root_.Files();
  }

  // A backup into "<root>/out" with the restore behaving as restore_mode says; the result, with
  // the texts in output_ and final_path_.
  std::int32_t Backup(const char* restore_mode) {
    ScopedEnv restore("RESTORE", restore_mode);
    return Collect(TFirebirdUtilities(env_, "1", db_, "pw")
                       .BackupDatabase(root_.Folder() + "/out", final_path_),
                   output_);
  }

  TestEnv env_;
  ProgramFolder root_{false};
  std::string bin_ = root_.Folder() + "/programs/Firebird/Firebird_2_5/bin/";
  std::string db_ = root_.Folder() + "/db/EMP.fdb";
  std::string temp_ = root_.Folder() + "/db/Backup/Temp/EMP20240131235959";
  std::string out_ = root_.Folder() + "/out/EMP20240131235959";
  std::string output_;
  std::string final_path_;
};

TEST_F(BackupCommands, PasswordOnlyInTheEnvironmentAndTheServerReachedByComputerName) {
  ScopedEnv restore("RESTORE", "ok");
  const TFirebirdUtilities utilities(env_, "1", db_, "s3cret pw");
  std::string output;
  std::string final_path;
  env_.TakeEvents();
  const std::int32_t result =
      Collect(utilities.BackupDatabase(root_.Folder() + "/out", final_path), output);
  // The entries as lines "level<TAB>message".
  std::string events;
  for (const testing::EventEntry& entry : env_.TakeEvents()) {
    events += std::to_string(entry.level) + "\t" + entry.message + "\n";
  }

  // No firebird.conf in this installation: the server is on Firebird's own default port.
  const std::string server = platform::ComputerName() + "/3050:";
  EXPECT_EQ(result, 0) << output;
  EXPECT_EQ(ReadFile(bin_ + "gbak.args"), "[-v]\n[-t]\n[-user]\n[sysdba]\n[-y]\n[" + temp_ +
                                              ".log]\n[" + server + db_ + "]\n[" + temp_ +
                                              ".fbk]\nsysdba|s3cret pw\n"
                                              "[-r]\n[-user]\n[sysdba]\n[-v]\n[-y]\n[" +
                                              temp_ + "_temp.log]\n[" + temp_ + ".fbk]\n[" +
                                              server + temp_ + "_temp.fdb]\nsysdba|s3cret pw\n");
  EXPECT_EQ(final_path, out_ + ".fbk");
  EXPECT_EQ(output.find("s3cret"), std::string::npos);
  EXPECT_EQ(events.find("s3cret"), std::string::npos);
  const std::string expanded =
      std::filesystem::path(root_.Folder()).parent_path().string() + "/RostermarkUtils_.ini";
  EXPECT_NE(events.find("\tPath = " + expanded + "\n"), std::string::npos) << events;
  EXPECT_NE(events.find("\tValidating " + temp_ + ".fbk\n"), std::string::npos) << events;
}

TEST_F(BackupCommands, FailedRestoreStopsBeforeTheDestination) {
  EXPECT_EQ(Backup("fail"), 1);
  EXPECT_EQ(output_, "Backup to file " + temp_ +
                         ".fbk succeeded\r\nVerification of backup to file " + temp_ +
                         ".fbk failed\r\n\r\nrestore broke\n\r\n\n\rZipping Backup\r\n"
                         "Could not zip backup file");
  EXPECT_EQ(final_path_, "");
  EXPECT_FALSE(std::filesystem::exists(root_.Folder() + "/out"));
  EXPECT_TRUE(std::filesystem::exists(temp_ + ".fbk"));
}

// gbak writes its errors into its report file, not to the console: the caller reads them too.
TEST_F(BackupCommands, FailedBackupShowsTheErrorLinesOfItsReport) {
  ScopedEnv backup("BACKUP", "fail");
  EXPECT_EQ(Backup("ok"), 1);
  EXPECT_EQ(output_, "Backup to file " + temp_ +
                         ".fbk failed\r\n\r\ngbak: ERROR:connection lost to database\r\n"
                         "\n\rZipping Backup\r\nCould not zip backup file");
}

TEST_F(BackupCommands, TemporaryFileThatCannotBeDeletedGivesResultTwo) {
  EXPECT_EQ(Backup("folder"), 2);
  EXPECT_TRUE(output_.ends_with("\r\nBackup zipped to " + out_ +
                                ".zip\r\nCould not delete temporary backup file " + temp_ +
                                "_temp.fdb"))
      << output_;
  EXPECT_TRUE(std::filesystem::exists(out_ + ".zip"));
  EXPECT_FALSE(std::filesystem::exists(out_ + ".fbk"));
  for (const char* gone : {".fbk", ".log", "_temp.log"}) {
    EXPECT_FALSE(std::filesystem::exists(temp_ + gone)) << gone;
  }
}

// A run that dies leaves its record; the clean-up removes exactly the run's own files, whatever
// their names hold: a name with line breaks cannot forge an entry, and a name that no run of the
// database makes is not removed even when the run listed it.
TEST(BackupRunRecord, TheCleanUpRemovesOnlyTheDeadRunsOwnFiles) {
  const ProgramFolder folder(false);
  const std::string root = folder.Folder();
  const std::string victim = root + "/victim/file";
  const std::string forged = root + "/out/inj\nF " + victim + "\n/big20240101000000.fbk";
  const std::string plain = root + "/data/Backup/Temp/big20240101000000_temp.fdb";
  const std::string other = root + "/out/other20240101000000.fbk";  // another database's name
  for (const std::string& file : {victim, forged, plain, other, forged + ".Ab3dE9"}) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    folder.WriteFile(file.substr(root.size() + 1), "x");
  }
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {  // the run, dying halfway without its destructor
    BackupRun run(folder.Env(), root + "/data/big.fdb");
    run.Own({forged, plain, victim, other});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  const TestEnv& env = folder.Env();
  RemoveBackupLeftovers(env);
  EXPECT_TRUE(std::filesystem::exists(victim));
  EXPECT_TRUE(std::filesystem::exists(other));
  const std::vector<testing::EventEntry> events = env.TakeEvents();
  for (const std::string& file : {forged, plain, forged + ".Ab3dE9"}) {
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
    const testing::EventEntry removed{kEventInformation,
                                      "Removed " + file + ", left by an interrupted backup"};
    EXPECT_NE(std::find(events.begin(), events.end(), removed), events.end()) << file;
  }
  EXPECT_EQ(events.size(), 3u);
  for (const auto& entry : std::filesystem::directory_iterator(root + "/backup-runs")) {
    EXPECT_TRUE(entry.path().string().ends_with(".lock")) << entry.path();  // the record is gone
  }
}

}  // namespace
}  // namespace rostermark
