#include "service/config_check.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/settings.h"
#include "config/settings_warnings.h"
#include "firebird/alias_file.h"
#include "firebird/firebird_folder.h"
#include "methods/client_id_test.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/registry_file.h"
#include "platform/unique_fd.h"

namespace rostermark {

namespace {

class Report {
 public:
  explicit Report(std::FILE* out) : out_(out) {}
  void Ok(const std::string& what, const std::string& found) { Line("ok     ", what, found); }
  void Warn(const std::string& what, const std::string& found) { Line("warning", what, found); }
  void Fail(const std::string& what, const std::string& found) {
    failed_ = true;
    Line("FAIL   ", what, found);
  }
  bool Failed() const { return failed_; }

 private:
  void Line(const char* level, const std::string& what, const std::string& found) {
    std::fprintf(out_, "%s %-9s %s\n", level, (what + ":").c_str(), found.c_str());
  }
  std::FILE* out_;
  bool failed_ = false;
};

void CheckSettings(Report& report) {
  const std::string path = GetSettingsFileName();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    report.Warn("settings", path +
                                " is missing; the defaults are used (copy "
                                "RostermarkMonitorService.ini.example there to change them)");
    return;
  }
  const auto warnings = SettingsWarnings();
  for (const std::string& warning : warnings) report.Warn("settings", warning + "; correct it");
  if (warnings.empty()) report.Ok("settings", path);
  if (!ExposedCustomPasswordWarning().empty()) {
    report.Fail("settings", ExposedCustomPasswordWarning());
  }
}

void CheckSecrets(Report& report) {
  InitTimeAuth(platform::RealEnv().Now());
  if (const std::string problem = TimeAuthProblem(); !problem.empty()) {
    report.Fail("secrets", problem +
                               "; give the secrets file LeadingSalt (32 characters) and "
                               "TrailingSalt (31), readable by the service's user only (chmod "
                               "600)");
  } else {
    report.Ok("secrets", "salts usable, file readable by its owner only");
  }
}

void CheckFirebird(Report& report) {
  FirebirdInstallation fb;
  try {
    fb = FindFirebirdInstallation();
  } catch (const Exception& e) {
    report.Fail("firebird", e.Message() +
                                "; install Firebird (Debian: firebird3.0-server), or "
                                "name it in " +
                                platform::RegistryFileName());
    return;
  }
  report.Ok("firebird",
            fb.layout + " installation, tools in " + fb.bin + ", configuration in " + fb.config);
  for (const char* tool : {"gbak", "gfix", "gstat"}) {
    const std::string path = ToolPath(fb, tool);
    if (access(path.c_str(), X_OK) == 0) {
      report.Ok("tools", path);
    } else {
      report.Fail("tools", path + " cannot be run (" + std::strerror(errno) +
                               "); install Firebird's utilities (Debian: firebird3.0-utils)");
    }
  }
  try {
    const auto aliases = ReadAliases(fb);
    std::string names;
    for (const auto& [alias, path] : aliases) names += (names.empty() ? "" : ", ") + alias;
    report.Ok("aliases", std::to_string(aliases.size()) + " in " + fb.config +
                             (names.empty() ? "" : " (" + names + ")"));
  } catch (const Exception& e) {
    report.Warn("aliases", e.Message() + "; callers must then give database file paths");
  }
}

void CheckPort(Report& report) {
  const std::int32_t port = GetPortNumber();
  if (port < 1 || port > 65535) {
    report.Fail("port", "PortNumber " + std::to_string(port) +
                            " is not a TCP port; set PortNumber to 1..65535 in " +
                            GetSettingsFileName());
    return;
  }
  const platform::UniqueFd socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  setsockopt(socket_fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    report.Ok("port", std::to_string(port) + " is free");
  } else if (errno == EADDRINUSE) {
    report.Warn("port", std::to_string(port) +
                            " is in use: fine if the running service holds it, else choose "
                            "another PortNumber or stop the program holding it");
  } else {
    report.Fail("port", std::to_string(port) + " cannot be listened on (" + std::strerror(errno) +
                            "); choose a port above 1023 or run as root");
  }
}

}  // namespace

int CheckConfiguration(std::FILE* out) {
  Report report(out);
  CheckSettings(report);
  CheckSecrets(report);
  CheckFirebird(report);
  CheckPort(report);
  return report.Failed() ? 1 : 0;
}

}  // namespace rostermark
