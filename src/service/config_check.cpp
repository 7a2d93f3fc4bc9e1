/*
 * Runs the checks of the settings, the jobs, the secrets, Firebird and the port in turn, and
 * reduces them to an exit code. The steps share one CheckReport, which remembers a Fail line, so a
 * later ok cannot undo an earlier failure. A step that returns early skips only its own remaining
 * work; the next step still runs, and one run can show several unrelated problems.
 */
#include "service/config_check.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "auth/client_id_check.h"
#include "config/settings.h"
#include "config/settings_lint.h"
#include "config/settings_warnings.h"
#include "jobs/job_settings.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/unique_fd.h"
#include "service/check_report.h"
#include "service/firebird_check.h"

namespace rostermark {

namespace {

void CheckSettings(CheckReport& report, const platform::Env& env) {
  const std::string path = GetSettingsFileName(env);
  std::error_code error;
  // The overload with an error_code does not throw: a path that cannot be examined also yields
  // false and is reported as missing.
  if (!std::filesystem::exists(path, error)) {
    report.Fail("settings", path +
                                " is missing; copy RostermarkMonitorService.ini.example there "
                                "and set LocalNumber");
    return;
  }
  // Cleared by either loop below, so the ok line for the file is left out once one of them has
  // reported something.
  bool sound = true;
  for (const std::string& warning : SettingsWarnings(env)) {
    // A number that does not parse is reported with its line below.
    if (warning.starts_with("PortNumber=")) continue;
    report.Fail("settings", warning + "; correct it");
    sound = false;
  }
  for (const std::string& problem : SettingsFileProblems(env)) {
    report.Fail("settings", problem);
    sound = false;
  }
  if (sound) report.Ok("settings", path);
  if (!ExposedCustomPasswordWarning(env).empty()) {
    report.Fail("settings", ExposedCustomPasswordWarning(env));
  }
  if (OpenSettingsFile(env).ReadString("Settings", "LocalNumber", "").empty()) {
    report.Fail("settings", "LocalNumber is empty in " + path +
                                ": every database method needs it; set it to the site's number, "
                                "then systemctl restart svcRostermarkMonitor");
  }
}

// Each scheduled job: usable with its next run in local time, or the errors that leave it out.
void CheckJobs(CheckReport& report, const platform::Env& env) {
  const jobs::JobSettings settings = jobs::ReadJobSettings(OpenSettingsFile(env));
  for (const std::string& error : settings.errors) report.Fail("job", error);
  // One moment in whole seconds, the unit Next works in, serves as the starting point for each
  // job.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (const jobs::JobDefinition& job : settings.jobs) {
    const std::string what = job.name + ": " + jobs::ActionName(job.action) + " of " +
                             job.database + " at \"" + job.when.Text() + "\"";
    // An empty result means that the event has no time left after now. The job can still be read,
    // so this is a warning and leaves the exit code alone.
    const auto next = job.when.Next(now);
    if (!next) {
      report.Warn("job", what + " never runs again; correct When or remove the job");
      continue;
    }
    // The count of sys_seconds is Unix time, which is what time_t holds here; localtime_r then
    // turns it into the host's local time.
    const std::time_t at = next->time_since_epoch().count();
    std::tm local{};
    localtime_r(&at, &local);
    char shown[64];
    std::strftime(shown, sizeof shown, "%a %Y-%m-%d %H:%M:%S %Z", &local);
    report.Ok("job", what + ", next run " + shown);
  }
}

void CheckSecrets(CheckReport& report, const platform::Env& env) {
  // Built from the same arguments as the keys main makes for the service, so an unusable salt
  // shows up here before a request needs it.
  const ClientIdKeys keys(env, env.Now());
  if (const std::string& problem = keys.TimeAuthProblem(); !problem.empty()) {
    report.Fail("secrets", problem +
                               "; give the secrets file LeadingSalt (32 characters) and "
                               "TrailingSalt (31), readable by the service's user only (chmod "
                               "600)");
  } else {
    report.Ok("secrets", "salts usable, file readable by its owner only");
  }
}

void CheckPort(CheckReport& report, const platform::Env& env) {
  const std::int32_t port = GetPortNumber(env);
  // Tested before the cast to 16 bits below, which would wrap: 65537 would become port 1 and the
  // wrong port would be tried.
  if (port < 1 || port > 65535) {
    report.Fail("port", "PortNumber " + std::to_string(port) +
                            " is not a TCP port; set PortNumber to 1..65535 in " +
                            GetSettingsFileName(env));
    return;
  }
  const platform::UniqueFd socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  // Without this, connections of a service that has just stopped, still in TIME_WAIT, could make
  // the port look taken. On Linux a socket that is listening still makes the bind fail.
  setsockopt(socket_fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Zeroed, so sin_addr stays INADDR_ANY and the bind tests the port on the host's IPv4 addresses
  // together, not on loopback alone.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // The socket is bound but never listens, so no client can connect to the check itself.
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

int CheckConfiguration(const platform::Env& env, std::FILE* out) {
  CheckReport report(out);
  CheckSettings(report, env);
  CheckJobs(report, env);
  CheckSecrets(report, env);
  CheckFirebird(report, env);
  CheckPort(report, env);
  return report.Failed() ? 1 : 0;
}

}  // namespace rostermark
