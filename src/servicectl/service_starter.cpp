/*
 * Maps a wanted state to one control and sends it in a loop until the manager takes it, the
 * service is started instead, or an error ends the call. State, SetState and Handle share
 * EnsureServiceHandle, which opens the manager first and the service through it. SetState fixes
 * one deadline at its start and hands it down through the recursive stopping of dependents, so
 * nested waits draw on the same time. Failures leave as Exception, through RaiseOSError or
 * StillPending.
 */
#include "servicectl/service_starter.h"

#include <chrono>
#include <thread>

#include "config/settings.h"
#include "platform/error.h"
#include "platform/system_error.h"

namespace rostermark::servicectl {
namespace {

using servicectl::ServiceControl;
using servicectl::ServiceStatus;

constexpr auto kRetryPause = std::chrono::milliseconds(10);

[[noreturn]] void RaiseOSError(int code) { throw Exception(platform::OSErrorMessage(code)); }

// The default covers svsStarting, svsRunning and scvContinueing. A stopped service refuses the
// continue as not active, and that refusal is what leads SetState to call Start.
ServiceControl ControlFor(TServiceState state) {
  switch (state) {
    case TServiceState::svsStopped:
    case TServiceState::svsStopping:
      return ServiceControl::kStop;
    case TServiceState::svsPausing:
    case TServiceState::svsPaused:
      return ServiceControl::kPause;
    default:
      return ServiceControl::kContinue;
  }
}

// Read from the steady clock, so a change of the system time cannot shorten or stretch a deadline.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* StatusText(ServiceStatus status) {
  switch (status) {
    case ServiceStatus::kStopped:
      return "stopped";
    case ServiceStatus::kStartPending:
      return "start pending";
    case ServiceStatus::kStopPending:
      return "stop pending";
    case ServiceStatus::kRunning:
      return "running";
    case ServiceStatus::kContinuePending:
      return "continue pending";
    case ServiceStatus::kPausePending:
      return "pause pending";
    case ServiceStatus::kPaused:
      return "paused";
  }
  return "in an unknown state";
}

}  // namespace

TServiceStarter::~TServiceStarter() { ReleaseHandles(); }

void TServiceStarter::ReleaseHandles() {
  // The service handle goes first, while the manager it was opened through still exists.
  FHandle.reset();
  FSCHandle.reset();
}

void TServiceStarter::SetServiceName(const std::string& value) {
  if (value == FServiceName) return;
  ReleaseHandles();
  FServiceName = value;
}

void TServiceStarter::SetMachineName(const std::string& value) {
  if (value == FMachineName) return;
  ReleaseHandles();
  FMachineName = value;
}

void TServiceStarter::SetActive(bool value) {
  if (value == FActive) return;
  // Set before the call below, because SetState returns early while FActive is false.
  FActive = value;
  if (value) {
    SetState(FState);
  } else {
    ReleaseHandles();
  }
}

servicectl::ServiceHandle* TServiceStarter::Handle() {
  EnsureServiceHandle();
  return FHandle.get();
}

void TServiceStarter::EnsureServiceHandle() {
  if (FHandle) return;
  // A manager left open by an earlier call whose OpenService failed is used again.
  if (!FSCHandle) {
    if (const int code = servicectl::OpenServiceManager(FEnv.Variables(), FMachineName, FSCHandle);
        code != 0) {
      RaiseOSError(code);
    }
  }
  if (const int code = FSCHandle->OpenService(GetServiceUnitName(FEnv, FServiceName), FHandle);
      code != 0) {
    RaiseOSError(code);
  }
}

TServiceState TServiceStarter::State() {
  if (!FActive) return FState;
  if (FServiceName.empty()) return TServiceState::svsStopped;
  EnsureServiceHandle();
  ServiceStatus status;
  if (const int code = FSCHandle->QueryStatus(*FHandle, status); code != 0) RaiseOSError(code);
  // Relies on ServiceStatus carrying the Windows codes: running is 4 there and becomes 3,
  // svsRunning.
  return static_cast<TServiceState>(static_cast<int>(status) - 1);
}

