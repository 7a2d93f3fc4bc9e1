// The backup pipeline against the private Firebird server of the "firebird" fixture, with its
// real gbak: the files a run leaves, the archive restored into a database with the same rows,
// and the failures of each step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "firebird/firebird_utils.h"
#include "firebird/run_command.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "support/collect.h"
#include "support/error_of.h"
#include "support/firebird_server.h"
#include "support/polling.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using testing::ErrorOf;
using testing::FilesIn;
using testing::FirebirdPassword;
using testing::ReadFile;

constexpr char kStamp[] = "20240131235959";

// The rows of table t as isql lists them, in order, without the line breaks that the runner
// puts between the pieces of output it reads (isql itself ends its lines with LF alone).
std::string Rows(const std::string& database) {
  std::string rows = testing::RunSql(database, "set list on;\nselect id, name from t order by id;");
  for (auto at = rows.find("\r\n"); at != std::string::npos; at = rows.find("\r\n", at)) {
    rows.erase(at, 2);
  }
  return rows;
}

// A program folder whose secrets make local number 0 resolve to the server's password, a clock
// fixed at 2024-01-31 23:59:59 and the event log on standard error.
class Backup : public ::testing::Test {
 protected:
  Backup() : program_(false) {
    env_.variables.registry = testing::FirebirdRegistryFile();
    env_.files = program_.Files();
    program_.WriteFile("RostermarkMonitorService.secrets",
                       "[Secrets]\nDefaultSysdbaPassword=" + FirebirdPassword() + "\n");
    chmod((program_.Folder() + "/RostermarkMonitorService.secrets").c_str(), 0600);
    env_.now = [] { return platform::LocalDateTime{2024, 1, 31, 23, 59, 59, 0}; };
    std::filesystem::create_directories(Path("data"));
    database_ = Path("data/test.fdb");
    testing::CreateDatabase(database_);
    testing::RunSql(database_,
                    "create table t (id integer, name varchar(20));\ncommit;\n"
                    "insert into t values (1, 'one');\ninsert into t values (2, 'two');\n"
                    "insert into t values (3, 'three');\ncommit;");
  }

  std::string Path(const std::string& relative) const { return program_.Folder() + "/" + relative; }
  std::string Temp(const std::string& suffix) const {
    return Path("data/Backup/Temp/test") + kStamp + suffix;
  }

  testing::TestEnv env_;
  testing::ProgramFolder program_;
  std::string database_;
};

// A backup is a copy of the database: nobody may read it who may not read the database. What it
// makes belongs to the database's owner and group, the account a packaged server runs as, which
// must write the verifying restore into the temporary folder; a temporary folder left as the
// service's own by an earlier version is handed over too.
TEST_F(Backup, FilesAreNoMoreReadableThanTheDatabaseAndBelongToItsOwner) {
  constexpr uid_t kOwner = 65534;  // nobody: the account owning the database here
  constexpr gid_t kGroup = 65534;
  ASSERT_EQ(chmod(database_.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(database_.c_str(), kOwner, kGroup), 0);
    std::filesystem::create_directories(Path("data/Backup/Temp"));
    ASSERT_EQ(chmod(Path("data/Backup").c_str(), 0750), 0);
    ASSERT_EQ(chmod(Path("data/Backup/Temp").c_str(), 0750), 0);
  }
  const std::string destination = Path("modes/out");
  std::string output;
  std::string final_path;
  ASSERT_EQ(
      Collect(
          TFirebirdUtilities(env_, "0000", database_, "").BackupDatabase(destination, final_path),
          output),
      0)
      << output;
  auto info = [](const std::string& path) {
    struct stat entry {};
    EXPECT_EQ(stat(path.c_str(), &entry), 0) << path;
    return entry;
  };
  const std::string base = destination + "/test" + kStamp;
  for (const auto& [path, mode] :
       std::vector<std::pair<std::string, mode_t>>{{base + ".zip", 0640},
                                                   {base + ".log", 0640},
                                                   {destination, 0750},
                                                   {Path("modes"), 0750},
                                                   {Path("data/Backup"), 0750},
                                                   {Path("data/Backup/Temp"), 0750}}) {
    const struct stat entry = info(path);
    EXPECT_EQ(entry.st_mode & 07777, mode) << path;
    if (!root) continue;
    EXPECT_EQ(entry.st_uid, kOwner) << path;
    EXPECT_EQ(entry.st_gid, kGroup) << path;
  }
  // A folder that was there before the run is not the run's to give away.
  EXPECT_EQ(info(program_.Folder()).st_uid, geteuid());
}

