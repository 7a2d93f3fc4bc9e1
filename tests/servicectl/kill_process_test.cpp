// Process termination with real child processes started from copies of a program in a
// temporary folder, a subfolder of it and a folder whose name only begins alike.
#include "servicectl/kill_process.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/error.h"
#include "platform/text.h"
#include "servicectl/processes.h"
#include "support/program_folder.h"
#include "support/sleeper.h"

namespace rostermark::servicectl {
namespace {

namespace fs = std::filesystem;

using testing::Sleeper;

TEST(KillFolderProcesses, EndsExactlyTheProcessesOfTheFolder) {
  if (!servicectl::HoldsKillCapability()) GTEST_SKIP() << "needs CAP_KILL";
  testing::ProgramFolder root(false);
  const std::string bin = root.Folder() + "/Fire Bird/bin";
  Sleeper first(bin + "/fbserver");
  Sleeper second(bin + "/fbguard");
  Sleeper in_subfolder(bin + "/sub/fbserver");
  Sleeper look_alike(bin + "x/fbserver");
  ASSERT_TRUE(first.WaitUntilExecuting(bin + "/fbserver"));
  ASSERT_TRUE(second.WaitUntilExecuting(bin + "/fbguard"));
  ASSERT_TRUE(look_alike.WaitUntilExecuting(bin + "x/fbserver"));

  EXPECT_TRUE(KillFolderProcesses(root.Folder() + "/nothing-runs-here"));
  // Letter case makes another folder on Linux: nothing of this one is chosen.
  EXPECT_TRUE(KillFolderProcesses(text::ToUpperAscii(bin)));
  EXPECT_TRUE(first.Running());

  EXPECT_TRUE(KillFolderProcesses(bin));
  EXPECT_TRUE(first.WasKilled());
  EXPECT_TRUE(second.WasKilled());
  EXPECT_TRUE(in_subfolder.Running());
  EXPECT_TRUE(look_alike.Running());
}

// The kernel names an executable by its resolved path; the folder may come written otherwise.
TEST(KillFolderProcesses, FindsTheProcessesWhateverFormTheFolderIsWrittenIn) {
  if (!servicectl::HoldsKillCapability()) GTEST_SKIP() << "needs CAP_KILL";
  testing::ProgramFolder root(false);
  const std::string bin = root.Folder() + "/fb/bin";
  std::filesystem::create_directories(bin + "/sub");
  std::filesystem::create_directory_symlink(root.Folder() + "/fb", root.Folder() + "/link");
  for (const std::string& form : {root.Folder() + "/link/bin", root.Folder() + "//fb/./bin/",
                                  bin + "/sub/..", root.Folder() + "/link/bin/sub/../"}) {
    Sleeper server(bin + "/fbserver");
    ASSERT_TRUE(server.WaitUntilExecuting(bin + "/fbserver"));
    EXPECT_TRUE(KillFolderProcesses(form)) << form;
    EXPECT_TRUE(server.WasKilled()) << form;
  }
}

// Drops CAP_KILL from the calling process's effective set.
bool DropKillCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_KILL / 32].effective &= ~(1u << (CAP_KILL % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(KillFolderProcesses, WithoutTheRightNothingIsEnded) {
  testing::ProgramFolder root(false);
  const std::string bin = root.Folder() + "/bin";
  Sleeper victim(bin + "/fbserver");
  ASSERT_TRUE(victim.WaitUntilExecuting(bin + "/fbserver"));
  // In a child that gives up CAP_KILL: the privilege step fails with the system's text.
  EXPECT_EXIT(
      {
        if (!DropKillCapability()) _exit(3);
        try {
          KillFolderProcesses(bin);
        } catch (const Exception& e) {
          fprintf(stderr, "[%s]", e.what());
          _exit(0);
        }
        _exit(1);
      },
      ::testing::ExitedWithCode(0),
      "\\[Not all privileges or groups referenced are assigned to the caller\\]");
  EXPECT_TRUE(victim.Running());
  EXPECT_TRUE(EnablePrivilege("SeDebugPrivilege", false));
}

// A folder that other programs share: only the named programs are ended, also when a name is
// written through a link, and a program that does not exist chooses nothing.
TEST(KillProgramProcesses, EndsOnlyTheNamedPrograms) {
  if (!servicectl::HoldsKillCapability()) GTEST_SKIP() << "needs CAP_KILL";
  testing::ProgramFolder root(false);
  const std::string sbin = root.Folder() + "/usr/sbin";
  Sleeper server(sbin + "/firebird");
  Sleeper guard(sbin + "/fbguard");
  Sleeper neighbour(sbin + "/sshd");
  Sleeper look_alike(sbin + "/firebird-x");
  ASSERT_TRUE(server.WaitUntilExecuting(sbin + "/firebird"));
  ASSERT_TRUE(guard.WaitUntilExecuting(sbin + "/fbguard"));
  ASSERT_TRUE(neighbour.WaitUntilExecuting(sbin + "/sshd"));
  ASSERT_TRUE(look_alike.WaitUntilExecuting(sbin + "/firebird-x"));
  fs::create_directory_symlink(sbin, root.Folder() + "/link");

  EXPECT_TRUE(KillProgramProcesses({sbin + "/missing", root.Folder() + "/FIREBIRD"}));
  EXPECT_TRUE(server.Running());
  EXPECT_TRUE(KillProgramProcesses({root.Folder() + "/link/firebird", sbin + "//./fbguard"}));
  EXPECT_TRUE(server.WasKilled());
  EXPECT_TRUE(guard.WasKilled());
  EXPECT_TRUE(neighbour.Running());
  EXPECT_TRUE(look_alike.Running());
}

}  // namespace
}  // namespace rostermark::servicectl
