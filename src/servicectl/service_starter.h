// TServiceStarter: drives one service through the service manager (servicectl/service_manager.h)
// towards a wanted state, in the vocabulary of the Windows service control manager.
//
// Inactive (the default), State is only a stored value and the manager is never contacted.
// Switching Active on applies the stored state at once, as writing State with it would; a new
// controller stores svsStopped, so activating it sends a running service the stop control.
// While active, reading State queries the service and writing State sends the control for the
// new state (stop for svsStopped and svsStopping, continue for svsStarting, svsRunning and
// scvContinueing, pause for svsPausing and svsPaused) until the manager accepts it:
//   1051 (dependents run): the active dependents are stopped first (theirs before them);
//   1061 (pending state): the call sleeps 10 ms and sends it again;
//   1062 (not active): done for svsStopped/svsStopping; otherwise the service is asked to start
//        (a 1061 refusal of that is slept over as above), which is done for svsRunning and
//        scvContinueing and sends the control again for the others.
// It never waits for the service to reach the state. A service that stays pending longer than
// ServiceWaitSeconds (settings, default 120) ends the wait with Exception "Service <name> was
// still <state> after <n> seconds". Any other refusal throws Exception with the OS error
// message ("System Error.  Code: <code>." CR LF and the system's text).
//
// The manager connection and the service handle are opened when first needed (State while
// active, activation, Handle) and kept until Active is switched off, ServiceName or MachineName
// changes, or the controller is destroyed. The service name is mapped to the local unit or init
// script through the settings' section "Services" when the service is opened.
// The settings are those of the Env given at construction. One thread per controller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "servicectl/service_manager.h"

namespace rostermark::servicectl {

// Each value is the Windows service state code minus one.
enum class TServiceState : std::uint8_t {
  svsStopped,
  svsStarting,
  svsStopping,
  svsRunning,
  scvContinueing,
  svsPausing,
  svsPaused,
};

class TServiceStarter {
 public:
  // The service manager is chosen by env's variables (servicectl/service_manager.h); env
  // outlives the object.
  explicit TServiceStarter(const platform::Env& env) : FEnv(env) {}
  ~TServiceStarter();
  TServiceStarter(const TServiceStarter&) = delete;
  TServiceStarter& operator=(const TServiceStarter&) = delete;

  const std::string& ServiceName() const { return FServiceName; }
  // A different name (case-sensitive) releases both handles; the same name keeps them.
  void SetServiceName(const std::string& value);
  const std::string& MachineName() const { return FMachineName; }
  // A different machine releases both handles.
  void SetMachineName(const std::string& value);

  TServiceState State();
  void SetState(TServiceState value);

  bool Active() const { return FActive; }
  void SetActive(bool value);

  // Opens the handles if needed and returns the service's handle.
  servicectl::ServiceHandle* Handle();

 private:
  void EnsureServiceHandle();
  const platform::Env& FEnv;
  void StopDependentServices(servicectl::ServiceHandle& service, std::int64_t deadline_ms,
                             int wait_seconds);
  void ReleaseHandles();
  [[noreturn]] void StillPending(servicectl::ServiceHandle& service, int wait_seconds);

  std::unique_ptr<servicectl::ServiceManager> FSCHandle;
  TServiceState FState = TServiceState::svsStopped;
  std::string FServiceName;
  std::unique_ptr<servicectl::ServiceHandle> FHandle;
  std::string FMachineName;
  bool FActive = false;
};

}  // namespace rostermark::servicectl