TEST_F(Backup, ArchiveInTheNewDestinationRestoresTheSameRows) {
  const TFirebirdUtilities utilities(env_, "0000", database_, "");
  const std::string destination = Path("out/a/b");  // none of it exists yet
  std::string output;
  std::string final_path;
  ASSERT_EQ(Collect(utilities.BackupDatabase(destination, final_path), output), 0) << output;

  const std::string base = destination + "/test" + kStamp;
  EXPECT_EQ(final_path, base + ".fbk");
  EXPECT_EQ(output, "Backup to file " + Temp(".fbk") +
                        " succeeded\r\nVerification of backup to file " + Temp(".fbk") +
                        " succeeded\n\rZipping Backup\r\nBackup zipped to " + base + ".zip");
  EXPECT_EQ(FilesIn(destination), (std::set<std::string>{std::string("test") + kStamp + ".zip",
                                                         std::string("test") + kStamp + ".log"}));
  EXPECT_NE(ReadFile(base + ".log").find("gbak:"), std::string::npos);
  EXPECT_TRUE(FilesIn(Path("data/Backup/Temp")).empty());
  EXPECT_EQ(output.find(FirebirdPassword()), std::string::npos);

  // An independent reader unpacks the archive; gbak restores what it holds.
  std::string unzip;
  ASSERT_EQ(
      Collect(RunCommandCollecting({"/usr/bin/unzip", "-q", base + ".zip", "-d", Path("unzipped")}),
              unzip),
      0)
      << unzip;
  EXPECT_EQ(FilesIn(Path("unzipped")),
            (std::set<std::string>{std::string("test") + kStamp + ".fbk"}));
  const std::string restored = Path("restored.fdb");
  std::string gbak;
  ASSERT_EQ(Collect(RunCommandCollecting({"/usr/bin/gbak", "-c", "-user", "sysdba",
                                          Path("unzipped/test") + kStamp + ".fbk",
                                          "localhost/" + testing::FirebirdPort() + ":" + restored},
                                         {{"ISC_PASSWORD", FirebirdPassword()}}),
                    gbak),
            0)
      << gbak;
  const std::string rows = Rows(restored);
  EXPECT_EQ(rows, Rows(database_));
  EXPECT_NE(rows.find("three"), std::string::npos) << rows;
}

TEST_F(Backup, CopyRefusedByAnOlderFileZipsThatFileAndKeepsTheTemporaryFiles) {
  const std::string destination = Path("out");
  program_.WriteFile(std::string("out/test") + kStamp + ".fbk", "older copy");
  std::string output;
  std::string final_path;
  EXPECT_EQ(
      Collect(
          TFirebirdUtilities(env_, "0000", database_, "").BackupDatabase(destination, final_path),
          output),
      1);
  const std::string base = destination + "/test" + kStamp;
  EXPECT_EQ(output, "Backup to file " + Temp(".fbk") +
                        " succeeded\r\nVerification of backup to file " + Temp(".fbk") +
                        " succeeded\r\nCould not copy backup file to " + base +
                        ".fbk\n\rZipping Backup\r\nBackup zipped to " + base + ".zip");
  EXPECT_EQ(FilesIn(destination), (std::set<std::string>{std::string("test") + kStamp + ".zip"}));
  std::string unzip;
  ASSERT_EQ(Collect(RunCommandCollecting({"/usr/bin/unzip", "-p", base + ".zip"}), unzip), 0);
  EXPECT_EQ(unzip, "older copy\r\n");
  EXPECT_EQ(
      FilesIn(Path("data/Backup/Temp")),
      (std::set<std::string>{
          std::string("test") + kStamp + ".fbk", std::string("test") + kStamp + ".log",
          std::string("test") + kStamp + "_temp.fdb", std::string("test") + kStamp + "_temp.log"}));
}

