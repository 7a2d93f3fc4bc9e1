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

std::string SecretsFileName(const Env& env) { return env.Files().secrets; }

std::string ReadPrivateFile(const std::string& path) {
  // Opened without blocking: a FIFO in the file's place must not hold the service up.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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
  if (info.st_size > kMaxSecretsBytes) {
    throw Exception("The secrets file " + path + " is larger than " +
                    std::to_string(kMaxSecretsBytes) + " bytes");
  }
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

IniFile OpenSecretsFile(const Env& env) {
  return IniFile::FromBytes(ReadPrivateFile(SecretsFileName(env)));
}

}  // namespace rostermark::platform
