// TFirebirdUtilities: the engine that maintains one database of the local Firebird server
// through its console tools (gfix, gstat), plus the database size and the end of the server's
// processes.
//
// One object serves one operation of one request thread and is then released; nothing is
// cached: the installation folder, aliases and password are looked up afresh by every
// operation. Operations return their outcome as one value: a result code (0 success, otherwise
// the tool's exit code or the runner's codes, see firebird/run_command.h) and their text. They
// throw Exception for a broken environment (no installation folder, unknown alias, missing
// secrets, invalid sweep interval, unparsable gstat output). The clock and the free space of a
// folder come from the Env given at construction, which must outlive the object.
//
// The administrator password reaches the tools only through their environment (ISC_USER,
// ISC_PASSWORD); command lines carry "-user sysdba" and no password, and no output or message
// of this class holds it. Database paths reach the tools as one argument each, unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "firebird/firebird_folder.h"
#include "firebird/run_command.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/progress.h"

namespace rostermark {

class TFirebirdUtilities {
 public:
  // Local: the site's local number as configured (only its digits count; padded to at least
  // four with leading zeros). db: a database file path, or an alias of the local server, or
  // empty. CustomPassword: an administrator password that overrides every other source.
  // Throws the alias lookup's Exception when db is not an existing file and not a known alias,
  // and Exception "Database name holds a control character" when it holds one
  // (text::HoldsControlCharacter).
  TFirebirdUtilities(const platform::Env& env, std::string_view Local, std::string_view db,
                     std::string_view CustomPassword);

  // fileSize := the database file's size, with code 0 and no text; code 1 and "Invalid file
  // handle " (fileSize -1) when it is missing or not a database (no database header page).
  ToolOutcome GetDatabaseSize(std::int64_t& fileSize) const;

  ToolOutcome ClearForcedWrites() const;  // gfix -write async
  ToolOutcome SetForcedWrites() const;    // gfix -write sync
  ToolOutcome Online() const;             // gfix -online normal
  ToolOutcome Shutdown() const;           // gfix -shut multi -tran 5
  ToolOutcome Sweep() const;              // gfix -sweep
  ToolOutcome Validate() const;           // gfix -validate -z
  // Throws Exception "<interval> is not a valid Firebird Sweep interval" below 1, before any
  // tool runs.
  ToolOutcome SetSweepInterval(std::int32_t interval) const;
  // Runs gstat -header and parses its output whatever the exit code (ParseSweepInterval); when
  // gstat succeeded but the header names no interval (a database whose interval was never set),
  // the interval the engine uses for it (EngineSweepInterval) is answered instead. A file
  // that is there but is not a database (no database header page) throws Exception "Sweep
  // Interval not returned by GStat\r\n\r\nUnable to open database file <path>\r\n" before
  // gstat runs. Anyone may ask, so the answer comes from SweepIntervalCache: read by gstat at
  // most once in its freshness time per database, one read at a time.
  ToolOutcome GetSweepInterval(std::int32_t& interval) const;
  // Logs on to the server as SYSDBA with the password in use, over the port the tools use, and
  // has it read the database's header (its sweep interval): for checking a host. Code 0 and the
  // interval's text, or isql's code and messages. Throws like the other operations (no
  // installation, no password, not a database file).
  ToolOutcome CheckServerLogin() const;
  // Logs on to the server's service manager as SYSDBA with the password in use, over the port
  // the tools use (no database needed): code 0 and the server's version line, or fbsvcmgr's code
  // and messages. Waits at most time_limit. Throws like the other operations (no
  // installation, no password).
  ToolOutcome CheckServiceLogin(std::chrono::seconds time_limit) const;
  // Ends every process that runs from the installation's bin folder (where that folder is shared
  // with other programs, as Debian's packages share /usr/bin, only the server's own programs):
  // 0 and "All Firebird processes terminated", or 1 and "One or more Firebird processes did not
  // terminate". The privilege step's Exception passes.
  ToolOutcome KillTasks() const;

