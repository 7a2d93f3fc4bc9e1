/*
 * Tests DriveInfo and MemoryStatus against the machine they run on. Drive letters are looked up in
 * the Drives section of the settings, with C as the root when there is no such section, and the
 * answers are compared with what df, uname and sysconf say apart from the monitor. Where events
 * are checked, a DriveInfo call leaves one and MemoryStatus none. The last test swaps in a made-up
 * process folder so that exact numbers can be checked.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "methods/server_monitor.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using testing::EventEntry;

// The host name up to its first full stop, read through uname rather than gethostname.
std::string HostShortName() {
  utsname names{};
  uname(&names);
  std::string name = names.nodename;
  // With no full stop find gives npos, and substr then keeps the whole name.
  return name.substr(0, name.find('.'));
}

// Bytes available to unprivileged users on the file system of path, as df reports them.
long long DfAvailable(const std::string& path) {
  // -B1 asks for bytes, and tail drops the heading that df prints above the number. The quotes
  // keep a path with spaces in one piece.
  FILE* pipe = popen(("df -B1 --output=avail '" + path + "' | tail -n 1").c_str(), "r");
  long long bytes = -1;
  if (pipe != nullptr) {
    if (fscanf(pipe, "%lld", &bytes) != 1) bytes = -1;
    pclose(pipe);
  }
  return bytes;
}

// DriveInfo with the SID test switched off ("-ne"); the SID test has its own tests.
class DriveInfoCall : public ::testing::Test {
 protected:
  // The order of these members matters: the later ones are built from the earlier ones, and the
  // folder is destroyed last.
  testing::ProgramFolder folder_{false};
  testing::TestEnv& env_ = folder_.Env();
  const ClientIdKeys keys_{env_, env_.Now()};  // unusable: no salts, and none needed
  TServerMonitor monitor_{env_, keys_, std::vector<std::string>{"-ne"}};
};

TEST_F(DriveInfoCall, DriveCReportsTheRootFileSystemForEveryAcceptedForm) {
  folder_.WriteSettings("");  // no "Drives" section: C is "/"
  for (const std::string argument : {"c", "C:", "C:\\Windows"}) {
    const auto result = monitor_.DriveInfo(argument, "");
    EXPECT_EQ(result->FResultCode, 0) << result->FMessage;
    EXPECT_EQ(result->FMessage, "");
    EXPECT_EQ(result->FDriveLetter, argument);
    EXPECT_EQ(result->FDriveType, "Fixed Drive");  // the root is a local disk here
    // Free space can change between the two readings, so a gap of up to 64 MiB is allowed.
    EXPECT_NEAR(static_cast<double>(result->FFreeSpace), static_cast<double>(DfAvailable("/")),
                64.0 * 1024 * 1024);
    EXPECT_EQ(
        env_.TakeEvents(),
        (std::vector<EventEntry>{{kEventInformation, "DriveInfo succeeded for " + argument}}));
  }
}

TEST_F(DriveInfoCall, RefusedArgumentsAndDrivesWithTheirMessages) {
  folder_.WriteSettings("[Drives]\nr=/dev/shm\nM=" + folder_.Folder() + "/missing\n");
  const std::string host = HostShortName();
  // "CD" and "C:/" fail by their form and get the first message; a single character outside A-Z
  // gets the second. The accented letter is two bytes but counts as one character, so it reaches
  // the second as well. The third message shows the letter in capitals, while FDriveLetter keeps
  // the argument as it was given.
  struct Case {
    std::string argument;
    std::string message;
  } cases[] = {
      {"", "Drive letter not specified"},
      {"CD", "Drive letter not specified"},
      {"C:/", "Drive letter not specified"},
      {"1", "\"1\" is not a valid drive letter (one character, A-Z only)"},
      {"1:", "\"1\" is not a valid drive letter (one character, A-Z only)"},
      {"\xC3\xA9", "\"\xC3\xA9\" is not a valid drive letter (one character, A-Z only)"},
      {"q", "\"Q\" is not a valid drive letter on " + host},      // no entry
      {"C", "\"C\" is not a valid drive letter on " + host},      // the section leaves C out
      {"m:\\x", "\"M\" is not a valid drive letter on " + host},  // folder missing
  };
  for (const auto& c : cases) {
    const auto result = monitor_.DriveInfo(c.argument, "");
    EXPECT_EQ(result->FResultCode, 1) << c.argument;
    EXPECT_EQ(result->FMessage, c.message);
    EXPECT_EQ(result->FDriveLetter, c.argument);
    EXPECT_EQ(result->FDriveType, "");
    EXPECT_EQ(result->FFreeSpace, 0);
    EXPECT_EQ(env_.TakeEvents(),
              (std::vector<EventEntry>{
                  {kEventError, "DriveInfo for " + c.argument + " failed, reason: " + c.message}}));
  }
}

TEST_F(DriveInfoCall, MappedFoldersReportTheKindOfTheirMount) {
  // /dev/shm serves as the memory-backed file system; a host without it skips the test rather than
  // failing it.
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  folder_.WriteSettings("[Drives]\nR=/dev/shm\nd=" + folder_.Folder() + "\n");
  const auto ram = monitor_.DriveInfo("R:\\", "");
  EXPECT_EQ(ram->FResultCode, 0) << ram->FMessage;
  EXPECT_EQ(ram->FDriveType, "RAM Disk");
  EXPECT_NEAR(static_cast<double>(ram->FFreeSpace), static_cast<double>(DfAvailable("/dev/shm")),
              64.0 * 1024 * 1024);
  const auto local = monitor_.DriveInfo("d", "");
  EXPECT_EQ(local->FResultCode, 0) << local->FMessage;
  EXPECT_EQ(local->FDriveType, "Fixed Drive");
}

TEST(MemoryStatusCall, ReportsTheMachinesFiguresWithoutAnEntry) {
  const testing::TestEnv env;
  const ClientIdKeys keys(env, env.Now());
  TServerMonitor monitor(env, keys, std::vector<std::string>{});
  const auto result = monitor.MemoryStatus();
  EXPECT_EQ(result->FResultCode, 0);
  EXPECT_EQ(result->FMessage, "");
  EXPECT_LE(result->FMemoryLoad, 100u);
  // Total memory is fixed and must match exactly; the available figures move, so they get bounds.
  EXPECT_EQ(result->FTotalPhys, static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                                    static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_GT(result->FAvailPhys, 0u);
  EXPECT_LE(result->FAvailPhys, result->FTotalPhys);
  EXPECT_LE(result->FAvailPageFile, result->FTotalPageFile);
  EXPECT_GT(result->FAvailVirtual, 0u);
  // Strictly less, since the running test takes up address space itself.
  EXPECT_LT(result->FAvailVirtual, result->FTotalVirtual);
  EXPECT_EQ(result->FAvailExtendedVirtual, 0u);
  EXPECT_TRUE(env.TakeEvents().empty());
}

// The figures come from the host's process folder, not from /proc itself.
TEST(MemoryStatusCall, ReadsTheHostsProcFolder) {
  testing::ProgramFolder proc(false);
  proc.WriteFile("meminfo",
                 "MemTotal: 8388608 kB\nMemAvailable: 2097152 kB\nCommitLimit: 4194304 kB\n"
                 "Committed_AS: 1048576 kB\n");
  proc.WriteFile("self/status", "VmSize: 1024 kB\n");
  testing::TestEnv env;
  env.proc_root = proc.Folder();
  const ClientIdKeys keys(env, env.Now());
  TServerMonitor monitor(env, keys, std::vector<std::string>{});
  const auto result = monitor.MemoryStatus();
  EXPECT_EQ(result->FResultCode, 0);
  EXPECT_EQ(result->FTotalPhys, 8ULL << 30);
  // 8388608 kB are 8 GiB and 2097152 kB available are 2 GiB, so 6 of 8 GiB are in use: 75 percent.
  EXPECT_EQ(result->FMemoryLoad, 75u);
  // The commit limit of 4 GiB less the 1 GiB committed leaves 3 GiB.
  EXPECT_EQ(result->FAvailPageFile, 3ULL << 30);
  EXPECT_TRUE(env.TakeEvents().empty());
}

}  // namespace
}  // namespace rostermark
