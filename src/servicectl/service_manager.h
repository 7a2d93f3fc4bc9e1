// The service manager: the verbs of the Windows service control manager over the host's own
// supervisor, with the Windows error codes (platform/system_error.h).
//
// Two backends sit behind one interface:
//   - systemd over D-Bus (the system bus): start and stop are StartUnit/StopUnit with mode
//     "replace"; the unit's ActiveState (and a queued job) give the state; the active service
//     units whose Requires=, BindsTo= or Wants= name the unit are its dependents. A name
//     without a unit suffix gets ".service".
//   - LSB init scripts (<init folder>/NAME start|stop|status, the folder ROSTERMARK_INIT_DIR,
//     else /etc/init.d): status 0 is running, 1, 2 and 3 stopped, 4 no such service (1060 from
//     the first verb; a missing script gives 1060 when it is opened). start and stop run in the
//     background, as a control does on Windows: while one runs (in this process or another), the
//     service reads as start or stop pending and further controls are refused with 1061. Init
//     scripts have no dependents.
// OpenServiceManager picks the backend: ROSTERMARK_SERVICE_MANAGER ("systemd" or "lsb") when
// set, else systemd when it is the running init system and its bus answers, else LSB.
//
// Every verb returns 0 or a Windows error code and never throws. A manager and its service
// handles belong to one thread; handles must not outlive their manager.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_variables.h"

namespace rostermark::servicectl {

// The Windows service state codes.
enum class ServiceStatus : int {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};

// The Windows control codes that the service manager sends.
enum class ServiceControl : int { kStop = 1, kPause = 2, kContinue = 3 };

// An open service; closed when destroyed.
class ServiceHandle {
 public:
  virtual ~ServiceHandle() = default;
  // The local name it was opened by (unit or script name).
  virtual const std::string& Name() const = 0;
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // Opens the service with the local name; 1060 when the manager does not know it.
  virtual int OpenService(const std::string& name, std::unique_ptr<ServiceHandle>& service) = 0;
  virtual int QueryStatus(ServiceHandle& service, ServiceStatus& status) = 0;
  // Sends a control. Refusals as on Windows: 1062 when the service is not active, 1061 while
  // it is in a pending state, 1051 to stop a service whose dependents run, 1052 for pause and
  // continue (no backend can pause a service). Accepting does not wait for the new state.
  virtual int Control(ServiceHandle& service, ServiceControl control) = 0;
  // Asks for a start and does not wait for the running state; 1056 when the service is
  // already active, 1061 while it is in a pending state.
  virtual int Start(ServiceHandle& service) = 0;
  // The local names of the active services that depend on the service.
  virtual int EnumerateActiveDependents(ServiceHandle& service,
                                        std::vector<std::string>& names) = 0;
};

// Connects to the service manager of machine (empty, "localhost", "127.0.0.1" or this
// computer's name, with or without leading backslashes, is the local machine; any other
// machine gives 1722). Sets manager and returns 0, or returns the error code.
int OpenServiceManager(const platform::HostVariables& variables, const std::string& machine,
                       std::unique_ptr<ServiceManager>& manager);

// The backends, for callers that name one.
std::unique_ptr<ServiceManager> OpenLsbServiceManager(const std::string& init_folder);
// 0 and the manager, or the error code when the system bus cannot be reached.
int OpenSystemdServiceManager(std::unique_ptr<ServiceManager>& manager);

}  // namespace rostermark::servicectl
