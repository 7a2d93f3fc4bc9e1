// TServerMonitor's Firebird service control: Start, Stop and Restart through a service
// controller, and the end of leftover Firebird processes after Stop.
#include <optional>
#include <string>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "journal/operation_log.h"
#include "methods/create_engine.h"
#include "methods/server_monitor.h"
#include "platform/error.h"
#include "servicectl/service_starter.h"

namespace rostermark {
namespace {

constexpr char kFirebirdService[] = "FirebirdServerFirebird 2.5";

// A controller on the Firebird service, switched on: a running service has been sent the stop
// control when this returns.
void Activate(servicectl::TServiceStarter& starter) {
  starter.SetServiceName(kFirebirdService);
  starter.SetActive(true);
}

// One of the three methods, as a row: the states it sets the service to (stopped first, then
// running), its message on success, and whether the Firebird processes left over are ended
// afterwards (their outcome then decides the code and is appended to the message).
struct ServiceControl {
  const char* method;  // the published name, also the operation's name
  TDatabaseOperation op;
  const char* verb;           // the progress phase and the verb of the error entry
  const char* success_entry;  // followed by the service's name
  bool stop;                  // sets the service to stopped
  bool start;                 // then sets it to running
  const char* succeeded;      // the message on success
  bool end_leftovers;
};

using Op = TDatabaseOperation;
constexpr ServiceControl kStart{
    "Start", Op::doStart, "start",           "Service Start succeeded for ",
    false,   true,        "Service started", false};
constexpr ServiceControl kStop{
    "Stop", Op::doStop,        "stop", "Service Stop succeeded for ", true,
    false,  "Service stopped", true};
constexpr ServiceControl kRestart{
    "Restart", Op::doRestart, "restart",           "Restart succeeded for ",
    true,      true,          "Service restarted", false};

// The frame of the three methods: a result for the row's op, admission, the row's states, the
// success entry; a caught error gives FResultCode 1, its message and the error entry "Service
// <name> failed to <verb>, reason: <message>".
// The call runs registered in operations under the row's method name and is journaled when it
// ends.
std::unique_ptr<TDatabaseOperationResult> ServiceMethod(const platform::Env& env,
                                                        const ClientIdKeys& keys,
                                                        OperationLog* operations,
                                                        const ServiceControl& control,
                                                        const std::string& CLID) {
  auto result = std::make_unique<TDatabaseOperationResult>();
  result->FOperation = control.op;
  std::optional<OperationScope> scope;
  try {
    AdmitClientId(keys, CLID, env.Now(), operations);
    scope.emplace(operations, control.method, kFirebirdService);
    scope->Report(control.verb);
    {
      servicectl::TServiceStarter starter(env);
      Activate(starter);
      if (control.stop) starter.SetState(servicectl::TServiceState::svsStopped);
      if (control.start) starter.SetState(servicectl::TServiceState::svsRunning);
      result->FMessage = control.succeeded;
      result->FResultCode = 0;
      if (control.end_leftovers) {
        const ToolOutcome killed = CreateEngine(env, "").KillTasks();
        result->FResultCode = killed.code;
        result->FMessage += ", " + killed.output;
      }
    }
    WriteEventLog(env, kEventInformation, control.success_entry + std::string(kFirebirdService));
    scope->Finish(result->FResultCode, result->FMessage);
  } catch (const Exception& e) {
    result->FMessage = e.Message();
    result->FResultCode = 1;
    WriteEventLog(env, kEventError,
                  std::string("Service ") + kFirebirdService + " failed to " + control.verb +
                      ", reason: " + e.Message());
    if (scope) scope->Finish(result->FResultCode, result->FMessage);
  }
  return result;
}

}  // namespace

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Start(const std::string& CLID) {
  return ServiceMethod(FEnv, FKeys, FOperations, kStart, CLID);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Stop(const std::string& CLID) {
  return ServiceMethod(FEnv, FKeys, FOperations, kStop, CLID);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Restart(const std::string& CLID) {
  return ServiceMethod(FEnv, FKeys, FOperations, kRestart, CLID);
}

}  // namespace rostermark
