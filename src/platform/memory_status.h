// The machine's memory figures in the shape of the Windows extended memory status.
//
// TotalPhys = MemTotal, AvailPhys = MemAvailable, TotalPageFile = CommitLimit, AvailPageFile =
// CommitLimit - Committed_AS (not below 0) from /proc/meminfo; TotalVirtual = the user address
// space, or RLIMIT_AS when it is set lower; AvailVirtual = TotalVirtual - VmSize (not below 0)
// of /proc/self/status; AvailExtendedVirtual = 0; MemoryLoad = used physical memory in percent,
// 0 to 100. The folder standing for /proc is a parameter (Env::ProcRoot) so that a test can hand
// in fixed figures. On Windows the figures are the system's own (GlobalMemoryStatusEx) and the
// proc root is not used. Safe on any thread; nothing throws.
#pragma once

#include <cstdint>
#include <string>

namespace rostermark::platform {

struct MemoryStatusEx {
  std::uint32_t memory_load = 0;
  std::uint64_t total_phys = 0;
  std::uint64_t avail_phys = 0;
  std::uint64_t total_page_file = 0;
  std::uint64_t avail_page_file = 0;
  std::uint64_t total_virtual = 0;
  std::uint64_t avail_virtual = 0;
  std::uint64_t avail_extended_virtual = 0;
};

// Fills status from <proc_root>/meminfo and <proc_root>/self/status. Returns 0, or an errno
// value: the read's error, or EINVAL when a figure is missing from the files (on Windows, the
// system's error code).
int ReadMemoryStatus(MemoryStatusEx& status, const std::string& proc_root);

}  // namespace rostermark::platform
