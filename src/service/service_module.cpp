/*
 * Builds the parts of the service and takes them through install, start, pause, continue and stop.
 * ServiceCreate connects the web module, the HTTP server, the job monitor, the job runner and the
 * scheduler through callbacks that hold plain pointers and references, so the parts they point to
 * must outlive their users. The handlers start the web server before the scheduler and stop them
 * in the reverse order. Outcomes go to the event log, and FStatus holds the result of the last
 * attempt to start the web server.
 */
#include "service/service_module.h"

#include <string>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "config/settings.h"
#include "config/settings_warnings.h"
#include "firebird/backup_run.h"
#include "firebird/firebird_folder.h"
#include "jobs/job_settings_file.h"
#include "platform/env.h"
#include "platform/error.h"

namespace rostermark {

TsvcRostermarkMonitor::TsvcRostermarkMonitor(const platform::Env& env, const ClientIdKeys& keys,
                                             std::vector<std::string> params)
    : FEnv(env), FKeys(keys), FParams(std::move(params)) {
  ServiceCreate();
}

void TsvcRostermarkMonitor::ServiceCreate() {
  // Made first: the server's callbacks, the operation log and the job state used below all come
  // from this object.
  FWebModule = std::make_unique<web::TWebModule1>(FEnv, FKeys, FParams);
  // Both callbacks hold the raw pointer of the module, so FWebModule must not be replaced while
  // this server exists.
  FServer = std::make_unique<web::HttpServer>(
      [module = FWebModule.get()](const rest::HttpRequest& request, rest::HttpResponse& response) {
        module->HandleRequest(request, response);
      },
      web::HttpServerOptions{},
      [module = FWebModule.get()](const rest::HttpRequest& request) {
        return module->NeverBlocks(request);
      });
  web::Monitoring& monitoring = FWebModule->Monitor();
  OperationLog& operations = monitoring.Operations();
  // A monitor of its own for scheduled jobs. It gets an empty parameter list, so the program's
  // switches do not reach it, but shares the web module's operation log, so both record in one
  // place.
  FJobMonitor =
      std::make_unique<TServerMonitor>(FEnv, FKeys, std::vector<std::string>{}, &operations);
  FJobRunner = std::make_unique<JobRunner>(FEnv, *FJobMonitor, operations, monitoring.Jobs());
  jobs::Scheduler::Hooks hooks;
  // The shared pointer lets the lambda be copied while its copies go on using one JobSettingsFile,
  // instead of opening a new one for each read.
  hooks.read_jobs = [file = std::make_shared<jobs::JobSettingsFile>(GetSettingsFileName(FEnv))] {
    return file->Read();
  };
  hooks.last_runs = [&operations] {
    std::map<std::string, jobs::Scheduler::Hooks::PastRuns> past;
    for (const auto& [job, runs] : operations.Journal().LastJobRuns()) {
      // The journal's start is in milliseconds since the epoch and is rounded down to whole
      // seconds: 1700000000900 becomes 1700000000.
      past[job] = {
          std::chrono::floor<std::chrono::seconds>(std::chrono::sys_time<std::chrono::milliseconds>(
              std::chrono::milliseconds(runs.last.start_ms))),
          runs.last.result, runs.failures_in_a_row};
    }
    return past;
  };
  hooks.run = [runner = FJobRunner.get()](const jobs::JobDefinition& job) {
    return runner->Run(job);
  };
  hooks.report = [&env = FEnv](const std::string& error) {
    WriteEventLog(env, kEventError, error);
  };
  // The hooks are moved away here, so any further hook has to be set above this line.
  FScheduler = std::make_unique<jobs::Scheduler>(FEnv, std::move(hooks), monitoring.Jobs());
}

void TsvcRostermarkMonitor::ServiceBeforeInstall() {
  WriteEventLog(FEnv, kEventInformation, "Attempting to install service");
}

void TsvcRostermarkMonitor::ServiceAfterInstall() {
  WriteEventLog(FEnv, kEventInformation, "Service Installed");
  // The recording happens while this argument is evaluated; the text it returns is what gets
  // logged.
  WriteEventLog(FEnv, kEventInformation, RecordFirebirdInstallation(FEnv));
}

void TsvcRostermarkMonitor::ServiceBeforeUninstall() {
  WriteEventLog(FEnv, kEventInformation, "Attempting to uninstalled service");
}

void TsvcRostermarkMonitor::ServiceAfterUninstall() {
  WriteEventLog(FEnv, kEventInformation, "Service Uninstalled");
}

void TsvcRostermarkMonitor::ServiceStart(bool& Started) {
  WriteEventLog(FEnv, kEventInformation, "Attempting to start service " + FEnv.Files().program);
  try {
    // A port that cannot be listened on does not reach the catch below, because StartServer
    // handles that itself. The service then still counts as started and its jobs run.
    StartServer();
    WriteEventLog(FEnv, kEventInformation, "Service Started");
    Started = true;
    WriteEventLog(FEnv, kEventInformation, "Using IniFile " + GetSettingsFileName(FEnv));
    ReportSecretsProblems();
    // Comes before the scheduler starts, so that no scheduled backup is under way while leftovers
    // are removed.
    RemoveBackupLeftovers(FEnv);
    // True at a service start, false when ServiceContinue resumes after a pause; the scheduler
    // learns from this which of the two it is.
    FScheduler->Start(true);
  } catch (const Exception& e) {
    Started = false;
    WriteEventLog(FEnv, kEventError, e.Message());
  }
}

void TsvcRostermarkMonitor::ServiceExecute(servicectl::ServiceThread& thread) {
  WriteEventLog(FEnv, kEventInformation, "Enter Service Execute");
  while (!thread.Terminated()) thread.ProcessRequests(true);
  WriteEventLog(FEnv, kEventInformation, "Exit Service Execute");
}

void TsvcRostermarkMonitor::ServiceStop(bool& Stopped) {
  // The scheduler goes first, so that it starts no further job while the server is being shut
  // down.
  FScheduler->Stop();
  StopServer();
  WriteEventLog(FEnv, kEventInformation, "Service Stopped");
  Stopped = true;
}

void TsvcRostermarkMonitor::ServicePause(bool& Paused) {
  FScheduler->Stop();
  StopServer();
  WriteEventLog(FEnv, kEventInformation, "Service Paused");
  Paused = true;
}

void TsvcRostermarkMonitor::ServiceContinue(bool& Continued) {
  // Asks for the port and the connection limits again, so the resumed server does not depend on
  // the values from before the pause.
  StartServer();
  FScheduler->Start(false);
  WriteEventLog(FEnv, kEventInformation, "Service Resumed");
  Continued = true;
}

void TsvcRostermarkMonitor::ServiceShutdown() {
  WriteEventLog(FEnv, kEventInformation, "Service Shutdown");
}

void TsvcRostermarkMonitor::StartServer() {
  // A server already listening is left as it is, with its bindings and FStatus untouched.
  if (FServer->Active()) return;
  try {
    FServer->Bindings().clear();
    // A port outside 0..65535 cannot be listened on; it fails like a port in use would.
    const std::int32_t port = GetPortNumber(FEnv);
    // Thrown inside the try on purpose, so a bad number ends in the same log line and status as a
    // failed start. It must precede the cast, which would turn 65536 into 0.
    if (port < 0 || port > 65535) throw Exception("Invalid port number " + std::to_string(port));
    FServer->SetDefaultPort(static_cast<std::uint16_t>(port));
    const ConnectionSettings limits = GetConnectionSettings(FEnv);
    // Set before the server becomes active, so that the limits hold from the first connection.
    FServer->SetConnectionLimits(
        {limits.max_connections, limits.max_per_address, limits.header_deadline});
    FServer->SetActive(true);
    const std::string shown = std::to_string(GetPortNumber(FEnv));
    WriteEventLog(FEnv, kEventInformation, "Web Server started on Port " + shown);
    FStatus = "running, listening on port " + shown;
  } catch (const Exception& e) {
    const std::string shown = std::to_string(GetPortNumber(FEnv));
    WriteEventLog(FEnv, kEventError,
                  "Web Server failed to started on Port " + shown + ", reason: " + e.Message());
    // The reason is kept in the status too, so RunningStatus can explain a service that runs
    // without its web server.
    FStatus = "running, but the web server is not listening on port " + shown + ": " + e.Message();
  }
}

std::string TsvcRostermarkMonitor::RunningStatus() const { return FStatus; }

void TsvcRostermarkMonitor::StopServer() {
  // Sessions are ended while the server is still active, and only then is it switched off and its
  // bindings cleared.
  TerminateSessions();
  FServer->SetActive(false);
  FServer->Bindings().clear();
}

void TsvcRostermarkMonitor::ReportSecretsProblems() {
  // Each call that needs the salts reports an unusable secrets file too; the administrator
  // learns of it here at once, not at the first call.
  if (const std::string& problem = FKeys.TimeAuthProblem(); !problem.empty()) {
    WriteEventLog(FEnv, kEventError, problem);
  }
  if (const std::string warning = ExposedCustomPasswordWarning(FEnv); !warning.empty()) {
    WriteEventLog(FEnv, kEventWarning, warning);
  }
  // These are only logged; ServiceStart goes on to start the scheduler whatever they say.
  for (const std::string& warning : SettingsWarnings(FEnv))
    WriteEventLog(FEnv, kEventWarning, warning);
}

void TsvcRostermarkMonitor::TerminateSessions() { FWebModule->Sessions().TerminateAll(); }

}  // namespace rostermark
