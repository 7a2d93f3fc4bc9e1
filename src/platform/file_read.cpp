/*
 * Reads a descriptor to its end in pieces of up to 16384 bytes, and whole files on top of that.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rostermark::platform {

int ReadAll(int fd, std::string& out) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  std::string content;
  // A read that fails midway discards the pieces gathered so far, never returning partial content.
  if (ReadAll(fd.get(), content) != 0) return std::nullopt;
  return content;
}

}  // namespace rostermark::platform
