// The test helpers of time_auth_support.h that reach the host: chmod and the sha256sum program.
#include "support/time_auth_support.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace rostermark::testing {

void WriteSecretsFile(const ProgramFolder& folder, const std::string& lines, int mode) {
  const std::string name = "RostermarkMonitorService.secrets";
  folder.WriteFile(name, "[Secrets]\n" + lines);
  // chmod sets the mode exactly, whereas the mode of a newly created file is narrowed by the
  // umask. The file has to exist first.
  if (chmod((folder.Folder() + "/" + name).c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("chmod failed");
  }
}

std::string Sha256Sum(const std::string& bytes) {
  // The bytes pass through a file, so zero bytes, which UTF-16 text is full of, reach sha256sum
  // unchanged.
  char path[] = "/tmp/rm-sha-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // A short write counts as a failure: output then stays empty, the file is still removed, and the
  // size check throws.
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string output;
  if (written) {
    FILE* pipe = popen((std::string("sha256sum ") + path).c_str(), "r");
    if (pipe != nullptr) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
      pclose(pipe);
    }
  }
  unlink(path);
  if (output.size() < 64) throw std::runtime_error("sha256sum gave no digest");
  // sha256sum prints the 64 digits first and the file name after them, so the rest is cut off.
  return output.substr(0, 64);
}

}  // namespace rostermark::testing
