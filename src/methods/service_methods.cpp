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
void Activate(TServiceStarter& starter) {
  starter.SetServiceName(kFirebirdService);
  starter.SetActive(true);
}

// The frame of the three methods: a result for op, admission, work(result), the success entry;
// a caught error gives FResultCode 1, its message and the error entry "Service <name> failed to
// <verb>, reason: <message>".
// The call runs registered in operations under method's name and is journaled when it ends.
template <class Work>
std::unique_ptr<TDatabaseOperationResult> ServiceMethod(
    const platform::Env& env, OperationLog* operations, const char* method, TDatabaseOperation op,
    const char* verb, const std::string& success_entry, const std::string& CLID, Work work) {
  auto result = std::make_unique<TDatabaseOperationResult>();
  result->FOperation = op;
  std::optional<OperationScope> scope;
  try {
    AdmitClientId(CLID, env.Now(), operations);
    scope.emplace(operations, method, kFirebirdService);
    scope->Report(verb);
    work(*result);
    WriteEventLog(kEventInformation, success_entry + kFirebirdService);
    scope->Finish(result->FResultCode, result->FMessage);
  } catch (const Exception& e) {
    result->FMessage = e.Message();
    result->FResultCode = 1;
    WriteEventLog(kEventError, std::string("Service ") + kFirebirdService + " failed to " + verb +
                                   ", reason: " + e.Message());
    if (scope) scope->Finish(result->FResultCode, result->FMessage);
  }
  return result;
}

}  // namespace

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Start(const std::string& CLID) {
  return ServiceMethod(FEnv, FOperations, "Start", TDatabaseOperation::doStart, "start",
                       "Service Start succeeded for ", CLID, [](TDatabaseOperationResult& result) {
                         TServiceStarter starter;
                         Activate(starter);
                         starter.SetState(TServiceState::svsRunning);
                         result.FMessage = "Service started";
                         result.FResultCode = 0;
                       });
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Stop(const std::string& CLID) {
  return ServiceMethod(FEnv, FOperations, "Stop", TDatabaseOperation::doStop, "stop",
                       "Service Stop succeeded for ", CLID,
                       [this](TDatabaseOperationResult& result) {
                         TServiceStarter starter;
                         Activate(starter);
                         starter.SetState(TServiceState::svsStopped);
                         result.FMessage = "Service stopped";
                         result.FResultCode = 0;
                         const ToolOutcome killed = CreateEngine(FEnv, "").KillTasks();
                         result.FResultCode = killed.code;
                         result.FMessage += ", " + killed.output;
                       });
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Restart(const std::string& CLID) {
  return ServiceMethod(FEnv, FOperations, "Restart", TDatabaseOperation::doRestart, "restart",
                       "Restart succeeded for ", CLID, [](TDatabaseOperationResult& result) {
                         TServiceStarter starter;
                         Activate(starter);
                         starter.SetState(TServiceState::svsStopped);
                         result.FMessage = "Service stopped";
                         starter.SetState(TServiceState::svsRunning);
                         result.FMessage = "Service restarted";
                         result.FResultCode = 0;
                       });
}

}  // namespace rostermark
