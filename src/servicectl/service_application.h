// The service application: install, uninstall, or run the program as a supervised service.
// A switch is a parameter beginning with "/" or "-", in any letter case: "INSTALL" installs,
// "UNINSTALL" uninstalls, and "SILENT" with either suppresses the printed outcome (one line on
// standard output, or on standard error when it failed; the exit code is 0 or 1 either way).
//
// On Linux the supervisor is systemd. "INSTALL" writes and enables the unit <name>.service
// (Description = the identity's description, ExecStart = the program's full path in quotes with
// no arguments, Type=notify, started at boot, also named <alias>.service, restarted on failure,
// reloaded as a pause and a continue, sandboxed: see UnitFileText in systemd_unit.h);
// "UNINSTALL" disables and removes it. Without systemd, install still writes the unit and
// reports that it could not enable it. The unit folder is $ROSTERMARK_UNIT_DIR, else
// /etc/systemd/system.
//
// On Windows the supervisor is the service control manager. "INSTALL" creates the service
// <name> (its own process, started automatically, the program's full path in quotes with no
// arguments, the display name, and the description) and registers the event source
// <display name> in the Application log with the program itself as its message file;
// "UNINSTALL" deletes both. The program has no message table, so the Event Viewer shows each
// entry as "The description for Event ID 123 ... cannot be found" followed by the entry's own
// text. The outcome is printed, not shown in a message box: an installer or an administrator's
// console runs these switches, and a box would stop an unattended install for a click.
//
// Run without these switches, one thread becomes the service thread: it calls ServiceStart,
// then ServiceExecute, whose loop takes the control requests. Handlers always run on the
// service thread, never in a signal handler or the supervisor's callback.
// - Linux: the calling thread is the service thread. Signals carry the requests: SIGTERM/SIGINT
//   stop (or, when systemd reports the system stopping, shutdown), SIGUSR1 pause, SIGUSR2
//   continue. Readiness and state go to the supervisor with sd_notify (the status line is
//   RunningStatus while running).
// - Windows: the calling thread serves the service control manager's dispatcher and its
//   control handler, which queues STOP, PAUSE, CONTINUE, SHUTDOWN and INTERROGATE for the service
//   thread (the service's main thread that the manager starts). The state goes to the manager:
//   START_PENDING, then RUNNING, or STOPPED with the service-specific exit code 1 when
//   ServiceStart says it did not start; PAUSE_PENDING/PAUSED, CONTINUE_PENDING/RUNNING and
//   STOP_PENDING/STOPPED around the handlers (a refused request reports the state kept). The
//   manager has no status line: RunningStatus is not shown. Run from a console, outside the
//   manager, the program prints that it is a service and exits with 1 (under Wine the
//   dispatcher may wait for a manager instead).
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace rostermark::servicectl {

class ServiceThread;
enum class ServiceRequest;  // service_host.h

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
  void Handle(ServiceRequest request);
  ServiceModule& module_;
  bool terminated_ = false;
  bool paused_ = false;
};

struct ServiceIdentity {
  std::string name;         // key name: the unit is <name>.service, the Windows service <name>
  std::string description;  // the unit's Description, the Windows service's description
  std::string alias;        // the unit's second name: <alias>.service (none when empty); Linux
  // Windows: the service's display name and the event source the program writes its events
  // under (the name when empty). Not used on Linux.
  std::string display_name;
};

// Linux: blocks the control signals in the calling thread, so that every thread started
// afterwards inherits the mask and the signals wait for the service thread.
// Windows: does nothing (the requests come through the control handler).
// REQUIRES: called first in main, before any thread starts.
void BlockServiceSignals();

// Installs, uninstalls or runs the service as `params` (argv[1..]) say. Returns the process's
// exit code: 0 on success.
// Linux: env's variables name the folder of unit files. Both: env's files name the program.
int RunServiceApplication(const platform::Env& env, ServiceModule& module,
                          const ServiceIdentity& identity, const std::vector<std::string>& params);

}  // namespace rostermark::servicectl
