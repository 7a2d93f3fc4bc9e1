#include "support/time_auth_support.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace rostermark::testing {

void WriteSecretsFile(const ProgramFolder& folder, const std::string& lines, int mode) {
  const std::string name = "RostermarkMonitorService.secrets";
  folder.WriteFile(name, "[Secrets]\n" + lines);
  if (chmod((folder.Folder() + "/" + name).c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("chmod failed");
  }
}

void WriteTestSalts(const ProgramFolder& folder) {
  WriteSecretsFile(folder, std::string("LeadingSalt=") + kTestLeadingSalt +
                               "\nTrailingSalt=" + kTestTrailingSalt + "\n");
}

std::string Sha256Sum(const std::string& bytes) {
  char path[] = "/tmp/rm-sha-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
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
  return output.substr(0, 64);
}

std::string ToUpperHex(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string AsciiUtf16Le(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string ClientIdOfSid(const std::string& sid) {
  return Sha256Sum(AsciiUtf16Le(std::string(kTestLeadingSalt) + sid + kTestTrailingSalt));
}

}  // namespace rostermark::testing
