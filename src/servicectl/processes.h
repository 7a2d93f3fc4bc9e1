// The process snapshot and termination stand-ins, on /proc.
//
// A snapshot lists every process visible in /proc with its executable's full path
// (/proc/<pid>/exe); processes whose path cannot be read (other users' processes without the
// right, kernel threads, processes gone meanwhile) are listed with an empty path. Termination
// is SIGKILL and does not wait. Any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace rostermark::servicectl {

struct ProcessEntry {
  pid_t pid;
  std::string executable;  // empty when it cannot be read
};

// Every process, in ascending pid order; empty when /proc cannot be read.
std::vector<ProcessEntry> SnapshotProcesses();

// Sends SIGKILL; false when the process is gone or may not be signalled.
bool TerminateProcess(pid_t pid);

// The ids of every process in /proc, ascending; empty when /proc cannot be read.
std::vector<pid_t> ProcessIds();

// One process held through a pidfd from construction on, so that whatever is learnt about it
// and done to it concerns that process, never a later one that reuses its pid.
class HeldProcess {
 public:
  explicit HeldProcess(pid_t pid);
  // False when the process was gone before it could be held.
  bool Held() const { return handle_.valid(); }
  // The full path of its executable file, read while the process is known to be the held one
  // (" (deleted)" of a replaced file cut off); empty when it cannot be read or the process has
  // ended.
  std::string Executable() const;
  // Sends SIGKILL through the pidfd; false when the process has ended or may not be signalled.
  bool Kill() const;

 private:
  pid_t pid_;
  platform::UniqueFd handle_;
};

// The folder with every link, "." and ".." resolved and repeated '/' folded (realpath); empty
// when it does not exist.
std::string ResolvedPath(const std::string& path);

// True iff the calling thread's effective capabilities include CAP_KILL (the right to signal
// processes of other users, the stand-in for the debug privilege).
bool HoldsKillCapability();

}  // namespace rostermark::servicectl
