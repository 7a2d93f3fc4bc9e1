// The running process's own figures, as a metrics scrape reports them for any program: CPU time,
// memory, descriptors and its start.
//
// Read from <proc>/self/stat (utime, stime, starttime, vsize, rss), <proc>/stat (btime),
// <proc>/self/fd and the RLIMIT_NOFILE soft limit. proc is a parameter so that a test can hand
// in a folder of its own. Safe on any thread; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rostermark::platform {

struct ProcessStats {
  double cpu_seconds = 0;         // user and system time so far
  std::int64_t resident_bytes = 0;
  std::int64_t virtual_bytes = 0;
  std::int64_t open_fds = 0;      // -1 when the folder of descriptors cannot be read
  std::int64_t max_fds = -1;      // -1 when unlimited
  double start_time_seconds = 0;  // Unix time
};

// nullopt when <proc>/self/stat or the boot time cannot be read.
std::optional<ProcessStats> ReadProcessStats(const std::string& proc);

}  // namespace rostermark::platform
