// The supervisor's side of the service application, for service_application.cpp: each build
// has its own (service_application_posix.cpp: systemd and signals; service_application_win32.cpp:
// the service control manager). The service thread's handling of requests and the switches are
// portable and stay in service_application.cpp. Errors are returned as texts, never thrown.
#pragma once

#include <string>

#include "platform/env.h"
#include "servicectl/service_application.h"

namespace rostermark::servicectl {

// A control request for the service thread, as the supervisor sent it.
enum class ServiceRequest { kStop, kShutdown, kPause, kContinue, kInterrogate };

// The states the service thread reports while it handles requests.
enum class ServiceState { kRunning, kPausePending, kPaused, kContinuePending, kStopPending };

struct ServiceOutcome {
  bool ok = false;
  std::string message;  // the one line printed unless "SILENT"
};

// Registers the service with the supervisor (see service_application.h) / removes it.
// Main thread only.
ServiceOutcome InstallService(const platform::Env& env, const ServiceIdentity& identity);
ServiceOutcome UninstallService(const platform::Env& env, const ServiceIdentity& identity);

// Runs the service under the supervisor until it ends: ServiceStart, then ServiceExecute on the
// service thread. Returns the process's exit code: 0, or 1 when the service did not start.
int RunService(const platform::Env& env, ServiceModule& module, const ServiceIdentity& identity);

// The next control request for the service thread. With wait, blocks until one arrives (true);
// without, false when none is pending. Service thread only.
bool NextServiceRequest(bool wait, ServiceRequest& request);

// Tells the supervisor the service's state. repeated: the state is not new but kept (a refused
// request) or asked for (an interrogation); a supervisor that only hears of changes ignores it.
// Service thread only.
void ReportServiceState(ServiceState state, bool repeated, const ServiceModule& module);

}  // namespace rostermark::servicectl
