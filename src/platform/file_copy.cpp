#include "platform/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "platform/unique_fd.h"

namespace rostermark::platform {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

ssize_t ReadSome(int fd, char* data, std::size_t size) {
  while (true) {
    const ssize_t n = read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads fd to its end, handing each piece to sink; the CRC-32 of everything read, or nothing on
// a read error or when sink refuses a piece.
template <class Sink>
std::optional<FileDigest> Stream(int fd, Sink&& sink) {
  std::vector<char> buffer(kBufferSize);
  FileDigest digest;
  digest.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  while (true) {
    const ssize_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) return digest;
    const auto size = static_cast<std::size_t>(n);
    digest.crc = static_cast<std::uint32_t>(
        crc32(digest.crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(size)));
    digest.size += size;
    if (!sink(buffer.data(), size)) return std::nullopt;
  }
}

// Gives temp the name to unless that exists (atomic where the file system allows it).
bool RenameNoReplace(const std::string& temp, const std::string& to) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link also refuses an existing name.
  if (link(temp.c_str(), to.c_str()) != 0) return false;
  unlink(temp.c_str());
  return true;
}

}  // namespace

std::optional<FileDigest> CopyFileNoReplace(const std::string& from, const std::string& to) {
  struct stat target {};
  if (lstat(to.c_str(), &target) == 0) return std::nullopt;  // cheap early refusal
  UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat source {};
  if (in.get() < 0 || fstat(in.get(), &source) != 0 || S_ISDIR(source.st_mode)) {
    return std::nullopt;
  }
  return CopyFileNoReplace(in.get(), to, source.st_mode & 07777);
}

std::optional<FileDigest> CopyFileNoReplace(int from_fd, const std::string& to, mode_t mode) {
  struct stat target {};
  if (lstat(to.c_str(), &target) == 0) return std::nullopt;  // cheap early refusal
  std::string temp = to + ".XXXXXX";
  UniqueFd out(mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) return std::nullopt;
  const auto digest = Stream(from_fd, [&out](const char* data, std::size_t size) {
    return WriteAll(out.get(), data, size);
  });
  const bool closed = fchmod(out.get(), mode) == 0 && out.Close();
  if (!digest || !closed || !RenameNoReplace(temp, to)) {
    unlink(temp.c_str());
    return std::nullopt;
  }
  return digest;
}

std::optional<FileDigest> DigestFile(const std::string& path) {
  UniqueFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::nullopt;
  return Stream(in.get(), [](const char*, std::size_t) { return true; });
}

}  // namespace rostermark::platform
