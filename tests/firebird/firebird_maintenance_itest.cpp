// The maintenance operations against the private Firebird server of the "firebird" fixture,
// through its real gfix and gstat.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "firebird/firebird_utils.h"
#include "platform/error.h"
#include "platform/file_locations.h"
#include "support/collect.h"
#include "support/error_of.h"
#include "support/firebird_server.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using testing::ErrorOf;
using testing::FirebirdPassword;

// A program folder whose secrets make local number 0 resolve to the server's password, and a
// fresh database in it.
class Maintenance : public ::testing::Test {
 protected:
  Maintenance() : program_(false) {
    env_.variables.registry = testing::FirebirdRegistryFile();
    program_.WriteFile("bin/RostermarkMonitorService", "");
    env_.files = platform::LocateFiles(program_.Folder() + "/bin/RostermarkMonitorService");
    program_.WriteFile("bin/RostermarkMonitorService.secrets",
                       "[Secrets]\nDefaultSysdbaPassword=" + FirebirdPassword() + "\n");
    chmod((program_.Folder() + "/bin/RostermarkMonitorService.secrets").c_str(), 0600);
    database_ = program_.Folder() + "/test.fdb";
    testing::CreateDatabase(database_);
  }

  testing::ProgramFolder program_;
  testing::TestEnv env_;
  std::string database_;
};

TEST_F(Maintenance, GfixOperationsSucceedAndTakeEffect) {
  const TFirebirdUtilities utilities(env_, "0000", database_, "");
  std::string output;
  std::int32_t interval = -1;
  // A new database's header names no sweep interval until housekeeping has been set: the
  // interval the engine applies to it is answered.
  EXPECT_EQ(Collect(utilities.GetSweepInterval(interval), output), 0) << output;
  EXPECT_EQ(output.find("Sweep interval:"), std::string::npos) << output;
  EXPECT_EQ(interval, 20000);

  EXPECT_EQ(Collect(utilities.ClearForcedWrites(), output), 0) << output;
  EXPECT_EQ(Collect(utilities.SetSweepInterval(5000), output), 0) << output;
  EXPECT_EQ(Collect(utilities.GetSweepInterval(interval), output), 0) << output;
  EXPECT_NE(output.find("Sweep interval:"), std::string::npos) << output;
  EXPECT_EQ(interval, 5000);
  EXPECT_EQ(output.find("force write"), std::string::npos) << output;

  EXPECT_EQ(Collect(utilities.SetForcedWrites(), output), 0) << output;
  EXPECT_EQ(Collect(utilities.SetSweepInterval(1), output), 0) << output;
  EXPECT_EQ(Collect(utilities.GetSweepInterval(interval), output), 0);
  EXPECT_EQ(interval, 1);
  EXPECT_NE(output.find("force write"), std::string::npos) << output;

  EXPECT_EQ(Collect(utilities.Sweep(), output), 0) << output;
  EXPECT_EQ(Collect(utilities.Validate(), output), 0) << output;
  EXPECT_EQ(Collect(utilities.Shutdown(), output), 0) << output;
  EXPECT_EQ(Collect(utilities.Online(), output), 0) << output;
  // On line already: gfix refuses.
  EXPECT_EQ(Collect(utilities.Online(), output), 1);
  EXPECT_EQ(output.find(FirebirdPassword()), std::string::npos);

  for (std::int32_t bad : {0, -5}) {
    EXPECT_EQ(ErrorOf([&] { Collect(utilities.SetSweepInterval(bad), output); }),
              std::to_string(bad) + " is not a valid Firebird Sweep interval");
  }
}

