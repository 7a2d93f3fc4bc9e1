// TsvcRostermarkMonitor: the service module. It answers the supervisor's control requests and
// starts and stops the embedded HTTP server, reporting every step in the event log.
//
// A normal start writes, in order: "Attempting to start service <program path>", "Web Server
// started on Port <n>" (or "Web Server failed to started on Port <n>, reason: <error>", after
// which the service still runs), "Service Started", "Using IniFile <settings path>", an error
// entry when the secrets file cannot be used, a warning entry when the settings file shows a
// CustomPassword to others and one per setting that does not read as written, one entry per file
// removed that a backup killed halfway left behind, "Enter Service Execute". The scheduled jobs'
// scheduler starts with the service (catching up missed runs), stops on pause and stop (waiting
// for a job that is running) and starts again on continue (catching up nothing); a job section
// that cannot be used is one error entry "Scheduled job not run: <problem>". A normal stop writes
// "Service Stopped", then "Exit Service Execute". Pause and stop end every REST session, then close
// the listeners; continue reads "PortNumber" anew and listens again. A system shutdown writes
// "Service Shutdown" and leaves the server alone. All handlers run on the service thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jobs/scheduler.h"
#include "methods/job_runner.h"
#include "methods/server_monitor.h"
#include "servicectl/service_application.h"
#include "web/http_server.h"
#include "web/web_module.h"

namespace rostermark {

inline constexpr char kServiceName[] = "svcRostermarkMonitor";
inline constexpr char kServiceDisplayName[] = "RostermarkDatabaseMonitor";
// The unit's description and the second name an administrator types.
inline constexpr char kServiceDescription[] =
    "Rostermark Monitor, REST maintenance service for the Firebird server";
inline constexpr char kServiceAlias[] = "rostermark-monitor";

class TsvcRostermarkMonitor : public servicectl::ServiceModule {
 public:
  // Creates the module and its HTTP server (ServiceCreate). env: the host (the real one); keys:
  // the client-ID and SID keys of every monitor. Both must outlive the module. params: the
  // program's command-line parameters; the switches "ne" and "se" of every session's methods.
  TsvcRostermarkMonitor(const platform::Env& env, const ClientIdKeys& keys,
                        std::vector<std::string> params);

  void ServiceBeforeInstall() override;
  // "Service Installed", then the Firebird installation found, recorded in the registry file.
  void ServiceAfterInstall() override;
  void ServiceBeforeUninstall() override;
  void ServiceAfterUninstall() override;
  void ServiceStart(bool& Started) override;
  void ServiceExecute(servicectl::ServiceThread& thread) override;
  void ServiceStop(bool& Stopped) override;
  void ServicePause(bool& Paused) override;
  void ServiceContinue(bool& Continued) override;
  void ServiceShutdown() override;
  // "running, listening on port <n>", or "running, but the web server is not listening on port
  // <n>: <reason>" after StartServer failed.
  std::string RunningStatus() const override;

 private:
  void ServiceCreate();
  void StartServer();
  void StopServer();
  void TerminateSessions();
  // One entry each for an unusable secrets file, a CustomPassword that others can read and a
  // setting that does not read as written.
  void ReportSecretsProblems();

  const platform::Env& FEnv;
  const ClientIdKeys& FKeys;
  const std::vector<std::string> FParams;
  std::unique_ptr<web::TWebModule1> FWebModule;
  std::unique_ptr<web::HttpServer> FServer;
  // The scheduled jobs (jobs/scheduler.h): they run through their own monitor, record in the
  // web module's operation log and show on its board.
  std::unique_ptr<TServerMonitor> FJobMonitor;
  std::unique_ptr<JobRunner> FJobRunner;
  std::unique_ptr<jobs::Scheduler> FScheduler;
  std::string FStatus = "running";
};

}  // namespace rostermark
