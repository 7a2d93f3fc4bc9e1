/*
 * Runs Firebird's console tools against one database and turns their answers into outcomes. The
 * constructor settles the database path and local number; each operation then looks up the
 * installation and password again, builds a command and runs it with the password in its
 * environment. The gfix operations share RunGfix, which also drops the cached sweep interval.
 * Reading that interval goes through SweepIntervalCache to gstat, and from there to isql when the
 * header gives no usable number. The size and sweep interval queries check the header page first,
 * since they may be asked without a client ID.
 */
#include "firebird/firebird_utils.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "config/settings.h"
#include "firebird/alias_file.h"
#include "firebird/database_file.h"
#include "firebird/firebird_folder.h"
#include "firebird/password_source.h"
#include "firebird/run_command.h"
#include "firebird/server_config.h"
#include "firebird/sweep_interval_cache.h"
#include "firebird/sysdba_utils.h"
#include "firebird/tool_command.h"
#include "platform/error.h"
#include "platform/file_size.h"
#include "platform/ini_file.h"
#include "platform/temp_file.h"
#include "platform/text.h"
#include "platform/text_file.h"
#include "servicectl/kill_process.h"

namespace rostermark {

namespace {

// Anything but a folder counts, so a FIFO or device is kept as the database name and refused later
// by RequireRegularFile, instead of being looked up as an alias.
bool IsExistingFile(const std::string& path) {
  struct stat entry {};
  return stat(path.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode);
}

[[noreturn]] void NotAnInteger(std::string_view text) {
  throw Exception("'" + std::string(text) + "' is not a valid integer value");
}

// The value of a one-column isql answer: the last line that holds a number alone (below the
// column's title and its underline).
std::optional<std::int32_t> NumberBelowTitle(std::string_view output) {
  // Each later number overwrites the earlier one, and lines that do not parse as a number are
  // skipped; without any number the result is empty.
  std::optional<std::int32_t> value;
  for (const auto& line : platform::SplitLines(output)) {
    std::int32_t number = 0;
    const std::string_view trimmed = text::Trim(line);
    if (!trimmed.empty() && platform::ParseIniInteger(trimmed, number)) value = number;
  }
  return value;
}

}  // namespace

TFirebirdUtilities::TFirebirdUtilities(const platform::Env& env, std::string_view Local,
                                       std::string_view db, std::string_view CustomPassword)
    : FEnv(env), FCustomPassword(CustomPassword) {
  // "12-3" keeps the digits "123" and is padded to "0123"; no digits at all give "0000", and five
  // or more stay as they are.
  for (char c : Local) {
    if (c >= '0' && c <= '9') FLocalNumber += c;
  }
  if (FLocalNumber.size() < 4) FLocalNumber.insert(0, 4 - FLocalNumber.size(), '0');
  // Operations that need no database, such as KillTasks, work with an empty name, and no
  // installation is looked up for it here.
  if (db.empty()) return;
  if (text::HoldsControlCharacter(db)) throw Exception("Database name holds a control character");
  const std::string name(db);
  // An existing file wins over an alias of the same name; only otherwise is an installation needed
  // at this point.
  FDatabaseName = IsExistingFile(name) ? name : GetAliasPath(FindFirebirdInstallation(FEnv), name);
}

ToolOutcome TFirebirdUtilities::GetDatabaseSize(std::int64_t& fileSize) const {
  // Asked without a client ID: only a database's size is told; anything else reads as a file
  // that cannot be opened.
  fileSize = HasDatabaseHeader(FDatabaseName) ? platform::GetFileSize64(FDatabaseName) : -1;
  // -1 stands both for a file without a database header and for a size that could not be read, so
  // the caller cannot tell them apart.
  if (fileSize == -1) return {1, "Invalid file handle "};
  return {};
}

void TFirebirdUtilities::RequireRegularFile() const {
  // A missing file passes on purpose: the tool then reports it in its own words.
  if (KindOfDatabaseFile(FDatabaseName) == DatabaseFileKind::kOther) {
    throw Exception(FDatabaseName + " is not a database file");
  }
}

std::string TFirebirdUtilities::GetPassword(const FirebirdInstallation& installation) const {
  return ResolveSysdbaPassword(FEnv, installation, FLocalNumber, FCustomPassword).password;
}

std::string TFirebirdUtilities::ServerPath(const FirebirdInstallation& installation,
                                           const std::string& host, const std::string& file) const {
  // With port 3050 and file /data/EMP.fdb, the host "localhost" gives
  // "localhost/3050:/data/EMP.fdb".
  return host + "/" + std::to_string(FirebirdServerPort(FEnv, installation).port) + ":" + file;
}

ToolOutcome TFirebirdUtilities::RunGfix(std::initializer_list<std::string> options,
                                        ToolRun run) const {
  RequireRegularFile();
  // The entry is dropped before gfix starts and whatever its result, because even a failed run may
  // have changed the header.
  SweepIntervalCache::Forget(FDatabaseName);  // the header may change
  const FirebirdInstallation folder = FindFirebirdInstallation(FEnv);
  const std::string password = GetPassword(folder);
  // The options come first and the database's server path after them; callers pass only the
  // switches with their values.
  std::vector<std::string> command = ToolCommand(folder, "gfix", options);
  command.insert(command.end(),
                 {ServerPath(folder, "localhost", FDatabaseName), "-user", "sysdba"});
  return RunCommandCollecting(command, ToolEnvironment(password), GetToolTimeLimit(FEnv, run));
}

ToolOutcome TFirebirdUtilities::ClearForcedWrites() const {
  return RunGfix({"-write", "async"}, ToolRun::kSwitch);
}

ToolOutcome TFirebirdUtilities::SetForcedWrites() const {
  return RunGfix({"-write", "sync"}, ToolRun::kSwitch);
}

ToolOutcome TFirebirdUtilities::Online() const {
  return RunGfix({"-online", "normal"}, ToolRun::kSwitch);
}

ToolOutcome TFirebirdUtilities::Shutdown() const {
  // "-tran 5" gives running transactions up to five seconds to end; if they do not, the shutdown
  // fails and gfix's code says so.
  return RunGfix({"-shut", "multi", "-tran", "5"}, ToolRun::kSwitch);
}

ToolOutcome TFirebirdUtilities::Sweep() const { return RunGfix({"-sweep"}, ToolRun::kMaintenance); }

ToolOutcome TFirebirdUtilities::Validate() const {
  return RunGfix({"-validate", "-z"}, ToolRun::kMaintenance);
}

ToolOutcome TFirebirdUtilities::SetSweepInterval(std::int32_t interval) const {
  // gfix itself takes 0 to mean "no automatic sweep", so this check also keeps callers from
  // switching sweeping off.
  if (interval < 1) {
    throw Exception(std::to_string(interval) + " is not a valid Firebird Sweep interval");
  }
  return RunGfix({"-housekeeping", std::to_string(interval)}, ToolRun::kSwitch);
}

ToolOutcome TFirebirdUtilities::GetSweepInterval(std::int32_t& interval) const {
  // Asked without a client ID: gstat reads nothing but a database (a missing file is left to
  // gstat to report).
  if (KindOfDatabaseFile(FDatabaseName) != DatabaseFileKind::kMissing &&
      !HasDatabaseHeader(FDatabaseName)) {
    throw Exception("Sweep Interval not returned by GStat\r\n\r\nUnable to open database file " +
                    FDatabaseName + "\r\n");
  }
  const FirebirdInstallation folder = FindFirebirdInstallation(FEnv);
  const std::string password = GetPassword(folder);
  // This text differs whenever the gstat path or the password differs, so an answer can be told
  // from one obtained in another way. It holds a hash, so the password itself is not handed to the
  // cache.
  const std::string how =
      ToolPath(folder, "gstat") + '\n' + std::to_string(std::hash<std::string>{}(password));
  // The callback refers to folder and password in this frame, so it must run before this call
  // returns and must not be kept.
  return SweepIntervalCache::Get(
      FDatabaseName, how, FEnv.Monotonic(), interval,
      [&](std::int32_t& read) { return ReadSweepInterval(folder, password, read); });
}

ToolOutcome TFirebirdUtilities::ReadSweepInterval(const FirebirdInstallation& folder,
                                                  const std::string& password,
                                                  std::int32_t& interval) const {
  ToolOutcome outcome = RunCommandCollecting(
      ToolCommand(folder, "gstat", {"-header", FDatabaseName, "-user", "sysdba"}),
      ToolEnvironment(password), GetToolTimeLimit(FEnv, ToolRun::kHeader));
  try {
    // The output is parsed before the exit code counts, so interval can be set although
    // outcome.code is not 0; callers have to look at both.
    interval = ParseSweepInterval(outcome.output);
  } catch (const Exception&) {
    // A header that gstat read whole but that names no interval is a database whose interval
    // was never set (every new database of Firebird 3): the engine then uses its own default,
    // which only the engine can tell.
    const auto engine = outcome.code == 0 ? EngineSweepInterval(folder, password) : std::nullopt;
    // The bare throw passes on the parser's own exception, with gstat's output in its message,
    // when the engine has no answer either.
    if (!engine) throw;
    interval = *engine;
  }
  // The outcome is still gstat's, even when the interval came from isql.
  return outcome;
}

ToolOutcome TFirebirdUtilities::QueryEngineSweepInterval(const FirebirdInstallation& installation,
                                                         const std::string& password) const {
  // isql opens the script by its path, so the object has to stay in scope until the run has ended.
  const platform::TempFile script("SELECT MON$SWEEP_INTERVAL FROM MON$DATABASE;\n");
  return RunCommandCollecting(ToolCommand(installation, "isql",
                                          {"-q", "-user", "sysdba", "-i", script.Path(),
                                           ServerPath(installation, "localhost", FDatabaseName)}),
                              ToolEnvironment(password), GetToolTimeLimit(FEnv, ToolRun::kHeader));
}

std::optional<std::int32_t> TFirebirdUtilities::EngineSweepInterval(
    const FirebirdInstallation& installation, const std::string& password) const {
  const ToolOutcome isql = QueryEngineSweepInterval(installation, password);
  // A failed run is not searched for numbers, since an error message could hold a line that looks
  // like an interval.
  if (isql.code != 0) return std::nullopt;
  return NumberBelowTitle(isql.output);
}

ToolOutcome TFirebirdUtilities::CheckServerLogin() const {
  RequireRegularFile();
  const FirebirdInstallation installation = FindFirebirdInstallation(FEnv);
  const std::string password = GetPassword(installation);
  // The query goes straight to the server and past the cache, because a remembered interval would
  // prove nothing about the login now.
  ToolOutcome isql = QueryEngineSweepInterval(installation, password);
  if (isql.code != 0) return isql;
  const auto interval = NumberBelowTitle(isql.output);
  if (!interval) return {1, "no sweep interval in the server's answer:\r\n" + isql.output};
  return {0, std::to_string(*interval)};
}

ToolOutcome TFirebirdUtilities::CheckServiceLogin(std::chrono::seconds time_limit) const {
  const FirebirdInstallation installation = FindFirebirdInstallation(FEnv);
  // The service manager's name takes the place of the database file, giving for example
  // "localhost/3050:service_mgr". The database name is not used, so it may be empty and is not
  // checked.
  return RunCommandCollecting(
      ToolCommand(installation, "fbsvcmgr",
                  {ServerPath(installation, "localhost", "service_mgr"), "info_server_version"}),
      ToolEnvironment(GetPassword(installation)), time_limit);
}

ToolOutcome TFirebirdUtilities::KillTasks() const {
  const FirebirdInstallation fb = FindFirebirdInstallation(FEnv);
  // In a shared folder such as /usr/bin, ending processes by folder would hit unrelated programs,
  // hence the explicit list there.
  if (fb.shared_bin ? servicectl::KillProgramProcesses(fb.server_programs)
                    : servicectl::KillFolderProcesses(fb.root + "bin")) {
    return {0, "All Firebird processes terminated"};
  }
  return {1, "One or more Firebird processes did not terminate"};
}

// The first line with the label decides: "Sweep interval:  20000" leaves "20000" after cutting and
// trimming. If that rest is not a number the call throws, and later lines are not tried.
std::int32_t ParseSweepInterval(std::string_view output) {
  static constexpr std::string_view kLabel = "Sweep interval:";
  for (const auto& raw : platform::SplitLines(output)) {
    const std::string line(text::Trim(raw));
    if (line.find(kLabel) == std::string::npos) continue;
    // The line is chosen by the exact-case label, but the first occurrence in any case is cut
    // out (a line such as "SWEEP INTERVAL: Sweep interval: 5" loses its first label).
    std::string rest = line;
    const std::string lower = text::ToLowerAscii(line);
    // The search cannot fail, as the line holds the label in exact case. Lowering ASCII letters
    // keeps the length, so the position also fits the unchanged text.
    const auto at = lower.find(text::ToLowerAscii(kLabel));
    rest.erase(at, kLabel.size());
    const std::string_view number = text::Trim(rest);
    std::int32_t value = 0;
    if (!platform::ParseIniInteger(number, value)) NotAnInteger(number);
    return value;
  }
  // The whole output goes into the message, so gstat's own error text reaches the caller.
  throw Exception("Sweep Interval not returned by GStat\r\n\r\n" + std::string(output));
}

}  // namespace rostermark
