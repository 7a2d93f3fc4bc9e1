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

namespace rostermark::platform {

struct ProcessEntry {
  pid_t pid;
  std::string executable;  // empty when it cannot be read
};

// Every process, in ascending pid order; empty when /proc cannot be read.
std::vector<ProcessEntry> SnapshotProcesses();

// Sends SIGKILL; false when the process is gone or may not be signalled.
bool TerminateProcess(pid_t pid);

// True iff the calling thread's effective capabilities include CAP_KILL (the right to signal
// processes of other users, the stand-in for the debug privilege).
bool HoldsKillCapability();

}  // namespace rostermark::platform
