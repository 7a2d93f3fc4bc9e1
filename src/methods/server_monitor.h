// TServerMonitor: the one class whose methods the REST layer publishes.
//
// One instance per REST session; calls of one session may run at the same time on the same
// instance, which is safe because no method changes it. Every method returns its own result
// (a text or a new result record) and catches the general error type itself, so only other
// exceptions reach the caller. The published methods and their order are listed in the method
// catalogue (web/rest/method_catalogue.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/rest/result_types.h"

namespace rostermark {

class TFirebirdUtilities;

class TServerMonitor {
 public:
  // Reads the switches "ne" and "se" from the program's command line.
  TServerMonitor();
  // Reads the switches from the given parameters (argv[1..]).
  explicit TServerMonitor(const std::vector<std::string>& params);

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
  // Returns Value unchanged.
  std::string EchoString(const std::string& Value);
  // No client ID. FValue: the sweep interval; FMessage the whole statistics report on success.
  std::unique_ptr<TDatabaseOperationResult> GetSweepInterval(const std::string& database);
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

  bool EnforceSID() const { return FEnforceSID; }
  std::int32_t SIDTolerance() const { return FSIDTolerance; }

 private:
  // The client-ID test of the methods that take a CLID.
  bool ClientIdValid(const std::string& CLID) const;

  using EngineCall = std::function<std::int32_t(const TFirebirdUtilities&, std::string& output)>;
  using Report = std::function<void(TDatabaseOperationResult&, const std::string& text)>;
  // The common pattern of the database methods: a result for op; inside the error handler the
  // admission (when CLID is given), the engine for database, call, then reported(result,
  // output); on a caught error FResultCode 1 and caught(result, error message).
  std::unique_ptr<TDatabaseOperationResult> DatabaseMethod(
      TDatabaseOperation op, const std::string* CLID, const std::string& database,
      const EngineCall& call, const Report& reported, const Report& caught) const;

  bool FEnforceSID = true;
  std::int32_t FSIDTolerance = 60;
};

}  // namespace rostermark
