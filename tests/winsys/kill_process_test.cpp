// Process termination with real child processes started from copies of a program in a
// temporary folder, a subfolder of it and a folder whose name only begins alike.
#include "winsys/kill_process.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "support/program_folder.h"

extern char** environ;

namespace rostermark {
namespace {

namespace fs = std::filesystem;

// A running copy of /bin/sleep at a given path; killed and reaped at the end.
class Sleeper {
 public:
  explicit Sleeper(const std::string& program) {
    fs::create_directories(fs::path(program).parent_path());
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    char arg0[] = "sleep";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Sleeper() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  // True when the child ended by SIGKILL (waits up to two seconds for it).
  bool WasKilled() {
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_killed_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        return reaped_killed_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Running() const { return kill(pid_, 0) == 0; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_killed_ = false;
};

bool WaitUntilExecuting(const Sleeper& sleeper, const std::string& program) {
  for (int i = 0; i < 200; ++i) {
    for (const auto& p : platform::SnapshotProcesses()) {
      if (p.pid == sleeper.Pid() && p.executable == program) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(KillFolderProcesses, EndsExactlyTheProcessesOfTheFolder) {
  if (!platform::HoldsKillCapability()) GTEST_SKIP() << "needs CAP_KILL";
  testing::ProgramFolder root(false);
  const std::string bin = root.Folder() + "/Fire Bird/bin";
  Sleeper first(bin + "/fbserver");
  Sleeper second(bin + "/fbguard");
  Sleeper in_subfolder(bin + "/sub/fbserver");
  Sleeper look_alike(bin + "x/fbserver");
  ASSERT_TRUE(WaitUntilExecuting(first, bin + "/fbserver"));
  ASSERT_TRUE(WaitUntilExecuting(second, bin + "/fbguard"));
  ASSERT_TRUE(WaitUntilExecuting(look_alike, bin + "x/fbserver"));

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
  if (!platform::HoldsKillCapability()) GTEST_SKIP() << "needs CAP_KILL";
  testing::ProgramFolder root(false);
  const std::string bin = root.Folder() + "/fb/bin";
  std::filesystem::create_directories(bin + "/sub");
  std::filesystem::create_directory_symlink(root.Folder() + "/fb", root.Folder() + "/link");
  for (const std::string& form : {root.Folder() + "/link/bin", root.Folder() + "//fb/./bin/",
                                  bin + "/sub/..", root.Folder() + "/link/bin/sub/../"}) {
    Sleeper server(bin + "/fbserver");
    ASSERT_TRUE(WaitUntilExecuting(server, bin + "/fbserver"));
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
  ASSERT_TRUE(WaitUntilExecuting(victim, bin + "/fbserver"));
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

}  // namespace
}  // namespace rostermark
