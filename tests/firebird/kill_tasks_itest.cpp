// KillTasks against a real Firebird server run from a copy of the server program in the
// installation's bin folder, with the installation folder registered through a link and in a
// form with "//" and "/./": the server is ended either way. Where the installation is Debian's
// packages, whose folders other programs share, only the server's own programs are ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "firebird/firebird_utils.h"
#include "servicectl/processes.h"
#include "support/child_program.h"
#include "support/collect.h"
#include "support/program_folder.h"
#include "support/scoped_env.h"
#include "support/sleeper.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;

// Starts a real server with the fixture script, checks that it runs from the copied binary, calls
// KillTasks and watches the server disappear. Each test first lays out an installation in a
// temporary folder, because RM_FIREBIRD_SERVER and the binary it names must be in place before the
// script runs. The script leaves the process ID in state/server.pid, and /proc/<pid>/exe then
// serves both as proof of which file is running and as the sign that the process has ended.
// Without CAP_KILL the tests are skipped.
TEST(KillTasks, EndsAFirebirdServerRunningFromTheBinFolder) {
  if (!servicectl::HoldsKillCapability()) GTEST_SKIP() << "needs CAP_KILL";
  testing::ProgramFolder folder(false);
  const std::string root = folder.Folder();
  fs::create_directories(root + "/fb/Firebird_2_5/bin");
  // A copy, not a link: /proc/<pid>/exe names the resolved file, so a link would show
  // /usr/sbin/firebird and nothing would run from this bin folder.
  fs::copy_file("/usr/sbin/firebird", root + "/fb/Firebird_2_5/bin/firebird");
  fs::create_directory_symlink(root + "/fb", root + "/link");
  testing::ScopedEnv server("RM_FIREBIRD_SERVER", root + "/fb/Firebird_2_5/bin/firebird");
  testing::TestEnv env;
  env.files = folder.Files();
  env.variables.registry = root + "/registry.reg";
  const std::string start = "sh '" RM_FIREBIRD_FIXTURE_SCRIPT_DIR "/firebird-start.sh' '" + root +
                            "/state' " + std::to_string(testing::FreePort()) + " >/dev/null";

  // Neither spelling is a textual prefix of the path in /proc/<pid>/exe, so the server is found
  // only if both sides are resolved before they are compared.
  for (const std::string& install : {root + "/link/Firebird_2_5/", root + "//fb/./Firebird_2_5/"}) {
    folder.WriteFile("registry.reg",
                     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                     "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                         install + "\"\n");
    ASSERT_EQ(std::system(start.c_str()), 0) << install;
    const std::string pid = testing::ReadFile(root + "/state/server.pid");
    // The link's name takes the pid up to the first line break; with no line break, find gives
    // npos and substr keeps the whole text.
    const std::string exe = "/proc/" + pid.substr(0, pid.find('\n')) + "/exe";
    ASSERT_EQ(fs::read_symlink(exe), root + "/fb/Firebird_2_5/bin/firebird");

    std::string output;
    EXPECT_EQ(Collect(TFirebirdUtilities(env, "0", "", "").KillTasks(), output), 0) << install;
    EXPECT_EQ(output, "All Firebird processes terminated");
    std::error_code gone;
    // Waits up to about two seconds (200 rounds of 10 ms), since a killed process need not have
    // vanished by the time KillTasks returns.
    for (int i = 0; i < 200 && !gone; ++i) {
      (void)fs::read_symlink(exe, gone);  // fails once the server has died
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "the server still runs: " << install;
  }
}

TEST(KillTasks, EndsOnlyTheServerProgramsInDebiansSharedFolders) {
  if (!servicectl::HoldsKillCapability()) GTEST_SKIP() << "needs CAP_KILL";
  testing::ProgramFolder folder(false);
  const std::string system = folder.Folder() + "/system";
  folder.WriteFile("system/etc/firebird/3.0/databases.conf", "employee = /nowhere/employee.fdb\n");
  fs::create_directories(system + "/usr/sbin");
  fs::copy_file("/usr/sbin/firebird", system + "/usr/sbin/firebird");
  testing::Sleeper gbak(system + "/usr/bin/gbak");
  testing::Sleeper guard(system + "/usr/sbin/fbguard");
  testing::Sleeper neighbour(system + "/usr/sbin/cron");
  // The checks at the end mean something only if each sleeper already runs under its own path when
  // KillTasks looks.
  ASSERT_TRUE(gbak.WaitUntilExecuting(system + "/usr/bin/gbak"));
  ASSERT_TRUE(guard.WaitUntilExecuting(system + "/usr/sbin/fbguard"));
  ASSERT_TRUE(neighbour.WaitUntilExecuting(system + "/usr/sbin/cron"));
  testing::TestEnv env;
  env.files = folder.Files();
  // This test writes no registry.reg and creates no programs folder, which leaves the tree under
  // system_root as the installation to be found.
  env.variables.registry = folder.Folder() + "/registry.reg";
  env.variables.program_files = folder.Folder() + "/programs";
  env.variables.system_root = system;
  const testing::ScopedEnv server("RM_FIREBIRD_SERVER", system + "/usr/sbin/firebird");
  const std::string start = "sh '" RM_FIREBIRD_FIXTURE_SCRIPT_DIR "/firebird-start.sh' '" +
                            folder.Folder() + "/state' " + std::to_string(testing::FreePort()) +
                            " >/dev/null";
  ASSERT_EQ(std::system(start.c_str()), 0);
  const std::string pid = testing::ReadFile(folder.Folder() + "/state/server.pid");
  const std::string exe = "/proc/" + pid.substr(0, pid.find('\n')) + "/exe";
  ASSERT_EQ(fs::read_symlink(exe), system + "/usr/sbin/firebird");

  std::string output;
  EXPECT_EQ(Collect(TFirebirdUtilities(env, "0", "", "").KillTasks(), output), 0);
  EXPECT_EQ(output, "All Firebird processes terminated");
  // fbguard belongs to the server and must end with it, while cron in the same folder must
  // survive: the folder alone does not decide.
  EXPECT_TRUE(guard.WasKilled());
  std::error_code gone;
  for (int i = 0; i < 200 && !gone; ++i) {
    (void)fs::read_symlink(exe, gone);
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "the server still runs";
  EXPECT_TRUE(gbak.Running()) << "a tool in the shared /usr/bin was ended";
  EXPECT_TRUE(neighbour.Running()) << "another program of /usr/sbin was ended";
}

}  // namespace
}  // namespace rostermark
