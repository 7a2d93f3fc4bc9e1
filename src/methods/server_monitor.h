// TServerMonitor: the one class whose methods the REST layer publishes.
//
// One instance per REST session; calls of one session may run at the same time on the same
// instance, which is safe because no method changes it. The host (clock, free space) is the Env
// given at construction, and the client-ID and SID keys are the ClientIdKeys given with it
// (auth/client_id_check.h); both outlive the instance. Every method returns its own result
// (a text or a new result record) and catches the general error type itself, so only other
// exceptions reach the caller. The published methods and their order are listed in the method
// catalogue (rest/method_catalogue.cpp). The maintenance calls register with, and are
// journaled by, the OperationLog given at construction (none: nothing is recorded), which
// outlives the instance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "methods/result_types.h"
#include "platform/env.h"
#include "platform/progress.h"

namespace rostermark {

namespace jobs {
struct JobDefinition;
}

class TFirebirdUtilities;
class ClientIdKeys;
class OperationLog;
struct ToolOutcome;
struct SwitchMethod;

class TServerMonitor {
 public:
  // Reads the switches "ne" and "se" from params, the program's command-line parameters
  // (argv[1..]) as the composition root hands them down.
  TServerMonitor(const platform::Env& env, const ClientIdKeys& keys,
                 const std::vector<std::string>& params, OperationLog* operations = nullptr);

  // The host given at construction.
  const platform::Env& HostEnv() const { return FEnv; }

  // Database maintenance (database_methods.cpp). database is a file path or an alias of the
  // local server, passed on unchanged and quoted unchanged in messages. Methods with a CLID
  // refuse a client ID that fails the client-ID test before they read any setting or start any
  // tool. Each reads CustomPassword and LocalNumber afresh, runs one engine operation and
  // reports its code and text in the result and the event log; FResultCode is 0 for success,
  // the engine's code for a failed tool, or 1 for a caught error (refused client ID, missing
  // LocalNumber, unknown alias, ...). FStatus stays empty.
  //
  // A verified, zipped backup into backupPath; FValue is the archive's path on success, else
  // the engine's copy path (possibly empty).
  std::unique_ptr<TDatabaseOperationResult> BackupDatabase(const std::string& database,
                                                           const std::string& backupPath,
                                                           const std::string& CLID);
  std::unique_ptr<TDatabaseOperationResult> ClearForcedWrites(const std::string& database,
                                                              const std::string& CLID);
  // No client ID. FValue: the file size in bytes, or -1 when the file is missing.
  std::unique_ptr<TDatabaseOperationResult> DatabaseSize(const std::string& database);
  // Free space and kind of the drive that DriveLetter names ("C", "C:", "C:\Data"); the sid
  // must be current unless FEnforceSID is false. Failures: FResultCode 1, the reason in
  // FMessage, one error entry; success writes one information entry.
  std::unique_ptr<TDriveInfoResult> DriveInfo(const std::string& DriveLetter,
                                              const std::string& sid);
  // Returns Value unchanged.
  std::string EchoString(const std::string& Value);
  // No client ID. FValue: the sweep interval; FMessage the whole statistics report on success.
  std::unique_ptr<TDatabaseOperationResult> GetSweepInterval(const std::string& database);
  // The machine's memory figures; an error entry only when they cannot be read.
  std::unique_ptr<TMemoryStatusResult> MemoryStatus();
  std::unique_ptr<TDatabaseOperationResult> Online(const std::string& database,
                                                   const std::string& CLID);
  // Returns Value with its UTF-16 code units in reverse order.
  std::string ReverseString(const std::string& Value);
  std::unique_ptr<TDatabaseOperationResult> Shutdown(const std::string& database,
                                                     const std::string& CLID);
  std::unique_ptr<TDatabaseOperationResult> SetForcedWrites(const std::string& database,
                                                            const std::string& CLID);
  std::unique_ptr<TDatabaseOperationResult> SetSweepInterval(const std::string& database,
                                                             std::int32_t interval,
                                                             const std::string& CLID);
  std::unique_ptr<TDatabaseOperationResult> Sweep(const std::string& database,
                                                  const std::string& CLID);
  std::unique_ptr<TDatabaseOperationResult> Validate(const std::string& database,
                                                     const std::string& CLID);
  // Firebird service control (service_methods.cpp), on the service "FirebirdServerFirebird 2.5"
  // (mapped to the local unit through the settings' section "Services"). Each refuses a bad
  // client ID before touching anything, drives a new service controller (which stops a running
  // service first), and reports in the result and one event-log entry; a caught error gives
  // FResultCode 1, its message, and one error entry. None waits for the running state.
  // Start: "Service started"; a running service is stopped and started again.
  std::unique_ptr<TDatabaseOperationResult> Start(const std::string& CLID);
  // Stop: the service stopped, then the engine's KillTasks: "Service stopped, " and its text,
  // FResultCode its result (1 still logs the success entry).
  std::unique_ptr<TDatabaseOperationResult> Stop(const std::string& CLID);
  // Restart: stopped, then started: "Service restarted". Ends no leftover process.
  std::unique_ptr<TDatabaseOperationResult> Restart(const std::string& CLID);

