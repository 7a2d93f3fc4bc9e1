/*
 * Reads and writes owner-only files by their POSIX mode bits. Reading opens the file first and
 * then examines the descriptor, so that the file checked is the file read even if the path is
 * changed meanwhile. Writing narrows the mode before any content goes in, and leaves a file that
 * the reading side accepts. The two queries look at the path only and never throw for a failed
 * lookup.
 */
#include "platform/secrets_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/error.h"
#include "platform/file_read.h"

namespace rostermark::platform {
namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

std::string ReadPrivateFile(const std::string& path) {
  // Opened without blocking: a FIFO in the file's place must not hold the service up.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    // Kept at once, since building the message may change errno.
    const int error = errno;
    if (error == ENOENT) throw Exception("The secrets file " + path + " is missing");
    throw Exception("Cannot open the secrets file " + path + ": " + ErrorText(error));
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0) {
    throw Exception("Cannot examine the secrets file " + path + ": " + ErrorText(errno));
  }
  if (!S_ISREG(info.st_mode)) throw Exception("The secrets file " + path + " is not a file");
  // A file of exactly kMaxSecretsBytes (65536) still passes.
  if (info.st_size > kMaxSecretsBytes) {
    throw Exception("The secrets file " + path + " is larger than " +
                    std::to_string(kMaxSecretsBytes) + " bytes");
  }
  // Only read and write bits count: 0640 is refused, while 0711 passes.
  if ((info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    throw Exception("The secrets file " + path +
                    " can be read or written by group or others; refusing to use it (allow its "
                    "owner only, for instance chmod 600)");
  }
  std::string content;
  if (const int error = ReadAll(file.get(), content); error != 0) {
    throw Exception("Cannot read the secrets file " + path + ": " + ErrorText(error));
  }
  return content;
}

bool NothingAt(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link counts as something. Any error but ENOENT
  // means that it cannot be told, hence false.
  return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool OpenToOthers(const std::string& path) {
  struct stat info {};
  // Wider than the test in ReadPrivateFile, as execute bits count too: 0711 gives true here.
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0077) != 0;
}

void WritePrivateFile(const std::string& path, std::string_view content) {
  const auto fail = [&path](int error) {
    throw Exception("Cannot write the private file " + path + ": " + ErrorText(error));
  };
  // Not through a link; an existing file loses every permission but its owner's before it is
  // emptied and written.
  const UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) fail(errno);
  // The mode given to open applies only to a file it creates, so an existing one needs fchmod.
  // O_TRUNC is left out above because it would empty the file before its mode is narrowed.
  if (fchmod(file.get(), 0600) != 0 || ftruncate(file.get(), 0) != 0) fail(errno);
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(file.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno; it is reported as EIO rather than tried forever.
    if (n <= 0) fail(n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace rostermark::platform
