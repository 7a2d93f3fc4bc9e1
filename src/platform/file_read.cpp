#include "platform/file_read.h"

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

}  // namespace rostermark::platform
