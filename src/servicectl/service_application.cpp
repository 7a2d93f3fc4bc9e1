#include "servicectl/service_application.h"

#include <signal.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/command_switches.h"
#include "servicectl/systemd_unit.h"

namespace rostermark::servicectl {
namespace {

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

// True iff systemd reports the whole system on its way down (a shutdown, not a stop).
bool SystemStopping() {
  if (!SystemdRuns()) return false;
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* state = nullptr;
  const int r =
      sd_bus_get_property_string(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                 "org.freedesktop.systemd1.Manager", "SystemState", &error, &state);
  const bool stopping = r >= 0 && state != nullptr && std::string(state) == "stopping";
  std::free(state);
  sd_bus_error_free(&error);
  sd_bus_unref(bus);
  return stopping;
}

}  // namespace

void BlockServiceSignals() {
  const sigset_t set = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void ServiceThread::ProcessRequests(bool wait) {
  const sigset_t set = ControlSignals();
  if (wait) {
    int signal_number;
    do {
      signal_number = sigwaitinfo(&set, nullptr);
    } while (signal_number < 0 && errno == EINTR);
    if (signal_number > 0) Handle(signal_number);
  }
  const timespec no_wait{0, 0};
  int pending;
  while (!terminated_ && (pending = sigtimedwait(&set, nullptr, &no_wait)) > 0) Handle(pending);
}

void ServiceThread::Handle(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
    case SIGINT:
      if (SystemStopping()) {
        module_.ServiceShutdown();
      } else {
        sd_notify(0, "STOPPING=1\nSTATUS=stopping");
        bool stopped = true;
        module_.ServiceStop(stopped);
        if (!stopped) return;
      }
      terminated_ = true;
      return;
    case SIGUSR1:
      if (!paused_) {
        bool paused = true;
        module_.ServicePause(paused);
        if (paused) {
          paused_ = true;
          sd_notify(0, "STATUS=paused");
        }
      }
      return;
    case SIGUSR2:
      if (paused_) {
        bool continued = true;
        module_.ServiceContinue(continued);
        if (continued) {
          paused_ = false;
          sd_notify(0, ("STATUS=" + module_.RunningStatus()).c_str());
        }
      }
      return;
    default:
      return;
  }
}

int RunServiceApplication(const platform::Env& env, ServiceModule& module,
                          const ServiceIdentity& identity, const std::vector<std::string>& params) {
  const bool install = HasSwitch(params, "INSTALL");
  const bool uninstall = HasSwitch(params, "UNINSTALL");
  const bool silent = HasSwitch(params, "SILENT");
  if (install || uninstall) {
    UnitOutcome outcome;
    if (install) {
      module.ServiceBeforeInstall();
      outcome = InstallUnit(env.Variables(), identity.name, identity.description, identity.alias,
                            env.Files());
      if (outcome.ok) module.ServiceAfterInstall();
    } else {
      module.ServiceBeforeUninstall();
      outcome = UninstallUnit(env.Variables(), identity.name);
      if (outcome.ok) module.ServiceAfterUninstall();
    }
    if (!silent) std::fprintf(outcome.ok ? stdout : stderr, "%s\n", outcome.message.c_str());
    return outcome.ok ? 0 : 1;
  }

  BlockServiceSignals();
  bool started = true;
  module.ServiceStart(started);
  if (!started) {
    sd_notify(0, "STATUS=failed to start");
    return 1;
  }
  sd_notify(0, ("READY=1\nSTATUS=" + module.RunningStatus()).c_str());
  ServiceThread thread(module);
  module.ServiceExecute(thread);
  return 0;
}

}  // namespace rostermark::servicectl
