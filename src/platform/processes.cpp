/*
 * Lists processes from the numeric folders of /proc, ends one by signal and tells whether the
 * thread may signal other users' processes. The functions share no state: a snapshot is a copy,
 * and a process in it may have ended before its pid is used.
 */
#include "platform/processes.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace rostermark::platform {

std::vector<ProcessEntry> SnapshotProcesses() {
  std::vector<ProcessEntry> processes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::error_code link_error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    processes.push_back(
        {static_cast<pid_t>(std::atoi(name.c_str())), link_error ? std::string() : exe.string()});
  }
  std::sort(processes.begin(), processes.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return processes;
}

// kill takes 0 and negative numbers as process groups or, for -1, every process it may signal,
// hence the test for a positive pid.
bool TerminateProcess(pid_t pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

bool HoldsKillCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // Each element holds 32 capabilities. CAP_KILL is 5, so this tests bit 5 of data[0].
  return (data[CAP_KILL / 32].effective & (1u << (CAP_KILL % 32))) != 0;
}

}  // namespace rostermark::platform