  // Makes a verified, zipped backup of the database in the folder path (firebird/backup.cpp
  // describes the steps). Code 0 when the archive "<path>/<N T>.zip" was made and checked and
  // the temporary files were removed; 1 when a step failed (the text says which; files made so
  // far stay); 2 when the archive was made but a temporary file could not be deleted. FinalPath
  // (passed empty) is set to "<path>/<N T>.fbk" once the destination is ready. Throws Exception
  // "Backup folder holds a control character" before anything is made when path holds one,
  // and when the database has no folder, when less than twice its size is free on the file system
  // of its folder, when a folder cannot be created, and for the installation folder and
  // password failures. Progress: phases "backup" and "verify" (the backup file and the
  // throw-away database growing, against the database's size), "copy" and "zip" (against the
  // backup file's size).
  ToolOutcome BackupDatabase(const std::string& path, std::string& FinalPath,
                             platform::ProgressSink& progress = platform::NoProgress()) const;

  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& LocalNumber() const { return FLocalNumber; }

 private:
  // gfix with options, then the database's server path and "-user sysdba".
  ToolOutcome RunGfix(std::initializer_list<std::string> options, ToolRun run) const;
  // The gstat run and parse behind GetSweepInterval.
  ToolOutcome ReadSweepInterval(const FirebirdInstallation& folder, const std::string& password,
                                std::int32_t& interval) const;
  // The sweep interval the server itself applies to the database (isql reading the monitoring
  // table MON$DATABASE through the server); nothing when isql cannot run or answers no number.
  std::optional<std::int32_t> EngineSweepInterval(const FirebirdInstallation& installation,
                                                  const std::string& password) const;
  // The isql run behind EngineSweepInterval: its code and output.
  ToolOutcome QueryEngineSweepInterval(const FirebirdInstallation& installation,
                                       const std::string& password) const;
  // Throws Exception "<database> is not a database file" when the database names a FIFO, a
  // device or a folder: no tool is pointed at one.
  void RequireRegularFile() const;
  // The password: FCustomPassword, else the one resolved for FLocalNumber and the installation
  // (firebird/password_source.h).
  std::string GetPassword(const FirebirdInstallation& installation) const;
  // The server's address of a database file for the tools: "<host>/<port>:<file>", the port
  // being the one the installation's server listens on (firebird/server_config.h). gfix reaches
  // the server as "localhost", gbak by the computer's name.
  std::string ServerPath(const FirebirdInstallation& installation, const std::string& host,
                         const std::string& file) const;
  // Restores backup_file into a throw-away database beside it through the server, appending
  // the outcome to output. Returns gbak's exit code.
  std::int32_t VerifyBackup(std::string& output, const std::string& backup_file,
                            std::int64_t database_size, platform::ProgressSink& progress) const;

  const platform::Env& FEnv;
  std::string FDatabaseName;
  std::string FLocalNumber;
  std::string FCustomPassword;
};

// The sweep interval of gstat -header output: the first line (trimmed) that contains
// "Sweep interval:" in exactly that case, with that text removed and the rest trimmed, as an
// integer. Throws Exception "Sweep Interval not returned by GStat\r\n\r\n<output>" when no line
// matches and "'<text>' is not a valid integer value" when the rest is not a number.
std::int32_t ParseSweepInterval(std::string_view output);

// Megabytes (2^20 bytes) of a byte count: truncated toward zero, or with round_up the value plus
// one half rounded to the nearest integer, ties to even (so 3.0 gives 4 and 4.0 gives 4).
std::int64_t BytesToMB(std::int64_t bytes, bool round_up);

// The backup file for a database at a moment: temp_folder (ending with '/') followed by the
// database's file name with its extension (from the last '.') replaced by the 14 digits
// yyyymmddhhnnss and ".fbk" ("EMP.fdb" -> "EMP20240131235959.fbk", "EMP" ->
// "EMP20240131235959.fbk").
std::string MakeBackupFileName(const std::string& temp_folder, const std::string& database,
                               const platform::LocalDateTime& at);

}  // namespace rostermark
