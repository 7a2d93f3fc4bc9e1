// Feeds arbitrary bytes to the registry reader as the registry file and reads the values the
// installation discovery reads. Refusals (Exception) are answers; anything else is a fault.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/registry_file.h"

namespace {

// One file in memory for the whole run, rewritten for every input.
const std::string& RegistryPath() {
  static const std::string path = [] {
    const int fd = memfd_create("registry.reg", 0);
    std::string p = "/proc/self/fd/" + std::to_string(fd);
    setenv("ROSTERMARK_REGISTRY", p.c_str(), 1);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = RegistryPath();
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
        "SOFTWARE\\Firebird Project\\Firebird Server\\Instances");
    if (key) {
      volatile std::size_t sink = key->ReadString("DefaultInstance").size();
      sink = sink + key->ReadString("").size();
      (void)sink;
    }
  } catch (const rostermark::Exception&) {
  }
  return 0;
}
