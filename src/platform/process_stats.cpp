/*
 * Gathers the process's figures from two stat files, the folder of descriptors and the resource
 * limit. The stat line and the boot time are required: when either is missing or a number does not
 * parse, the result is nullopt. The descriptor count and limit come last and fall back to -1
 * without spoiling the rest.
 */
#include "platform/process_stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace rostermark::platform {
namespace {

// The fields of a stat line after the command name, which may hold blanks and parentheses:
// fields[0] is the state, the line's third field.
std::optional<std::vector<std::string>> StatFields(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The last ')' ends the name, because the name may hold one itself: "7 (a) b) S 1" gives "S" as
  // fields[0].
  const auto end_of_name = line.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(end_of_name + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

std::optional<std::int64_t> BootTime(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("btime ", 0) == 0) return std::stoll(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessStats> ReadProcessStats(const std::string& proc) {
  const auto fields = StatFields(proc + "/self/stat");
  // utime and stime are the line's fields 14 and 15, starttime 22, vsize 23 and rss 24.
  constexpr std::size_t kUtime = 14 - 3, kStime = 15 - 3, kStart = 22 - 3, kVsize = 23 - 3,
                         kRss = 24 - 3;
  // Field n of the line has index n - 3. The highest one used is rss at 24 - 3 = 21, so 22 entries
  // are enough for every access below.
  if (!fields || fields->size() <= kRss) return std::nullopt;
  std::optional<std::int64_t> boot;
  try {
    boot = BootTime(proc + "/stat");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!boot) return std::nullopt;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  ProcessStats stats;
  try {
    const auto& f = *fields;
    stats.cpu_seconds = (std::stod(f[kUtime]) + std::stod(f[kStime])) / ticks;
    // starttime counts clock ticks since boot: at 100 ticks a second, 250 means 2.5 seconds after
    // btime.
    stats.start_time_seconds = static_cast<double>(*boot) + std::stod(f[kStart]) / ticks;
    stats.virtual_bytes = std::stoll(f[kVsize]);
    // rss is counted in pages, unlike vsize, which is in bytes already.
    stats.resident_bytes = std::stoll(f[kRss]) * sysconf(_SC_PAGESIZE);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::error_code error;
  stats.open_fds = 0;
  for (std::filesystem::directory_iterator it(proc + "/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++stats.open_fds;
  }
  // An error midway also ends the loop, and -1 then replaces the partial count.
  if (error) stats.open_fds = -1;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    stats.max_fds = static_cast<std::int64_t>(limit.rlim_cur);
  }
  return stats;
}

}  // namespace rostermark::platform
