/*
 * Chooses between install, uninstall and run from the switches, and turns control requests into
 * calls of the module's handlers. NextServiceRequest supplies the requests and ReportServiceState
 * passes the resulting state to the supervisor. ServiceThread keeps the paused and terminated
 * flags from one request to the next; the module's execute loop ends on the latter.
 */
#include "servicectl/service_application.h"

#include <cstdio>

#include "platform/command_switches.h"
#include "servicectl/service_host.h"

namespace rostermark::servicectl {

void ServiceThread::ProcessRequests(bool wait) {
  ServiceRequest request;
  // Blocks for one request at most, then drains what else is pending without blocking. Once a stop
  // is accepted or a shutdown handled, the drain ends and later requests stay unhandled.
  if (wait && NextServiceRequest(true, request)) Handle(request);
  while (!terminated_ && NextServiceRequest(false, request)) Handle(request);
}

void ServiceThread::Handle(ServiceRequest request) {
  // Taken before a handler can change paused_: this is the state to report when the request is
  // refused.
  const ServiceState settled = paused_ ? ServiceState::kPaused : ServiceState::kRunning;
  switch (request) {
    case ServiceRequest::kShutdown:
      module_.ServiceShutdown();
      terminated_ = true;
      return;
    case ServiceRequest::kStop: {
      ReportServiceState(ServiceState::kStopPending, false, module_);
      bool stopped = true;
      module_.ServiceStop(stopped);
      if (stopped) {
        terminated_ = true;
      } else {
        ReportServiceState(settled, true, module_);
      }
      return;
    }
    case ServiceRequest::kPause: {
      // Already paused: the handler is not called again, and the break leads to the report of the
      // kept state after the switch.
      if (paused_) break;
      ReportServiceState(ServiceState::kPausePending, false, module_);
      bool paused = true;
      module_.ServicePause(paused);
      paused_ = paused;
      ReportServiceState(paused ? ServiceState::kPaused : settled, !paused, module_);
      return;
    }
    case ServiceRequest::kContinue: {
      if (!paused_) break;
      ReportServiceState(ServiceState::kContinuePending, false, module_);
      bool continued = true;
      module_.ServiceContinue(continued);
      // A refused continue leaves the service paused, so a later continue reaches the handler
      // again.
      paused_ = !continued;
      ReportServiceState(continued ? ServiceState::kRunning : settled, !continued, module_);
      return;
    }
    case ServiceRequest::kInterrogate:
      break;
  }
  ReportServiceState(settled, true, module_);
}

int RunServiceApplication(const platform::Env& env, ServiceModule& module,
                          const ServiceIdentity& identity, const std::vector<std::string>& params) {
  const bool install = HasSwitch(params, "INSTALL");
  const bool uninstall = HasSwitch(params, "UNINSTALL");
  const bool silent = HasSwitch(params, "SILENT");
  if (!install && !uninstall) return RunService(env, module, identity);

  ServiceOutcome outcome;
  // When both switches are given, install wins. In either branch the After handler runs only if
  // the step succeeded.
  if (install) {
    module.ServiceBeforeInstall();
    outcome = InstallService(env, identity);
    if (outcome.ok) module.ServiceAfterInstall();
  } else {
    module.ServiceBeforeUninstall();
    outcome = UninstallService(env, identity);
    if (outcome.ok) module.ServiceAfterUninstall();
  }
  if (!silent) std::fprintf(outcome.ok ? stdout : stderr, "%s\n", outcome.message.c_str());
  return outcome.ok ? 0 : 1;
}

}  // namespace rostermark::servicectl
