/*
 * Runs one administrator's verb from the parameters to an exit code. The real host is made first,
 * then the line is parsed, and the verb goes one of two ways: reports read the settings and the
 * journal and print a view of them, while maintenance verbs build the keys, a client ID, the
 * operation log and a monitor and make one call through it. Each stage catches its own failures,
 * so that a command-line mistake gives a different exit code from a failed call.
 */
#include "service/admin_main.h"

#include <unistd.h>

#include <cstdio>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "config/monitoring_settings.h"
#include "config/settings.h"
#include "jobs/job_settings.h"
#include "journal/journal_history.h"
#include "journal/operation_log.h"
#include "methods/host_facts.h"
#include "methods/server_monitor.h"
#include "platform/env.h"
#include "platform/error.h"
#include "service/admin_command.h"
#include "service/admin_maintenance.h"
#include "service/admin_reports.h"
#include "service/program_switches.h"
#include "service/service_module.h"

namespace rostermark {
namespace {

std::chrono::sys_seconds Now(const platform::Env& env) {
  return std::chrono::floor<std::chrono::seconds>(env.SystemNow());
}

// The report is built in full before it is printed, so an exception while reading leaves standard
// output empty.
int RunReport(const AdminCommand& command, const platform::Env& env) {
  const jobs::JobSettings settings = jobs::ReadJobSettings(OpenSettingsFile(env));
  const std::vector<JournalRecord> history = ReadJournalHistory(GetJournalFileName(env));
  std::string out;
  if (command.verb == AdminVerb::kJobs) {
    const JobsView view = ViewJobs(settings, history, Now(env));
    out = command.json ? JobsJson(view) : JobsText(view);
  } else {
    std::optional<std::string> database;
    if (!command.args.empty()) database = command.args.front();
    const auto view = ViewArchives(history, settings.jobs, database);
    out = command.json ? ArchivesJson(view, Now(env)) : ArchivesText(view, Now(env));
  }
  std::fputs(out.c_str(), stdout);
  return kAdminSucceeded;
}

int RunMaintenance(const AdminCommand& command, const platform::Env& env) {
  // One reading of the clock serves both the keys and the token, so the two cannot fall into
  // different seconds.
  const platform::LocalDateTime now = env.Now();
  const ClientIdKeys client_id_keys(env, now);
  std::string clid;
  try {
    const TimeAuthKeys& keys = client_id_keys.StartupTimeAuthKeys();
    clid = SaltedHash(keys, TimeToken(keys, now));
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kAdminFailed;
  }
  // Declared before the monitor, which is given its address: locals are destroyed in reverse
  // order, so the log outlives the monitor.
  OperationLog log(env, GetJournalFileName(env), GetJournalRotateBytes(env),
                   [&env](const std::vector<std::string>& databases) {
                     return DatabasesThatExist(env, databases);
                   });
  TServerMonitor monitor(env, client_id_keys, std::vector<std::string>{}, &log);
  // Progress shares standard output with the result, so it is shown only on a terminal and never
  // with "--json", where it would spoil the document.
  std::FILE* progress = !command.json && isatty(STDOUT_FILENO) ? stdout : nullptr;
  return RunMaintenanceVerb(command, monitor, clid, log, stdout, stderr, progress);
}

}  // namespace

int RunAdminCommand(const std::vector<std::string>& params) {
  // The real host, made here first: it learns the program's path, and with it where the
  // program's files are.
  const platform::Env* host = nullptr;
  // A pointer carries the result out of the try block, since a reference could not be bound later.
  try {
    host = &platform::RealEnv();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kAdminFailed;
  }
  const platform::Env& env = *host;
  AdminCommand command;
  // Parsed in a try block of its own: an Exception here means bad usage and brings the usage text,
  // whereas one from the verb itself means failure.
  try {
    command = ParseAdminCommand(params);
  } catch (const Exception& e) {
    std::fprintf(stderr, "RostermarkMonitorService: %s\n\n%s", e.what(), UsageText().c_str());
    return kAdminBadUsage;
  }
  try {
    switch (command.verb) {
      case AdminVerb::kJobs:
      case AdminVerb::kInfo:
        return RunReport(command, env);
      default:
        // The maintenance verbs report in the journal as the service does.
        platform::SetEventSourceName(kServiceDisplayName);
        return RunMaintenance(command, env);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kAdminFailed;
  }
}

}  // namespace rostermark
