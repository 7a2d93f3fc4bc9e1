#include "platform/file_read.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/win32_text.h"

namespace rostermark::platform {
namespace {

// A C runtime descriptor on path, binary (no CR LF translation) and not inherited by children.
int OpenForReading(const std::string& path) {
  return _wopen(WideText(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

}  // namespace

int ReadAll(int fd, std::string& out) {
  char buffer[16384];
  for (;;) {
    const int n = _read(fd, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

UniqueFd OpenRegularFile(const std::string& path) {
  // A symbolic link or junction is a reparse point; opening it would follow it.
  const DWORD attributes = GetFileAttributesW(WideText(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    errno = ELOOP;
    return UniqueFd();
  }
  UniqueFd fd(OpenForReading(path));
  struct _stat64 info {};
  if (!fd.valid() || _fstat64(fd.get(), &info) != 0) return UniqueFd();
  if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    errno = EINVAL;
    return UniqueFd();
  }
  return fd;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  const UniqueFd fd(OpenForReading(path));
  if (!fd.valid()) return std::nullopt;
  std::string content;
  if (ReadAll(fd.get(), content) != 0) return std::nullopt;
  return content;
}

std::optional<std::string> ReadRegularFileBytes(const std::string& path, std::int64_t max_bytes) {
  // Windows has no FIFOs in the file system, so nothing here can block the reader.
  const UniqueFd fd(OpenForReading(path));
  struct _stat64 info {};
  if (!fd.valid() || _fstat64(fd.get(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG ||
      info.st_size > max_bytes) {
    return std::nullopt;
  }
  std::string bytes;
  if (ReadAll(fd.get(), bytes) != 0) return std::nullopt;
  return bytes;
}

}  // namespace rostermark::platform
