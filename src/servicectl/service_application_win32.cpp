// The service control manager's side of the service application (service_host.h): the service's
// entry and event source, the dispatcher and control handler, the state through
// SetServiceStatus.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/system_error.h"
#include "platform/win32_text.h"
#include "servicectl/service_host.h"

namespace rostermark::servicectl {
namespace {

using platform::TrimmedSystemErrorText;
using platform::WideText;

// How long a pending state may last before the manager should think the service hung; the
// checkpoint rises with every report of the same pending step.
constexpr DWORD kWaitHintMs = 30000;

constexpr wchar_t kEventSources[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

struct CloseScHandle {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseScHandle>;

std::string LastErrorText() { return TrimmedSystemErrorText(static_cast<int>(GetLastError())); }

std::string EventSourceName(const ServiceIdentity& identity) {
  return identity.display_name.empty() ? identity.name : identity.display_name;
}

// The Application log's entry for the event source: the program's own file holds its messages.
bool AddEventSource(const std::wstring& source, const std::wstring& program, std::string& error) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kEventSources + source).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) {
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    result = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(program.c_str()),
                            static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
    if (result == ERROR_SUCCESS) {
      result = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&types), sizeof(types));
    }
    RegCloseKey(key);
  }
  if (result == ERROR_SUCCESS) return true;
  error = "cannot register the event source: " + TrimmedSystemErrorText(result);
  return false;
}

// The one service of this process: the module and the state the manager was told last. The
// dispatcher's thread writes requests; the service thread reads them and reports.
struct RunningService {
  ServiceModule* module = nullptr;
  std::wstring name;
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  SERVICE_STATUS status{};
  int exit_code = 0;
  std::mutex requests_lock;
  std::deque<ServiceRequest> requests;
  HANDLE request_event = nullptr;  // set while requests holds any
};

RunningService& Service() {
  static RunningService service;
  return service;
}

void SetState(DWORD state, DWORD service_exit_code = 0) {
  RunningService& service = Service();
  SERVICE_STATUS& status = service.status;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                       state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwControlsAccepted =
      state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED
          ? 0
          : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
  status.dwCheckPoint = pending && status.dwCurrentState == state ? status.dwCheckPoint + 1
                        : pending                                 ? 1
                                                                  : 0;
  status.dwCurrentState = state;
  status.dwWaitHint = pending ? kWaitHintMs : 0;
  status.dwWin32ExitCode = service_exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = service_exit_code;
  SetServiceStatus(service.status_handle, &status);
}

void PostRequest(ServiceRequest request) {
  RunningService& service = Service();
  std::lock_guard<std::mutex> lock(service.requests_lock);
  service.requests.push_back(request);
  SetEvent(service.request_event);
}

// The controls the service takes; any other is refused.
constexpr struct {
  DWORD control;
  ServiceRequest request;
} kControls[] = {{SERVICE_CONTROL_STOP, ServiceRequest::kStop},
                 {SERVICE_CONTROL_SHUTDOWN, ServiceRequest::kShutdown},
                 {SERVICE_CONTROL_PAUSE, ServiceRequest::kPause},
                 {SERVICE_CONTROL_CONTINUE, ServiceRequest::kContinue},
                 {SERVICE_CONTROL_INTERROGATE, ServiceRequest::kInterrogate}};

// Runs on the dispatcher's thread: the request waits for the service thread.
DWORD WINAPI ControlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  for (const auto& taken : kControls) {
    if (taken.control == control) {
      PostRequest(taken.request);
      return NO_ERROR;
    }
  }
  return ERROR_CALL_NOT_IMPLEMENTED;
}

// The service thread: the manager starts it once the dispatcher runs.
void WINAPI ServiceMain(DWORD, LPWSTR*) {
  RunningService& service = Service();
  service.status_handle =
      RegisterServiceCtrlHandlerExW(service.name.c_str(), ControlHandler, nullptr);
  if (service.status_handle == nullptr) {
    service.exit_code = 1;
    return;
  }
  SetState(SERVICE_START_PENDING);
  bool started = true;
  service.module->ServiceStart(started);
  if (!started) {
    service.exit_code = 1;
    SetState(SERVICE_STOPPED, 1);
    return;
  }
  SetState(SERVICE_RUNNING);
  ServiceThread thread(*service.module);
  service.module->ServiceExecute(thread);
  // The manager may end the process as soon as it hears of the stop: nothing may follow.
  SetState(SERVICE_STOPPED);
}

}  // namespace