TEST_F(Maintenance, FailuresComeBackAsCodesAndTexts) {
  std::string output;
  // Wrong password (a single failed login, so the server's delay after repeated ones never
  // sets in): gfix's own message, never the password.
  const TFirebirdUtilities wrong(env_, "0000", database_, "not-the-password");
  EXPECT_NE(Collect(wrong.Sweep(), output), 0);
  EXPECT_NE(output.find("password"), std::string::npos) << output;
  EXPECT_EQ(output.find("not-the-password"), std::string::npos);

  // No database name: gfix fails on "localhost/3053:" with nothing after it.
  EXPECT_NE(Collect(TFirebirdUtilities(env_, "0000", "", "").Sweep(), output), 0);
  EXPECT_FALSE(output.empty());

  // A database file that is gone: gfix fails, and gstat's error is carried in the message.
  const TFirebirdUtilities gone(env_, "0000", database_, FirebirdPassword());
  std::filesystem::remove(database_);
  EXPECT_NE(Collect(gone.Sweep(), output), 0);
  std::int32_t interval = 7;
  const std::string message = ErrorOf([&] { Collect(gone.GetSweepInterval(interval), output); });
  EXPECT_EQ(message.rfind("Sweep Interval not returned by GStat\r\n\r\n", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("Sweep Interval not returned by GStat\r\n\r\n").size());
}

// An installation without isql cannot ask the engine: a header without the interval is then
// reported as gstat left it.
TEST_F(Maintenance, ANewDatabasesIntervalNeedsTheEngineToTellIt) {
  const std::string install = program_.Folder() + "/fb/Firebird_2_5/";
  std::filesystem::create_directories(install + "bin");
  for (const char* entry : {"bin/gstat", "firebird.conf"}) {
    std::filesystem::create_symlink(testing::FirebirdInstallFolder() + entry, install + entry);
  }
  program_.WriteFile("registry.reg",
                     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                     "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                         install + "\"\n");
  env_.variables.registry = program_.Folder() + "/registry.reg";
  std::int32_t interval = -1;
  std::string output;
  const std::string message = ErrorOf([&] {
    Collect(TFirebirdUtilities(env_, "0000", database_, "").GetSweepInterval(interval), output);
  });
  EXPECT_EQ(message.rfind("Sweep Interval not returned by GStat\r\n\r\n", 0), 0u) << message;
  EXPECT_NE(message.find("Database header page information"), std::string::npos) << message;
  EXPECT_EQ(interval, -1);
}

TEST_F(Maintenance, ShutdownFailsWhileATransactionStaysOpen) {
  const TFirebirdUtilities utilities(env_, "0000", database_, "");
  testing::OpenTransaction held(database_);
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(Collect(utilities.Shutdown(), output), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(output.find("shutdown unsuccessful"), std::string::npos) << output;
}

TEST_F(Maintenance, AwkwardDatabasePathReachesTheToolsUnchanged) {
  const std::string odd = program_.Folder() + "/my \"odd\" \\ $HOME; x 'name'.fdb";
  testing::CreateDatabase(odd);
  const TFirebirdUtilities utilities(env_, "0000", odd, "");
  std::string output;
  EXPECT_EQ(Collect(utilities.Sweep(), output), 0) << output;
  EXPECT_EQ(Collect(utilities.SetSweepInterval(300), output), 0) << output;
  std::int32_t interval = 0;
  EXPECT_EQ(Collect(utilities.GetSweepInterval(interval), output), 0) << output;
  EXPECT_EQ(interval, 300);
}

TEST_F(Maintenance, CustomPasswordWinsWithoutReadingTheStoredValue) {
  program_.WriteFile("RostermarkUtils_.ini", "[Custom]\nData=abc!\n");  // damaged
  std::string output;
  EXPECT_EQ(
      Collect(TFirebirdUtilities(env_, "0000", database_, FirebirdPassword()).Sweep(), output), 0)
      << output;
  EXPECT_EQ(
      ErrorOf([&] { Collect(TFirebirdUtilities(env_, "0000", database_, "").Sweep(), output); }),
      "Invalid Base64 Character");
}

TEST_F(Maintenance, KillTasksLeavesTheServerAloneWhenNothingRunsFromBin) {
  // The fixture's bin folder holds links only; the server runs from the packaged path.
  std::string output;
  EXPECT_EQ(Collect(TFirebirdUtilities(env_, "0000", "", "").KillTasks(), output), 0);
  EXPECT_EQ(output, "All Firebird processes terminated");
  EXPECT_EQ(Collect(TFirebirdUtilities(env_, "0000", database_, "").Sweep(), output), 0) << output;
}

}  // namespace
}  // namespace rostermark
