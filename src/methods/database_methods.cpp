// TServerMonitor's database maintenance methods: the common pattern (admission, settings,
// engine, one operation, messages, event-log entries) and each method's texts.
#include <utility>

#include "config/event_log.h"
#include "config/settings.h"
#include "firebird/firebird_utils.h"
#include "methods/client_id_test.h"
#include "methods/server_monitor.h"
#include "platform/error.h"
#include "platform/program_path.h"

namespace rostermark {

namespace {

using Op = TDatabaseOperation;
// The same types as TServerMonitor's private EngineCall and Report.
using EngineCall = std::function<std::int32_t(const TFirebirdUtilities&, std::string& output)>;
using Report = std::function<void(TDatabaseOperationResult&, const std::string& text)>;

// The engine for a database, with the settings read afresh: CustomPassword, then LocalNumber
// (which throws when it is missing).
TFirebirdUtilities CreateEngine(const std::string& database) {
  const std::string custom_password = GetCustomPassword();
  const std::string local_number = GetLocalNumber();
  return TFirebirdUtilities(local_number, database, custom_password);
}

// A call of one of the engine's operations that take only the output text.
EngineCall Call(std::int32_t (TFirebirdUtilities::*operation)(std::string&) const) {
  return [operation](const TFirebirdUtilities& engine, std::string& output) {
    return (engine.*operation)(output);
  };
}

// A report that sets FMessage to message(text) and writes it as one entry of the given level.
template <class Message>
Report Logged(std::int32_t level, Message message) {
  return [level, message](TDatabaseOperationResult& result, const std::string& text) {
    result.FMessage = message(text);
    WriteEventLog(level, result.FMessage);
  };
}

// text with its first occurrence of from replaced by to.
std::string ReplaceFirst(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::DatabaseMethod(
    TDatabaseOperation op, const std::string* CLID, const std::string& database,
    const EngineCall& call, const Report& reported, const Report& caught) const {
  auto result = std::make_unique<TDatabaseOperationResult>();
  result->FOperation = op;
  try {
    if (CLID != nullptr) RequireClientId(*CLID);
    std::string output;
    {
      const TFirebirdUtilities engine = CreateEngine(database);
      result->FResultCode = call(engine, output);
    }
    reported(*result, output);
  } catch (const Exception& e) {
    result->FResultCode = 1;
    result->FValue.clear();
    caught(*result, e.Message());
  }
  return result;
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::BackupDatabase(
    const std::string& database, const std::string& backupPath, const std::string& CLID) {
  std::string final_path;
  return DatabaseMethod(
      Op::doBackup, &CLID, database,
      [&](const TFirebirdUtilities& engine, std::string& output) {
        return engine.BackupDatabase(output, backupPath, final_path);
      },
      [&](TDatabaseOperationResult& result, const std::string& output) {
        if (result.FResultCode == 0) {
          result.FMessage = "Backup successful";
          WriteEventLog(kEventInformation, "Backup successful");
          result.FValue = platform::ChangeFileExt(final_path, ".zip");
        } else {
          result.FMessage = "Database back up returned result code " +
                            std::to_string(result.FResultCode) + "\r\n\r\n" + output;
          WriteEventLog(kEventError, ReplaceFirst(result.FMessage, "backed up", "not backed up"));
          result.FValue = final_path;
        }
      },
      Logged(kEventError, [&](const std::string& error) {
        return "Database " + database + " failed to back up to " + backupPath +
               ", reason: " + error;
      }));
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::ClearForcedWrites(
    const std::string& database, const std::string& CLID) {
  auto failed = [&](const std::string& reason) {
    return "ClearForcedWrites failed for " + database + ", reason: " + reason;
  };
  // A failed tool is logged as information, like a success.
  return DatabaseMethod(
      Op::doClearForcedWrites, &CLID, database, Call(&TFirebirdUtilities::ClearForcedWrites),
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FMessage =
            result.FResultCode == 0 ? "Forced Writes disabled for " + database : failed(output);
        WriteEventLog(kEventInformation, result.FMessage);
      },
      Logged(kEventError, failed));
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::DatabaseSize(
    const std::string& database) {
  std::int64_t size = 0;
  return DatabaseMethod(
      Op::doDatabaseSize, nullptr, database,
      [&](const TFirebirdUtilities& engine, std::string& output) {
        return engine.GetDatabaseSize(output, size);
      },
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FMessage = output;
        result.FValue = std::to_string(size);
        WriteEventLog(kEventInformation, "DatabaseSize succeeded for " + database);
      },
      [&](TDatabaseOperationResult& result, const std::string& error) {
        result.FMessage = error;
        WriteEventLog(kEventError, "DatabaseSize for " + database + " failed, reason: " + error);
      });
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::GetSweepInterval(
    const std::string& database) {
  auto failed = [&](const std::string& reason) {
    return "GetSweepInterval for " + database + " failed, reason: " + reason;
  };
  std::int32_t interval = 0;
  return DatabaseMethod(
      Op::doSweepInterval, nullptr, database,
      [&](const TFirebirdUtilities& engine, std::string& output) {
        return engine.GetSweepInterval(output, interval);
      },
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FValue = std::to_string(interval);
        result.FMessage = result.FResultCode == 0 ? output : failed(output);
        WriteEventLog(kEventInformation, "GetSweepInterval succeeded for " + database);
      },
      Logged(kEventError, failed));
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Online(const std::string& database,
                                                                 const std::string& CLID) {
  auto failed = [&](const std::string& reason) {
    return "Failed to bring database " + database + " Online, reason: " + reason;
  };
  return DatabaseMethod(
      Op::doOnline, &CLID, database, Call(&TFirebirdUtilities::Online),
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FMessage =
            result.FResultCode == 0 ? "Database " + database + " brought Online" : failed(output);
        WriteEventLog(kEventInformation, result.FMessage);
      },
      Logged(kEventError, failed));
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Shutdown(const std::string& database,
                                                                   const std::string& CLID) {
  auto failed = [&](const std::string& reason) {
    return "Shutdown for " + database + " failed, reason: " + reason;
  };
  return DatabaseMethod(
      Op::doShutdown, &CLID, database, Call(&TFirebirdUtilities::Shutdown),
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FMessage =
            result.FResultCode == 0 ? "Database " + database + " Shutdown" : failed(output);
        WriteEventLog(kEventInformation, result.FMessage);
      },
      // The entry holds the error alone.
      [&](TDatabaseOperationResult& result, const std::string& error) {
        result.FMessage = failed(error);
        WriteEventLog(kEventError, error);
      });
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::SetForcedWrites(
    const std::string& database, const std::string& CLID) {
  const std::string failed = "Enabling Forced Writes for " + database + " failed";
  return DatabaseMethod(
      Op::doSetForcedWrites, &CLID, database, Call(&TFirebirdUtilities::SetForcedWrites),
      [&](TDatabaseOperationResult& result, const std::string&) {
        // The tool's output is not shown.
        result.FMessage =
            result.FResultCode == 0 ? "Forced Writes enabled for " + database : failed;
        WriteEventLog(kEventInformation, result.FMessage);
      },
      // The entry carries the reason twice: the message, then the reason.
      [&](TDatabaseOperationResult& result, const std::string& error) {
        result.FMessage = failed + ", reason: " + error;
        WriteEventLog(kEventError, result.FMessage + ", reason: " + error);
      });
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::SetSweepInterval(
    const std::string& database, std::int32_t interval, const std::string& CLID) {
  return DatabaseMethod(
      Op::doSweepInterval, &CLID, database,
      [interval](const TFirebirdUtilities& engine, std::string& output) {
        return engine.SetSweepInterval(output, interval);
      },
      [&](TDatabaseOperationResult& result, const std::string& output) {
        result.FMessage = result.FResultCode == 0
                              ? "Sweep interval for database " + database + " set to " +
                                    std::to_string(interval) + ".  " + output
                              : "Sweep interval for databse " + database + " not set.  " + output;
        WriteEventLog(kEventInformation, result.FMessage);
      },
      Logged(kEventError, [&](const std::string& error) {
        return "SetSweepInterval for " + database + " failed, reason: " + error;
      }));
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Sweep(const std::string& database,
                                                                const std::string& CLID) {
  return DatabaseMethod(
      Op::doSweep, &CLID, database, Call(&TFirebirdUtilities::Sweep),
      // The entry holds the tool's output, not the message.
      [&](TDatabaseOperationResult& result, const std::string& output) {
        const bool succeeded = result.FResultCode == 0;
        result.FMessage = (succeeded ? "Sweep succeeded for " : "Sweep failed for ") + database;
        WriteEventLog(succeeded ? kEventInformation : kEventError, output);
      },
      Logged(kEventError, [&](const std::string& error) {
        return "Sweep of " + database + " failed, reason: " + error;
      }));
}

std::unique_ptr<TDatabaseOperationResult> TServerMonitor::Validate(const std::string& database,
                                                                   const std::string& CLID) {
  return DatabaseMethod(
      Op::doValidate, &CLID, database, Call(&TFirebirdUtilities::Validate),
      [&](TDatabaseOperationResult& result, const std::string& output) {
        const bool succeeded = result.FResultCode == 0;
        result.FMessage =
            "Database " + database +
            (succeeded ? " validation succeeded.\r\n\r\n" : " validation failed.\r\n\r\n") + output;
        WriteEventLog(succeeded ? kEventInformation : kEventError, result.FMessage);
      },
      Logged(kEventError, [&](const std::string& error) {
        return "Validation for " + database + " failed, reason: " + error;
      }));
}

}  // namespace rostermark