void BlockServiceSignals() {}

ServiceOutcome InstallService(const platform::Env& env, const ServiceIdentity& identity) {
  const std::string failed = "Service failed on install with error: ";
  const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (manager.get() == nullptr) return {false, failed + LastErrorText()};
  const std::wstring program = WideText(env.Files().program);
  const std::wstring command = L"\"" + program + L"\"";
  const std::wstring name = WideText(identity.name);
  const std::wstring display_name = WideText(EventSourceName(identity));
  const ScHandle service(CreateServiceW(manager.get(), name.c_str(), display_name.c_str(),
                                        SERVICE_CHANGE_CONFIG | DELETE, SERVICE_WIN32_OWN_PROCESS,
                                        SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                        nullptr, nullptr, nullptr, nullptr, nullptr));
  if (service.get() == nullptr) return {false, failed + LastErrorText()};

  std::wstring description = WideText(identity.description);
  SERVICE_DESCRIPTIONW config{description.data()};
  std::string error;
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &config)) {
    error = "cannot set the description: " + LastErrorText();
  } else if (AddEventSource(display_name, program, error)) {
    return {true, "Service installed successfully"};
  }
  // Half an installation is none: take the service away again.
  DeleteService(service.get());
  return {false, failed + error};
}

ServiceOutcome UninstallService(const platform::Env&, const ServiceIdentity& identity) {
  const std::string failed = "Service failed on uninstall with error: ";
  const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) return {false, failed + LastErrorText()};
  const ScHandle service(OpenServiceW(manager.get(), WideText(identity.name).c_str(), DELETE));
  if (service.get() == nullptr || !DeleteService(service.get())) {
    return {false, failed + LastErrorText()};
  }
  const std::wstring source = kEventSources + WideText(EventSourceName(identity));
  const LONG result = RegDeleteKeyW(HKEY_LOCAL_MACHINE, source.c_str());
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    return {false, failed + "cannot remove the event source: " + TrimmedSystemErrorText(result)};
  }
  return {true, "Service uninstalled successfully"};
}

int RunService(const platform::Env&, ServiceModule& module, const ServiceIdentity& identity) {
  RunningService& service = Service();
  service.module = &module;
  service.name = WideText(identity.name);
  service.request_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (service.request_event == nullptr) {
    std::fprintf(stderr, "Cannot run the service: %s\n", LastErrorText().c_str());
    return 1;
  }
  SERVICE_TABLE_ENTRYW table[] = {{service.name.data(), ServiceMain}, {nullptr, nullptr}};
  // Returns once the service has stopped.
  if (!StartServiceCtrlDispatcherW(table)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      std::fprintf(stderr,
                   "%s is a service: install it with /INSTALL and start it with the service "
                   "control manager\n",
                   identity.name.c_str());
    } else {
      std::fprintf(stderr, "Cannot reach the service control manager: %s\n",
                   TrimmedSystemErrorText(static_cast<int>(error)).c_str());
    }
    return 1;
  }
  return service.exit_code;
}

bool NextServiceRequest(bool wait, ServiceRequest& request) {
  RunningService& service = Service();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(service.requests_lock);
      if (!service.requests.empty()) {
        request = service.requests.front();
        service.requests.pop_front();
        return true;
      }
      ResetEvent(service.request_event);
    }
    if (!wait) return false;
    WaitForSingleObject(service.request_event, INFINITE);
  }
}

void ReportServiceState(ServiceState state, bool, const ServiceModule&) {
  // The manager's state codes in the order of ServiceState. Each report is made, also a kept
  // state's: the manager takes it as the answer to an interrogation.
  constexpr DWORD kStates[] = {SERVICE_RUNNING, SERVICE_PAUSE_PENDING, SERVICE_PAUSED,
                               SERVICE_CONTINUE_PENDING, SERVICE_STOP_PENDING};
  static_assert(std::size(kStates) == static_cast<std::size_t>(ServiceState::kStopPending) + 1);
  SetState(kStates[static_cast<std::size_t>(state)]);
}

}  // namespace rostermark::servicectl
