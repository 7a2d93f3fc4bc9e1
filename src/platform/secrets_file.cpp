#include "platform/secrets_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/error.h"
#include "platform/program_path.h"

namespace rostermark::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

std::string SecretsFileName() { return ChangeFileExt(ProgramPath(), ".secrets"); }

std::string ReadPrivateFile(const std::string& path) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    const int error = errno;
    if (error == ENOENT) throw Exception("The secrets file " + path + " is missing");
    throw Exception("Cannot open the secrets file " + path + ": " + ErrorText(error));
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0) {
    throw Exception("Cannot examine the secrets file " + path + ": " + ErrorText(errno));
  }
  if (!S_ISREG(info.st_mode)) throw Exception("The secrets file " + path + " is not a file");
  if ((info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    throw Exception("The secrets file " + path +
                    " can be read or written by group or others; refusing to use it (allow its "
                    "owner only, for instance chmod 600)");
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception("Cannot read the secrets file " + path + ": " + ErrorText(errno));
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

IniFile OpenSecretsFile() { return IniFile::FromBytes(ReadPrivateFile(SecretsFileName())); }

}  // namespace rostermark::platform
