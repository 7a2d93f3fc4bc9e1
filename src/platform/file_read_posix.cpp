/*
 * Opens and reads files through POSIX descriptors, with ReadAll as the shared loop. The checks for
 * a regular file are made on the open descriptor, so they concern the very file that is read even
 * if the path is replaced meanwhile.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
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
      // Bytes appended before the failure stay in out.
      return errno;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

UniqueFd OpenRegularFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0) return UniqueFd();
  if (!S_ISREG(info.st_mode)) {
    // fstat succeeded here, so errno has to be set by hand.
    errno = EINVAL;
    return UniqueFd();
  }
  const int flags = fcntl(fd.get(), F_GETFL);
  // Clears O_NONBLOCK alone and keeps the other status flags.
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  std::string content;
  if (ReadAll(fd.get(), content) != 0) return std::nullopt;
  return content;
}

std::optional<std::string> ReadRegularFileBytes(const std::string& path, std::int64_t max_bytes) {
  // Opened without blocking: a FIFO in the file's place must not hold the reader up.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  // A size equal to max_bytes is still accepted.
  if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > max_bytes) {
    return std::nullopt;
  }
  std::string bytes;
  if (ReadAll(file.get(), bytes) != 0) return std::nullopt;
  return bytes;
}

}  // namespace rostermark::platform
