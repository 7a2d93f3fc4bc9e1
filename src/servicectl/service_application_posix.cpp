// systemd's side of the service application (service_host.h): the unit, control requests as
// signals, the state through sd_notify.
#include <signal.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "servicectl/service_host.h"
#include "servicectl/systemd_unit.h"

namespace rostermark::servicectl {
namespace {

// The one set used both for blocking and for waiting. A signal that is waited for but not blocked
// could take its default action and end the process, so the two must not drift apart.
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
  // A failure to reach the bus or read the property answers false, so the signal is then handled
  // as an ordinary stop.
  if (sd_bus_open_system(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* state = nullptr;
  const int r =
      sd_bus_get_property_string(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                 "org.freedesktop.systemd1.Manager", "SystemState", &error, &state);
  const bool stopping = r >= 0 && state != nullptr && std::string(state) == "stopping";
  // Released on success and failure alike; state may still be null here, which free accepts.
  std::free(state);
  sd_bus_error_free(&error);
  sd_bus_unref(bus);
  return stopping;
}

ServiceOutcome FromUnit(const UnitOutcome& outcome) { return {outcome.ok, outcome.message}; }

}  // namespace

void BlockServiceSignals() {
  const sigset_t set = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A write to a connection the peer has closed then fails with EPIPE and does not end the
  // process. Unlike the mask above, this applies to the whole process.
  signal(SIGPIPE, SIG_IGN);
}

ServiceOutcome InstallService(const platform::Env& env, const ServiceIdentity& identity) {
  return FromUnit(InstallUnit(env.Variables(), identity.name, identity.description, identity.alias,
                              env.Files()));
}

ServiceOutcome UninstallService(const platform::Env& env, const ServiceIdentity& identity) {
  return FromUnit(UninstallUnit(env.Variables(), identity.name));
}

int RunService(const platform::Env&, ServiceModule& module, const ServiceIdentity&) {
  // Blocking again has no effect if main already did it; the waits in NextServiceRequest depend on
  // the mask in this thread.
  BlockServiceSignals();
  bool started = true;
  module.ServiceStart(started);
  if (!started) {
    // READY=1 is not sent on this path, so for a Type=notify unit the start counts as failed.
    sd_notify(0, "STATUS=failed to start");
    return 1;
  }
  // Sent after ServiceStart has returned, so that systemd treats the unit as started only now and
  // RunningStatus can reflect how the start went.
  sd_notify(0, ("READY=1\nSTATUS=" + module.RunningStatus()).c_str());
  ServiceThread thread(module);
  module.ServiceExecute(thread);
  return 0;
}

bool NextServiceRequest(bool wait, ServiceRequest& request) {
  const sigset_t set = ControlSignals();
  for (;;) {
    int signal_number;
    if (wait) {
      // A handler for some other signal can interrupt the wait; EINTR means no request has come,
      // so wait again.
      do {
        signal_number = sigwaitinfo(&set, nullptr);
      } while (signal_number < 0 && errno == EINTR);
    } else {
      const timespec no_wait{0, 0};
      // A zero timeout makes this a poll: with nothing pending it returns -1 at once, which the
      // default case turns into false.
      signal_number = sigtimedwait(&set, nullptr, &no_wait);
    }
    switch (signal_number) {
      case SIGTERM:
      case SIGINT:
        // systemd sends the same signal for a single stop and for a system shutdown, so its own
        // state has to tell them apart.
        request = SystemStopping() ? ServiceRequest::kShutdown : ServiceRequest::kStop;
        return true;
      case SIGUSR1:
        request = ServiceRequest::kPause;
        return true;
      case SIGUSR2:
        request = ServiceRequest::kContinue;
        return true;
      default:
        if (signal_number <= 0) return false;
    }
  }
}

void ReportServiceState(ServiceState state, bool repeated, const ServiceModule& module) {
  // systemd hears of changes only: a kept state leaves the status line as it was.
  if (repeated) return;
  switch (state) {
    case ServiceState::kStopPending:
      sd_notify(0, "STOPPING=1\nSTATUS=stopping");
      return;
    case ServiceState::kPaused:
      sd_notify(0, "STATUS=paused");
      return;
    case ServiceState::kRunning:
      sd_notify(0, ("STATUS=" + module.RunningStatus()).c_str());
      return;
    // Nothing is sent for these passing states; the status line changes when the handler has
    // finished and the settled state is reported.
    case ServiceState::kPausePending:
    case ServiceState::kContinuePending:
      return;
  }
}

}  // namespace rostermark::servicectl
