/*
 * Finds processes through /proc and signals them. The directory scans turn numeric entry names
 * into pids; since a pid can be reused, HeldProcess opens a pidfd for it and does its checking and
 * signalling through that. ResolvedPath brings a given path into the form the exe links have, so
 * that the two can be compared as plain strings.
 */
#include "servicectl/processes.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace rostermark::servicectl {

std::vector<ProcessEntry> SnapshotProcesses() {
  std::vector<ProcessEntry> processes;
  std::error_code ec;
  // With an error_code, a /proc that cannot be opened gives the end iterator: the loop is skipped
  // and the list stays empty.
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

// kill takes 0 as the caller's process group and negative numbers as groups or all processes, so
// such values must not reach it.
bool TerminateProcess(pid_t pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

std::vector<pid_t> ProcessIds() {
  std::vector<pid_t> ids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    ids.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

HeldProcess::HeldProcess(pid_t pid)
    : pid_(pid), handle_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

std::string HeldProcess::Executable() const {
  if (!Held()) return "";
  std::error_code ec;
  std::string path =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec).string();
  if (ec) return "";
  // Still alive (or not yet reaped) now, so it was the held process when the link was read.
  if (syscall(SYS_pidfd_send_signal, handle_.get(), 0, nullptr, 0) != 0) return "";
  // The kernel appends this to the link once the file is unlinked. Without the cut, a process
  // started before its program was replaced would no longer match: "/opt/a/srv (deleted)" becomes
  // "/opt/a/srv".
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

bool HeldProcess::Kill() const {
  return Held() && syscall(SYS_pidfd_send_signal, handle_.get(), SIGKILL, nullptr, 0) == 0;
}

std::string ResolvedPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string out = resolved;
  free(resolved);
  return out;
}

bool HoldsKillCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // The capability set is spread over 32-bit words; CAP_KILL is 5, so this tests bit 5 of word 0.
  return (data[CAP_KILL / 32].effective & (1u << (CAP_KILL % 32))) != 0;
}

}  // namespace rostermark::servicectl
