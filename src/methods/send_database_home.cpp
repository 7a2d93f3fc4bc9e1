// TServerMonitor::SendDatabaseHome: the newest backup of a folder, zipped under the site's local
// number and uploaded to the support server; journaled, with the upload's bytes as its progress.
#include <optional>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "journal/operation_log.h"
#include "methods/send_home.h"
#include "methods/server_monitor.h"
#include "platform/error.h"

namespace rostermark {

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::SendDatabaseHome(
    const std::string& DatabasePath, const std::string& CLID) {
  auto result = std::make_unique<TDatabaseOperationResult>();
  result->FOperation = TDatabaseOperation::doSendHome;
  // Declared outside the try block so that the handler can still finish the operation. It stays
  // empty until the client ID is admitted.
  std::optional<OperationScope> scope;
  try {
    AdmitClientId(FKeys, CLID, FEnv.Now(), FOperations);
    scope.emplace(FOperations, "SendDatabaseHome", DatabasePath);
    scope->Report("prepare");
    std::string upload_file;
    // A code of 1 skips the upload without an exception, so that failure reaches Finish below and
    // writes no event log entry.
    result->FResultCode = MakeUploadFile(FEnv, DatabasePath, upload_file);
    if (result->FResultCode == 0) {
      // The callback receives the total first, while Report is given the bytes sent first, hence
      // the swapped arguments.
      UploadBackup(FEnv, upload_file, [&scope](std::int64_t to_send, std::int64_t sent) {
        scope->Report("upload", sent, to_send);
      });
      result->FResultCode = 0;
    }
    result->FMessage =
        result->FResultCode != 0 ? "Send database home failed" : "Send database home succeeded";
    scope->Finish(result->FResultCode, result->FMessage);
  } catch (const Exception& e) {
    result->FResultCode = 1;
    result->FMessage = "Send database home of failed, reason: " + e.Message();
    WriteEventLog(FEnv, kEventError, result->FMessage);
    // When AdmitClientId threw, no operation was registered and there is nothing to finish.
    // Otherwise the failure ends the operation with the same code and text the caller gets.
    if (scope) scope->Finish(result->FResultCode, result->FMessage);
  }
  return result;
}

}  // namespace rostermark
