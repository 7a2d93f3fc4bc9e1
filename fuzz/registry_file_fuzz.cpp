// Feeds arbitrary bytes to the registry reader as the registry file and reads the values the
// installation discovery reads. Refusals (Exception) are answers; anything else is a fault.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/registry_file.h"

namespace {

// One file in memory for the whole run, rewritten for every input, named as the registry file.
const rostermark::platform::HostVariables& Variables() {
  static const rostermark::platform::HostVariables variables = [] {
    const int fd = memfd_create("registry.reg", 0);
    rostermark::platform::HostVariables v;
    v.registry = "/proc/self/fd/" + std::to_string(fd);
    return v;
  }();
  return variables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Variables().registry;
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return 0;
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  try {
    const auto key = rostermark::platform::RegistryKey::OpenLocalMachine(
        Variables(), "SOFTWARE\\Firebird Project\\Firebird Server\\Instances");
    if (key) {
      volatile std::size_t sink = key->ReadString("DefaultInstance").size();
      sink = sink + key->ReadString("").size();
      (void)sink;
    }
  } catch (const rostermark::Exception&) {
  }
  return 0;
}
