// Program entry of RostermarkMonitorService: installs, uninstalls or runs the service.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "platform/env.h"
#include "platform/error.h"
#include "service/admin_command.h"
#include "service/admin_main.h"
#include "service/config_check.h"
#include "service/program_switches.h"
#include "service/service_module.h"
#include "servicectl/service_application.h"

// RM_COMMIT and RM_BUILD_DATE, written at each build.
#include "build_stamp.h"

using namespace rostermark;

int main(int argc, char** argv) {
  // The administrator's verbs run in this process and exit; the service's signal handling is
  // not theirs.
  const std::vector<std::string> params(argv + 1, argv + argc);
  if (IsAdminCommandLine(params)) {
    const int code = RunAdminCommand(params);
    std::fflush(nullptr);
    return code;
  }
  // Before any thread starts: control signals wait for the service thread.
  servicectl::BlockServiceSignals();
  // The real host, made here first: it learns the program's path, and with it where the
  // program's files are.
  const platform::Env* host = nullptr;
  try {
    host = &platform::RealEnv();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const platform::Env& env = *host;
  switch (ActionOf(params)) {
    case ProgramAction::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case ProgramAction::kVersion:
      std::printf("RostermarkMonitorService %s (commit %s, built %s)\n", RM_VERSION, RM_COMMIT,
                  RM_BUILD_DATE);
      return 0;
    case ProgramAction::kCheckConfig:
      return CheckConfiguration(env, stdout);
    case ProgramAction::kUnknownSwitch:
      // The exit code of a command-line mistake, as shells and getopt-based tools use it.
      std::fputs(UnknownSwitchText(params).c_str(), stderr);
      return 2;
    case ProgramAction::kService:
      break;
  }
  platform::SetEventSourceName(kServiceDisplayName);

  // The client-ID keys are fixed before any request thread starts; the window of client IDs is
  // then built in the background (its thread inherits the blocked control signals). Unusable
  // salts are reported by each call that needs them.
  const ClientIdKeys keys(env, env.Now());

  TsvcRostermarkMonitor module(env, keys, params);
  const int exit_code = servicectl::RunServiceApplication(
      env, module, {kServiceName, kServiceDescription, kServiceAlias, kServiceDisplayName}, params);
  // A request may still be running on a connection thread after the server was switched off
  // (a long backup): end the process here, without tearing down what that request still uses.
  std::fflush(nullptr);
  _exit(exit_code);
}
