// The service application: install, uninstall, or run the program as a supervised service.
//
// The supervisor is systemd. "INSTALL" writes and enables the unit <name>.service (Description
// = the identity's description, ExecStart = the program's full path in quotes with no
// arguments, Type=notify, started at boot, also named <alias>.service, restarted on failure,
// reloaded as a pause and a continue, sandboxed: see UnitFileText in systemd_unit.h);
// "UNINSTALL" disables and removes it;
// "SILENT" with either suppresses the printed outcome (a switch is a parameter beginning with
// "/" or "-", any letter case). Without systemd, install still writes the unit and reports that
// it could not enable it. The unit folder is $ROSTERMARK_UNIT_DIR, else /etc/systemd/system.
//
// Run without these switches, the calling thread becomes the service thread: it calls
// ServiceStart, then ServiceExecute, whose loop takes the control requests that signals carry:
// SIGTERM/SIGINT stop (or, when systemd reports the system stopping, shutdown), SIGUSR1 pause,
// SIGUSR2 continue. Handlers always run on the service thread, never in a signal handler.
// Readiness and state go to the supervisor with sd_notify.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace rostermark::servicectl {

class ServiceThread;

// The handlers of a service module. All run on the service thread.
class ServiceModule {
 public:
  virtual ~ServiceModule() = default;
  virtual void ServiceBeforeInstall() {}
  virtual void ServiceAfterInstall() {}
  virtual void ServiceBeforeUninstall() {}
  virtual void ServiceAfterUninstall() {}
  virtual void ServiceStart(bool& started) { started = true; }
  // Runs until the service is told to end; the usual body is
  //   while (!thread.Terminated()) thread.ProcessRequests(true);
  virtual void ServiceExecute(ServiceThread& thread) = 0;
  virtual void ServiceStop(bool& stopped) { stopped = true; }
  virtual void ServicePause(bool& paused) { paused = true; }
  virtual void ServiceContinue(bool& continued) { continued = true; }
  virtual void ServiceShutdown() {}
  // The supervisor's status line while the service runs (after a start and after a continue),
  // so that a running service that cannot do its work says so where the administrator looks.
  virtual std::string RunningStatus() const { return "running"; }
};

class ServiceThread {
 public:
  explicit ServiceThread(ServiceModule& module) : module_(module) {}
  // True once a stop or shutdown request has been handled.
  bool Terminated() const { return terminated_; }
  // Handles the pending control requests; with wait, blocks until at least one arrives.
  void ProcessRequests(bool wait);

 private:
  void Handle(int signal_number);
  ServiceModule& module_;
  bool terminated_ = false;
  bool paused_ = false;
};

struct ServiceIdentity {
  std::string name;         // key name: the unit is <name>.service
  std::string description;  // the unit's Description: what the service is, in words
  std::string alias;        // the unit's second name: <alias>.service (none when empty)
};

// Blocks the control signals in the calling thread, so that every thread started afterwards
// inherits the mask and the signals wait for the service thread.
// REQUIRES: called first in main, before any thread starts.
void BlockServiceSignals();

// Installs, uninstalls or runs the service as `params` (argv[1..]) say. Returns the process's
// exit code: 0 on success.
// env's variables name the folder of unit files.
int RunServiceApplication(const platform::Env& env, ServiceModule& module,
                          const ServiceIdentity& identity, const std::vector<std::string>& params);

}  // namespace rostermark::servicectl