TEST_F(Backup, FreeSpaceBelowTwiceTheSizeIsRefusedBeforeAnyWork) {
  // Not a database: exactly 3 MB, so 6 MB are needed.
  const std::string big = Path("data/big.fdb");
  program_.WriteFile("data/big.fdb", "");
  ASSERT_EQ(truncate(big.c_str(), 3145728), 0);
  TFirebirdUtilities utilities(env_, "0000", big, "");
  std::string asked;
  std::int64_t free_space = 5 * 1048576;
  env_.free_bytes = [&](const std::string& folder) -> std::optional<std::int64_t> {
    asked = folder;
    return free_space;
  };
  std::string output;
  std::string final_path;
  EXPECT_EQ(ErrorOf([&] { Collect(utilities.BackupDatabase(Path("out"), final_path), output); }),
            "You do not have sufficient space to safely backup your " + big + " database on " +
                Path("data/Backup/Temp/") +
                ".  The backup process requires free space upto twice the size of the database in "
                "order to safely perform a backup.\r\n\r\nYou currently have 5 MB of free space.  "
                "Please make sure you have at least 6 Megabytes of free space before attempting "
                "to backup.");
  EXPECT_EQ(asked, Path("data/"));
  EXPECT_FALSE(std::filesystem::exists(Path("data/Backup")));

  // Exactly enough: the check passes and gbak refuses the file.
  free_space = 6 * 1048576;
  EXPECT_EQ(Collect(utilities.BackupDatabase(Path("out"), final_path), output), 1);
  const std::string failed =
      "Backup to file " + Path("data/Backup/Temp/big") + kStamp + ".fbk failed\r\n\r\n";
  EXPECT_EQ(output.rfind(failed, 0), 0u) << output;
  EXPECT_GT(output.size(), failed.size() + 40) << output;  // gbak's own words are quoted
  EXPECT_TRUE(output.ends_with("\n\rZipping Backup\r\nCould not zip backup file")) << output;
  EXPECT_EQ(final_path, "");
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

TEST_F(Backup, FoldersThatCannotBeMadeOrNamedAreRaised) {
  std::string output;
  std::string final_path;
  program_.WriteFile("data/Backup", "a file where a folder should be");
  EXPECT_EQ(
      ErrorOf([&] {
        Collect(
            TFirebirdUtilities(env_, "0000", database_, "").BackupDatabase(Path("out"), final_path),
            output);
      }),
      "Unable to create backup directory " + Path("data/Backup/Temp/"));
  std::filesystem::remove(Path("data/Backup"));

  // The destination is made only after gbak has run and the restore has proved its work.
  program_.WriteFile("blocked", "a file where a folder should be");
  EXPECT_EQ(ErrorOf([&] {
              Collect(TFirebirdUtilities(env_, "0000", database_, "")
                          .BackupDatabase(Path("blocked/out"), final_path),
                      output);
            }),
            "Unable to create backup directory " + Path("blocked/out"));
  EXPECT_EQ(final_path, "");
  EXPECT_EQ(FilesIn(Path("data/Backup/Temp")).size(), 4u);

  // A database named without a folder (found in the working folder).
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(Path("data"));
  const std::string message = ErrorOf([&] {
    Collect(
        TFirebirdUtilities(env_, "0000", "test.fdb", "").BackupDatabase(Path("out"), final_path),
        output);
  });
  std::filesystem::current_path(previous);
  EXPECT_EQ(message, "Unable to determine temporary path for database backup.");
}

}  // namespace
}  // namespace rostermark
