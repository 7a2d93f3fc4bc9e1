// TServerMonitor::SendDatabaseHome: the newest backup of a folder, zipped under the site's local
// number and uploaded to the support server.
#include "config/event_log.h"
#include "methods/client_id_test.h"
#include "methods/send_home.h"
#include "methods/server_monitor.h"
#include "platform/error.h"

namespace rostermark {

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::SendDatabaseHome(
    const std::string& DatabasePath, const std::string& CLID) {
  auto result = std::make_unique<TDatabaseOperationResult>();
  result->FOperation = TDatabaseOperation::doSendHome;
  try {
    RequireClientId(CLID, FEnv.Now());
    std::string upload_file;
    result->FResultCode = MakeUploadFile(DatabasePath, upload_file);
    if (result->FResultCode == 0) {
      UploadBackup(upload_file);
      result->FResultCode = 0;
    }
    result->FMessage =
        result->FResultCode != 0 ? "Send database home failed" : "Send database home succeeded";
  } catch (const Exception& e) {
    result->FResultCode = 1;
    result->FMessage = "Send database home of failed, reason: " + e.Message();
    WriteEventLog(kEventError, result->FMessage);
  }
  return result;
}

}  // namespace rostermark