// Asks for the state anew to word the message, and falls back to "pending" if that query fails.
// Comparing addresses tells the controller's own service from a dependent, which is named by its
// handle.
void TServiceStarter::StillPending(servicectl::ServiceHandle& service, int wait_seconds) {
  ServiceStatus status = ServiceStatus::kStopPending;
  const int code = FSCHandle->QueryStatus(service, status);
  throw Exception("Service " + (&service == FHandle.get() ? FServiceName : service.Name()) +
                  " was still " + (code == 0 ? StatusText(status) : "pending") + " after " +
                  std::to_string(wait_seconds) + " seconds");
}

void TServiceStarter::SetState(TServiceState value) {
  FState = value;
  if (!FActive) return;
  EnsureServiceHandle();
  const int wait_seconds = GetServiceWaitSeconds(FEnv);
  // Widened before the multiplication: 120 seconds add 120000 ms in 64-bit arithmetic.
  const std::int64_t deadline = NowMs() + std::int64_t{wait_seconds} * 1000;
  const ServiceControl control = ControlFor(value);
  for (;;) {
    const int code = FSCHandle->Control(*FHandle, control);
    if (code == 0) return;
    if (code == platform::kErrorDependentServicesRunning) {
      StopDependentServices(*FHandle, deadline, wait_seconds);
    } else if (code == platform::kErrorServiceCannotAcceptCtrl) {
      // Tested only after a refusal, so the control is sent at least once even with a wait of 0
      // seconds.
      if (NowMs() >= deadline) StillPending(*FHandle, wait_seconds);
      std::this_thread::sleep_for(kRetryPause);
    } else if (code == platform::kErrorServiceNotActive) {
      if (value == TServiceState::svsStopped || value == TServiceState::svsStopping) return;
      const int start = FSCHandle->Start(*FHandle);
      if (start == platform::kErrorServiceCannotAcceptCtrl) {
        if (NowMs() >= deadline) StillPending(*FHandle, wait_seconds);
        std::this_thread::sleep_for(kRetryPause);
      } else if (start != 0) {
        RaiseOSError(start);
      }
      if (value == TServiceState::svsRunning || value == TServiceState::scvContinueing) return;
    } else {
      RaiseOSError(code);
    }
  }
}

void TServiceStarter::StopDependentServices(servicectl::ServiceHandle& service,
                                            std::int64_t deadline_ms, int wait_seconds) {
  std::vector<std::string> dependents;
  // The list is a snapshot. A dependent that stops by itself in the meantime answers "not active"
  // below, which counts as done.
  if (const int code = FSCHandle->EnumerateActiveDependents(service, dependents); code != 0) {
    RaiseOSError(code);
  }
  for (const auto& name : dependents) {
    std::unique_ptr<servicectl::ServiceHandle> dependent;
    // A dependent that cannot be opened fails its stop control as an invalid handle.
    if (FSCHandle->OpenService(name, dependent) != 0) RaiseOSError(platform::kErrorInvalidHandle);
    for (;;) {
      const int code = FSCHandle->Control(*dependent, ServiceControl::kStop);
      if (code == 0 || code == platform::kErrorServiceNotActive) break;
      if (code == platform::kErrorDependentServicesRunning) {
        // Goes depth first; the loop then sends this dependent its stop again.
        StopDependentServices(*dependent, deadline_ms, wait_seconds);
      } else if (code == platform::kErrorServiceCannotAcceptCtrl) {
        if (NowMs() >= deadline_ms) StillPending(*dependent, wait_seconds);
        std::this_thread::sleep_for(kRetryPause);
      } else {
        RaiseOSError(code);
      }
    }
  }
}

}  // namespace rostermark::servicectl