  // The SID of the current local second; "Error generating SID, reason: %s" and one error
  // entry when the keys are unusable.
  std::unique_ptr<TSidResult> SID();
  // "Client ID valid" (0) or "Client ID invalid" (1) by the client-ID test; when the test
  // itself fails, its reason (1) and one error entry.
  std::unique_ptr<TAuthorizeResult> Authorize(const std::string& CLID);
  // The newest backup of the folder DatabasePath, zipped under the local number beside it and
  // uploaded to the support server (methods/send_home.h). "Send database home succeeded" (0);
  // "Send database home failed" (1) when the upload file could not be made; any error (refused
  // client ID, no backup, missing LocalNumber or support settings, a failed or unconfirmed
  // upload) gives 1 and "Send database home of failed, reason: <error>", also written as an
  // error entry. The other two outcomes write no entry.
  std::unique_ptr<TDatabaseOperationResult> SendDatabaseHome(const std::string& DatabasePath,
                                                             const std::string& CLID);

  // A scheduled job's run (jobs/job_settings.h): the method of its action (BackupDatabase into
  // its Destination, Validate or Sweep) with the same texts, entries, progress and counters, its
  // journal record carrying the job's name. Admitted without a client ID: the service's own
  // settings asked for it. Like every maintenance call it holds the database's lock
  // (methods/database_lock.h); when another call holds it, the run does not start: FResultCode
  // 1, "... reason: Another maintenance call of <database> is running", journaled.
  std::unique_ptr<TDatabaseOperationResult> RunJob(const jobs::JobDefinition& job);

  bool EnforceSID() const { return FEnforceSID; }
  std::int32_t SIDTolerance() const { return FSIDTolerance; }

 private:
  using EngineCall = std::function<ToolOutcome(const TFirebirdUtilities&, platform::ProgressSink&)>;
  using Report = std::function<void(TDatabaseOperationResult&, const std::string& text)>;
  // The common pattern of the database methods: a result for op; inside the error handler the
  // admission (when CLID is given), the engine for database, call, then reported(result,
  // output); on a caught error FResultCode 1 and caught(result, error message). An admitted
  // call runs registered in FOperations under method's name and is journaled when it ends; a
  // refused client ID is only counted.
  std::unique_ptr<TDatabaseOperationResult> DatabaseMethod(
      std::string_view method, TDatabaseOperation op, const std::string* CLID,
      const std::string& database, const EngineCall& call, const Report& reported,
      const Report& caught, const std::string* job = nullptr) const;

  // ClearForcedWrites, Online, Shutdown, Sweep and Validate: DatabaseMethod with the texts of
  // method (database_methods.cpp).
  // job: the scheduled job making the call (then CLID is null), else null.
  std::unique_ptr<TDatabaseOperationResult> SwitchDatabase(const SwitchMethod& method,
                                                           const std::string& database,
                                                           const std::string* CLID,
                                                           const std::string* job = nullptr) const;
  // BackupDatabase, for a caller (CLID) or a job.
  std::unique_ptr<TDatabaseOperationResult> Backup(const std::string& database,
                                                   const std::string& backupPath,
                                                   const std::string* CLID,
                                                   const std::string* job) const;

  // Returns when FEnforceSID is false or sid is the SID of a second within FSIDTolerance
  // seconds of the current one; throws Exception otherwise.
  void CheckSID(const std::string& sid) const;

  const platform::Env& FEnv;
  const ClientIdKeys& FKeys;
  OperationLog* FOperations = nullptr;
  bool FEnforceSID = true;
  std::int32_t FSIDTolerance = 60;
};

}  // namespace rostermark
