// The maintenance verbs (backup, validate, sweep): one call of the service's own method in this
// process, its message printed, and the exit code of its result.
//
// The call goes through TServerMonitor exactly as a caller's would, with the client ID given,
// so it takes the same locks, writes the same event-log entries and is journaled in the
// OperationLog given. While it runs, progress (when given a terminal) shows the phase and the
// bytes the method reports, on one line rewritten at most four times a second, which is
// cleared before the message is printed. The text form prints the message (and, for a
// successful backup, the archive's path); the JSON form one object: verb, database, result
// (FResultCode), message, archive (backups only). Returns kAdminSucceeded when FResultCode is
// 0, else kAdminFailed; an exception other than Exception is printed to err and gives
// kAdminFailed too. The caller's thread only; not re-entrant.
#pragma once

#include <cstdio>
#include <string>

#include "journal/operation_log.h"
#include "methods/server_monitor.h"
#include "service/admin_command.h"

namespace rostermark {

// REQUIRES: command.verb is kBackup, kValidate or kSweep with its arguments.
int RunMaintenanceVerb(const AdminCommand& command, TServerMonitor& monitor,
                       const std::string& clid, const OperationLog& log, std::FILE* out,
                       std::FILE* err, std::FILE* progress);

// The progress line for one running call: "backup  12.5 MB of 40.0 MB" (phase, then what is
// measured of done and expected).
std::string ProgressText(const RunningOperation& running);

}  // namespace rostermark
