// Program entry of RostermarkMonitorService: serves the REST interface on "PortNumber" of the
// settings file until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "methods/client_id_test.h"
#include "platform/error.h"
#include "platform/program_path.h"
#include "service/event_log.h"
#include "service/settings.h"
#include "web/http_server.h"
#include "web/web_module.h"

using namespace rostermark;

int main(int argc, char** argv) {
  try {
    platform::SetProgramPath(platform::ResolveOwnExecutable());
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  platform::SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  SetEventSourceName("RostermarkDatabaseMonitor");

  // Stop requests are taken by sigwait on this thread, never by a signal handler; every thread
  // started from here on inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The client-ID keys are fixed before any request thread starts; the window of client IDs is
  // then built in the background (its thread inherits the blocked stop signals).
  InitTimeAuth();
  if (const std::string problem = TimeAuthProblem(); !problem.empty()) {
    WriteEventLog(kEventError, problem);
  }

  web::TWebModule1 module;
  web::HttpServer server(
      [&module](const web::HttpRequest& request, web::HttpResponse& response) {
        module.HandleRequest(request, response);
      });
  server.Bindings().clear();
  server.SetDefaultPort(static_cast<std::uint16_t>(GetPortNumber()));
  try {
    server.SetActive(true);
    WriteEventLog(kEventInformation, "Web Server started on Port " + std::to_string(GetPortNumber()));
  } catch (const Exception& e) {
    WriteEventLog(kEventError, "Web Server failed to started on Port " +
                                   std::to_string(GetPortNumber()) + ", reason: " + e.Message());
  }
  WriteEventLog(kEventInformation, "Using IniFile " + GetSettingsFileName());

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  module.Sessions().TerminateAll();
  server.SetActive(false);
  WriteEventLog(kEventInformation, "Service Stopped");
  return 0;
}
