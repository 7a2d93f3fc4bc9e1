/*
 * Turns the kernel's text figures into the memory status. Both texts are read whole first, the
 * five needed figures are then picked out by name, and the result is built in a local struct that
 * is copied to the caller only at the end. A failed read returns its errno value and an unusable
 * figure EINVAL, so on an error status keeps what it held.
 */
#include "platform/memory_status.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/file_read.h"

namespace rostermark::platform {
namespace {

// The size of the user part of the address space.
constexpr std::uint64_t UserAddressSpace() {
#if defined(__x86_64__)
  // 47 bits of addresses less one page, the last one being kept from programs.
  return (std::uint64_t{1} << 47) - 4096;
#elif defined(__aarch64__)
  return std::uint64_t{1} << 48;
#elif UINTPTR_MAX == 0xFFFFFFFFu
  return std::uint64_t{3} << 30;
#else
  return std::uint64_t{1} << 47;
#endif
}

int ReadText(const std::string& path, std::string& out) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  return ReadAll(fd.get(), out);
}

// The figure of a "Name:   123 kB" line, in bytes.
std::optional<std::uint64_t> Figure(const std::string& text, std::string_view name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The colon must follow the name directly, so that a longer name with the same beginning is
    // passed over.
    if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 ||
        line[name.size()] != ':') {
      continue;
    }
    std::istringstream fields(line.substr(name.size() + 1));
    std::uint64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return std::nullopt;
    fields >> unit;
    // The kernel's kB is 1024 bytes: "MemTotal: 16 kB" gives 16384. A figure without that unit is
    // taken as it stands.
    return unit == "kB" ? value * 1024 : value;
  }
  return std::nullopt;
}

}  // namespace

int ReadMemoryStatus(MemoryStatusEx& status, const std::string& proc_root) {
  const std::string meminfo_path = proc_root + "/meminfo";
  const std::string process_status_path = proc_root + "/self/status";
  std::string meminfo;
  std::string process;
  if (const int error = ReadText(meminfo_path, meminfo); error != 0) return error;
  if (const int error = ReadText(process_status_path, process); error != 0) return error;
  const auto total = Figure(meminfo, "MemTotal");
  const auto available = Figure(meminfo, "MemAvailable");
  const auto commit_limit = Figure(meminfo, "CommitLimit");
  const auto committed = Figure(meminfo, "Committed_AS");
  const auto vm_size = Figure(process, "VmSize");
  // A total of zero is refused as well, since the load below is divided by it.
  if (!total || !available || !commit_limit || !committed || !vm_size || *total == 0) {
    return EINVAL;
  }
  MemoryStatusEx out;
  out.total_phys = *total;
  // Capped at the total, so that the unsigned subtraction below cannot wrap and the load stays
  // within 0 to 100. With total 8000 and available 2000 the load is 6000 * 100 / 8000 = 75.
  out.avail_phys = *available < *total ? *available : *total;
  out.memory_load =
      static_cast<std::uint32_t>((out.total_phys - out.avail_phys) * 100 / out.total_phys);
  out.total_page_file = *commit_limit;
  // Overcommitting can take Committed_AS past the limit, where the unsigned difference would wrap
  // to a huge figure.
  out.avail_page_file = *commit_limit > *committed ? *commit_limit - *committed : 0;
  out.total_virtual = UserAddressSpace();
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < out.total_virtual) {
    out.total_virtual = limit.rlim_cur;
  }
  out.avail_virtual = out.total_virtual > *vm_size ? out.total_virtual - *vm_size : 0;
  out.avail_extended_virtual = 0;
  status = out;
  return 0;
}

}  // namespace rostermark::platform
