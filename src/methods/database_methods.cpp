// TServerMonitor's database maintenance methods: the common pattern (admission, settings,
// engine, one operation, messages, event-log entries) and each method's texts.
#include <optional>
#include <string_view>
#include <utility>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "firebird/alias_file.h"
#include "firebird/firebird_utils.h"
#include "jobs/job_settings.h"
#include "journal/operation_log.h"
#include "methods/create_engine.h"
#include "methods/database_lock.h"
#include "methods/server_monitor.h"
#include "platform/error.h"
#include "platform/file_size.h"
#include "platform/program_path.h"
#include "platform/text.h"

namespace rostermark {

// The methods that run one engine operation and report alike. The message is `succeeded` when
// the tool succeeded, else `failed`, with the tool's output as the reason; either is one entry:
// information, or an error for a failed tool where tool_failure_is_error; holding the message,
// or the tool's output where entry_is_output. A caught error gives `caught` (`failed` when
// empty) with its message as the reason, one error entry holding that message (or the error
// alone, where error_entry_is_reason). In the texts, {db} stands for the database argument and
// {reason} for the reason. The operation reports one progress phase.
struct SwitchMethod {
  std::string_view name;
  TDatabaseOperation op;
  ToolOutcome (TFirebirdUtilities::*operation)() const;
  std::string_view succeeded;
  std::string_view failed;
  bool error_entry_is_reason;
  std::string_view phase = "running";
  std::string_view caught = {};
  bool tool_failure_is_error = false;
  bool entry_is_output = false;
};

namespace {

using Op = TDatabaseOperation;
// The same types as TServerMonitor's private EngineCall and Report.
using EngineCall = std::function<ToolOutcome(const TFirebirdUtilities&, platform::ProgressSink&)>;
using Report = std::function<void(TDatabaseOperationResult&, const std::string& text)>;
using Operation = ToolOutcome (TFirebirdUtilities::*)() const;

// The engine for a database, with the settings read afresh: CustomPassword, then LocalNumber
// (which throws when it is missing).
// A call of one of the engine's operations that take no argument, reported as one phase.
EngineCall Call(Operation operation, std::string_view phase = "running") {
  return [operation, phase](const TFirebirdUtilities& engine, platform::ProgressSink& progress) {
    progress.Report(phase);
    return (engine.*operation)();
  };
}

constexpr SwitchMethod kClearForcedWrites{"ClearForcedWrites",
                                          Op::doClearForcedWrites,
                                          &TFirebirdUtilities::ClearForcedWrites,
                                          "Forced Writes disabled for {db}",
                                          "ClearForcedWrites failed for {db}, reason: {reason}",
                                          false};
constexpr SwitchMethod kOnline{"Online",
                               Op::doOnline,
                               &TFirebirdUtilities::Online,
                               "Database {db} brought Online",
                               "Failed to bring database {db} Online, reason: {reason}",
                               false};
constexpr SwitchMethod kShutdown{"Shutdown",
                                 Op::doShutdown,
                                 &TFirebirdUtilities::Shutdown,
                                 "Database {db} Shutdown",
                                 "Shutdown for {db} failed, reason: {reason}",
                                 true};
constexpr SwitchMethod kSweep{"Sweep",
                              Op::doSweep,
                              &TFirebirdUtilities::Sweep,
                              "Sweep succeeded for {db}",
                              "Sweep failed for {db}",
                              false,
                              "sweep",
                              "Sweep of {db} failed, reason: {reason}",
                              true,
                              true};
constexpr SwitchMethod kValidate{"Validate",
                                 Op::doValidate,
                                 &TFirebirdUtilities::Validate,
                                 "Database {db} validation succeeded.\r\n\r\n{reason}",
                                 "Database {db} validation failed.\r\n\r\n{reason}",
                                 false,
                                 "validate",
                                 "Validation for {db} failed, reason: {reason}",
                                 true,
                                 false};

// text with {db} and {reason} replaced in one pass (a database name holding "{reason}" stays
// as it is).
std::string Fill(std::string_view text, const std::string& database, const std::string& reason) {
  static constexpr std::string_view kDb = "{db}", kReason = "{reason}";
  std::string out;
  while (!text.empty()) {
    if (text.starts_with(kDb)) {
      out += database;
      text.remove_prefix(kDb.size());
    } else if (text.starts_with(kReason)) {
      out += reason;
      text.remove_prefix(kReason.size());
    } else {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

// A report that sets FMessage to message(text) and writes it as one entry of the given level.
template <class Message>
Report Logged(const platform::Env& env, std::int32_t level, Message message) {
  return [&env, level, message](TDatabaseOperationResult& result, const std::string& text) {
    result.FMessage = message(text);
    WriteEventLog(env, level, result.FMessage);
  };
}

// A caller's text as the messages, entries and records quote it: cut to about 1 KB, so that a
// long argument cannot swell them.
std::string Quoted(const std::string& argument) {
  return text::Shorten(argument, text::kQuotedTextBytes);
}

// text with its first occurrence of from replaced by to.
std::string ReplaceFirst(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::DatabaseMethod(
    std::string_view method, TDatabaseOperation op, const std::string* CLID,
    const std::string& database, const EngineCall& call, const Report& reported,
    const Report& caught, const std::string* job) const {
  auto result = std::make_unique<TDatabaseOperationResult>();
  result->FOperation = op;
  std::optional<OperationScope> scope;
  std::int64_t database_size = -1;
  // A caller's maintenance call (one with a client ID) and a job's are journaled and hold the
  // database's lock; the calls anyone may make only read, and are only counted.
  const bool maintenance = CLID != nullptr || job != nullptr;
  try {
    if (CLID != nullptr) AdmitClientId(FKeys, *CLID, FEnv.Now(), FOperations);
    scope.emplace(FOperations, std::string(method), database,
                  maintenance ? Kept::kJournaled : Kept::kCountedOnly,
                  job != nullptr ? *job : std::string());
    ToolOutcome outcome;
    {
      const TFirebirdUtilities engine = CreateEngine(FEnv, database);
      // What a backup began from: the jobs judge the next archive's size by it.
      if (op == Op::doBackup) database_size = platform::GetFileSize64(engine.DatabaseName());
      std::optional<DatabaseLock> lock;
      // The backup-runs folder is where every process of this installation looks.
      if (maintenance) {
        lock.emplace(FEnv.Files().backup_runs, engine.DatabaseName(), Quoted(database),
                     job != nullptr ? DatabaseLock::Mode::kExclusive : DatabaseLock::Mode::kShared);
      }
      outcome = call(engine, *scope);
    }
    result->FResultCode = outcome.code;
    reported(*result, outcome.output);
  } catch (const Exception& e) {
    result->FResultCode = 1;
    result->FValue.clear();
    caught(*result, e.Message());
  }
  if (scope) {
    const bool archived = op == Op::doBackup && result->FResultCode == 0;
    scope->Finish(result->FResultCode, result->FMessage, archived ? result->FValue : "",
                  archived ? platform::GetFileSize64(result->FValue) : -1,
                  archived ? database_size : -1);
  }
  return result;
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::SwitchDatabase(
    const SwitchMethod& method, const std::string& database_argument, const std::string* CLID,
    const std::string* job) const {
  const std::string database = Quoted(database_argument);
  return DatabaseMethod(
      method.name, method.op, CLID, database_argument, Call(method.operation, method.phase),
      [&](TDatabaseOperationResult& result, const std::string& output) {
        const bool succeeded = result.FResultCode == 0;
        result.FMessage = Fill(succeeded ? method.succeeded : method.failed, database, output);
        WriteEventLog(FEnv,
                      !succeeded && method.tool_failure_is_error ? kEventError : kEventInformation,
                      method.entry_is_output ? output : result.FMessage);
      },
      [&](TDatabaseOperationResult& result, const std::string& error) {
        result.FMessage =
            Fill(method.caught.empty() ? method.failed : method.caught, database, error);
        WriteEventLog(FEnv, kEventError, method.error_entry_is_reason ? error : result.FMessage);
      },
      job);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::BackupDatabase(
    const std::string& database_argument, const std::string& backupPath, const std::string& CLID) {
  return Backup(database_argument, backupPath, &CLID, nullptr);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::RunJob(const jobs::JobDefinition& job) {
  switch (job.action) {
    case jobs::JobAction::kBackup:
      return Backup(job.database, job.destination, nullptr, &job.name);
    case jobs::JobAction::kValidate:
      return SwitchDatabase(kValidate, job.database, nullptr, &job.name);
    case jobs::JobAction::kSweep:
      return SwitchDatabase(kSweep, job.database, nullptr, &job.name);
  }
  throw Exception("Unknown job action");
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Backup(
    const std::string& database_argument, const std::string& backupPath, const std::string* CLID,
    const std::string* job) const {
  const std::string database = Quoted(database_argument);
  std::string final_path;
  return DatabaseMethod(
      "BackupDatabase", Op::doBackup, CLID, database_argument,
      [&](const TFirebirdUtilities& engine, platform::ProgressSink& progress) {
        return engine.BackupDatabase(backupPath, final_path, progress);
      },
      [&](TDatabaseOperationResult& result, const std::string& output) {
        if (result.FResultCode == 0) {
          result.FMessage = "Backup successful";
          WriteEventLog(FEnv, kEventInformation, "Backup successful");
          result.FValue = platform::ChangeFileExt(final_path, ".zip");
        } else {
          result.FMessage = "Database back up returned result code " +
                            std::to_string(result.FResultCode) + "\r\n\r\n" + output;
          WriteEventLog(FEnv, kEventError,
                        ReplaceFirst(result.FMessage, "backed up", "not backed up"));
          result.FValue = final_path;
        }
      },
      Logged(FEnv, kEventError,
             [&](const std::string& error) {
               return "Database " + database + " failed to back up to " + Quoted(backupPath) +
                      ", reason: " + error;
             }),
      job);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::ClearForcedWrites(
    const std::string& database, const std::string& CLID) {
  return SwitchDatabase(kClearForcedWrites, database, &CLID);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::DatabaseSize(
    const std::string& database_argument) {
  const std::string database = Quoted(database_argument);
  std::int64_t size = 0;
  return DatabaseMethod(
      "DatabaseSize", Op::doDatabaseSize, nullptr, database_argument,
      [&](const TFirebirdUtilities& engine, platform::ProgressSink&) {
        return engine.GetDatabaseSize(size);
      },
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FMessage = output;
        result.FValue = std::to_string(size);
        WriteEventLog(FEnv, kEventInformation, "DatabaseSize succeeded for " + database);
      },
      // Anyone may ask: the answer does not tell where the server's alias files lie.
      [&](TDatabaseOperationResult& result, const std::string& error) {
        result.FMessage = WithoutAliasFilePaths(FEnv, error);
        WriteEventLog(FEnv, kEventError,
                      "DatabaseSize for " + database + " failed, reason: " + error);
      });
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::GetSweepInterval(
    const std::string& database_argument) {
  const std::string database = Quoted(database_argument);
  auto failed = [&](const std::string& reason) {
    return "GetSweepInterval for " + database + " failed, reason: " + reason;
  };
  std::int32_t interval = 0;
  return DatabaseMethod(
      "GetSweepInterval", Op::doSweepInterval, nullptr, database_argument,
      [&](const TFirebirdUtilities& engine, platform::ProgressSink&) {
        return engine.GetSweepInterval(interval);
      },
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FValue = std::to_string(interval);
        result.FMessage = result.FResultCode == 0 ? output : failed(output);
        WriteEventLog(FEnv, kEventInformation, "GetSweepInterval succeeded for " + database);
      },
      // Anyone may ask: the answer does not tell where the server's alias files lie.
      [&](TDatabaseOperationResult& result, const std::string& error) {
        result.FMessage = failed(WithoutAliasFilePaths(FEnv, error));
        WriteEventLog(FEnv, kEventError, failed(error));
      });
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Online(const std::string& database,
                                                                 const std::string& CLID) {
  return SwitchDatabase(kOnline, database, &CLID);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Shutdown(const std::string& database,
                                                                   const std::string& CLID) {
  return SwitchDatabase(kShutdown, database, &CLID);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::SetForcedWrites(
    const std::string& database_argument, const std::string& CLID) {
  const std::string database = Quoted(database_argument);
  const std::string failed = "Enabling Forced Writes for " + database + " failed";
  return DatabaseMethod(
      "SetForcedWrites", Op::doSetForcedWrites, &CLID, database_argument,
      Call(&TFirebirdUtilities::SetForcedWrites),
      [&](TDatabaseOperationResult& result, const std::string&) {
        // The tool's output is not shown.
        result.FMessage =
            result.FResultCode == 0 ? "Forced Writes enabled for " + database : failed;
        WriteEventLog(FEnv, kEventInformation, result.FMessage);
      },
      // The entry carries the reason twice: the message, then the reason.
      [&](TDatabaseOperationResult& result, const std::string& error) {
        result.FMessage = failed + ", reason: " + error;
        WriteEventLog(FEnv, kEventError, result.FMessage + ", reason: " + error);
      });
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::SetSweepInterval(
    const std::string& database_argument, std::int32_t interval, const std::string& CLID) {
  const std::string database = Quoted(database_argument);
  return DatabaseMethod(
      "SetSweepInterval", Op::doSweepInterval, &CLID, database_argument,
      [interval](const TFirebirdUtilities& engine, platform::ProgressSink&) {
        return engine.SetSweepInterval(interval);
      },
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FMessage = result.FResultCode == 0
                              ? "Sweep interval for database " + database + " set to " +
                                    std::to_string(interval) + ".  " + output
                              : "Sweep interval for databse " + database + " not set.  " + output;
        WriteEventLog(FEnv, kEventInformation, result.FMessage);
      },
      Logged(FEnv, kEventError, [&](const std::string& error) {
        return "SetSweepInterval for " + database + " failed, reason: " + error;
      }));
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Sweep(const std::string& database,
                                                                const std::string& CLID) {
  return SwitchDatabase(kSweep, database, &CLID);
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Validate(const std::string& database,
                                                                   const std::string& CLID) {
  return SwitchDatabase(kValidate, database, &CLID);
}

}  // namespace rostermark
