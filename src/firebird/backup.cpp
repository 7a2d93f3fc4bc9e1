// TFirebirdUtilities::BackupDatabase: the backup pipeline.
//
// Steps: check that twice the database's size is free on the file system of its folder; gbak
// backup into "<database folder>/Backup/Temp/"; prove it by a gbak restore into a throw-away
// database beside it; copy the backup and its log to the destination; zip the copy there; remove
// the temporary files. Every step appends a line to the outcome's text.
//
// Nothing is lost on the way: the copy in the destination is deleted only after the archive that
// holds it has been written, closed, reopened and found to hold an entry of the copy's size and
// CRC-32; copies and archives appear under their final names only when complete
// (platform/file_copy.h, platform/zip_archive.h).
#include <errno.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "config/event_log.h"
#include "config/settings.h"
#include "firebird/backup_run.h"
#include "firebird/firebird_folder.h"
#include "firebird/firebird_utils.h"
#include "firebird/run_command.h"
#include "firebird/tool_command.h"
#include "platform/computer_name.h"
#include "platform/error.h"
#include "platform/file_copy.h"
#include "platform/file_size.h"
#include "platform/growth_watch.h"
#include "platform/program_path.h"
#include "platform/text.h"
#include "platform/zip_archive.h"

namespace rostermark {

namespace {

constexpr int kZipLevel = 6;

std::string IncludeTrailingSlash(std::string folder) {
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

// The folder part of a path with its trailing '/', or empty when the path names no folder.
std::string ExtractFilePath(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// Who the files a backup makes belong to: the database file's owner and group, so that the
// server, which runs under the account that owns its databases, can write the verifying restore
// into the temporary folder. Unset (-1) when the database cannot be read: nothing changes hands.
struct Owner {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};

Owner OwnerOf(const std::string& database) {
  struct stat info {};
  if (stat(database.c_str(), &info) != 0) return {};
  return {info.st_uid, info.st_gid};
}

// Gives path to owner; true iff it now belongs to it. A service that is not root cannot, and
// keeps what it made as its own (a server under the same account can still write it).
bool GiveTo(const Owner& owner, const std::string& path) {
  if (owner.uid == static_cast<uid_t>(-1) || path.empty()) return false;
  return lchown(path.c_str(), owner.uid, owner.gid) == 0;
}

// Creates folder with its missing parents, each readable by owner and group only (backups are
// copies of the database) and given to owner; true iff it exists as a folder afterwards.
bool ForceDirectories(const std::string& folder, const Owner& owner) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  const std::filesystem::path path(folder);
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path && !ForceDirectories(parent.string(), owner)) return false;
  if (mkdir(folder.c_str(), 0750) != 0)
    return errno == EEXIST && std::filesystem::is_directory(folder, error);
  GiveTo(owner, folder);
  return std::filesystem::is_directory(folder, error);
}

// The permission bits for the files a backup makes: no more readable than the database itself
// (owner only when its mode cannot be read).
mode_t BackupFileMode(const std::string& database) {
  struct stat info {};
  if (stat(database.c_str(), &info) != 0) return 0600;
  return info.st_mode & 0660;
}

[[noreturn]] void CannotCreate(const std::string& folder) {
  throw Exception("Unable to create backup directory " + folder);
}

// The error lines of a gbak report file ("gbak: ERROR:..."), each followed by CR LF: with -y,
// gbak writes its errors there rather than to the console, and the caller needs to read them.
std::string ErrorLinesOf(const std::string& report) {
  std::string lines;
  std::ifstream in(report, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("ERROR:") != std::string::npos) lines += line + "\r\n";
  }
  return lines;
}

std::string InsufficientSpace(const std::string& database, const std::string& temp_folder,
                              std::int64_t free_space, std::int64_t needed) {
  return "You do not have sufficient space to safely backup your " + database + " database on " +
         temp_folder +
         ".  The backup process requires free space upto twice the size of the database in "
         "order to safely perform a backup.\r\n\r\nYou currently have " +
         std::to_string(BytesToMB(free_space, false)) +
         " MB of free space.  Please make sure you have at least " +
         std::to_string(BytesToMB(needed, true)) +
         " Megabytes of free space before attempting to backup.";
}

// Zips final_path into "<final_path without extension>.zip" and, once the archive's entry is
// found to match digest (the file's contents), deletes final_path. The archive gets the
// permission bits mode. Appends the outcome to output; true iff the archive was made and checked.
bool ZipBackup(std::string& output, const std::string& final_path,
               std::optional<platform::FileDigest> digest, mode_t mode,
               platform::ProgressSink& progress) {
  bool zipped = false;
  const std::string archive = platform::ChangeFileExt(final_path, ".zip");
  if (!final_path.empty()) {
    if (!digest) digest = platform::DigestFile(final_path);
    const std::string entry = ExtractFileName(final_path);
    const std::int64_t size = digest ? static_cast<std::int64_t>(digest->size) : -1;
    progress.Report("zip", 0, size);
    zipped = digest && platform::ZipFileInto(archive, final_path, entry, kZipLevel, mode) >= 1 &&
             platform::ZipEntryMatches(archive, entry, digest->size, digest->crc);
  }
  if (!zipped) {
    output += "\r\nCould not zip backup file";
    return false;
  }
  progress.Report("zip", static_cast<std::int64_t>(digest->size),
                  static_cast<std::int64_t>(digest->size));
  output += "\r\nBackup zipped to " + archive;
  std::remove(final_path.c_str());  // a copy that stays behind costs space, not data
  return true;
}

}  // namespace

std::int64_t BytesToMB(std::int64_t bytes, bool round_up) {
  const double megabytes = static_cast<double>(bytes) / 1048576.0;
  // nearbyint rounds half-way values to even under the default rounding mode.
  return static_cast<std::int64_t>(round_up ? std::nearbyint(megabytes + 0.5)
                                            : std::trunc(megabytes));
}

std::string MakeBackupFileName(const std::string& temp_folder, const std::string& database,
                               const platform::LocalDateTime& at) {
  const std::string stamp = std::to_string(at.year) + TwoDigits(at.month) + TwoDigits(at.day) +
                            TwoDigits(at.hour) + TwoDigits(at.minute) + TwoDigits(at.second);
  return temp_folder + platform::ChangeFileExt(ExtractFileName(database), stamp + ".fbk");
}

ToolOutcome TFirebirdUtilities::BackupDatabase(const std::string& path, std::string& FinalPath,
                                               platform::ProgressSink& progress) const {
  if (text::HoldsControlCharacter(path)) throw Exception("Backup folder holds a control character");
  std::error_code ignored;
  WriteEventLog(
      FEnv, kEventInformation,
      "Path = " +
          std::filesystem::absolute(SysdbaIniPath(FEnv), ignored).lexically_normal().string());

  RequireRegularFile();
  const std::string database_folder = ExtractFilePath(FDatabaseName);
  if (database_folder.empty()) {
    throw Exception("Unable to determine temporary path for database backup.");
  }
  // A file system that cannot be queried counts as no free space.
  const std::int64_t free_space = FEnv.FreeBytes(database_folder).value_or(-1);
  const std::string temp_folder = IncludeTrailingSlash(database_folder) + "Backup/Temp/";
  // A missing file counts as -1 bytes, so its check passes and gbak reports the failure.
  const std::int64_t database_size = platform::GetFileSize64(FDatabaseName);
  const std::int64_t needed = 2 * database_size;
  if (needed > free_space) {
    throw Exception(InsufficientSpace(FDatabaseName, temp_folder, free_space, needed));
  }
  const Owner owner = OwnerOf(FDatabaseName);
  if (!ForceDirectories(temp_folder, owner)) CannotCreate(temp_folder);
  // Folders an earlier version of the service made as its own are handed over too.
  GiveTo(owner, IncludeTrailingSlash(database_folder) + "Backup");
  GiveTo(owner, temp_folder);

  RemoveBackupLeftovers(FEnv);
  BackupRun run(FEnv, FDatabaseName);
  const std::string backup_file = MakeBackupFileName(temp_folder, FDatabaseName, FEnv.Now());
  const std::string backup_log = platform::ChangeFileExt(backup_file, ".log");
  run.Own({backup_file, backup_log, platform::ChangeFileExt(backup_file, "_temp.fdb"),
           platform::ChangeFileExt(backup_file, "_temp.log")});
  const std::string computer_name = platform::ComputerName();
  const FirebirdInstallation folder = FindFirebirdInstallation(FEnv);
  const std::vector<std::string> command =
      ToolCommand(folder, "gbak",
                  {"-v", "-t", "-user", "sysdba", "-y", backup_log,
                   ServerPath(folder, computer_name, FDatabaseName), backup_file});
  ToolOutcome gbak;
  {
    // The backup file is smaller than the database as a rule, so its size measures the way.
    const platform::GrowthWatch watch(progress, "backup", backup_file, database_size);
    gbak = RunCommandCollecting(command, ToolEnvironment(GetPassword(folder)),
                                GetToolTimeLimit(FEnv, ToolRun::kBackup));
  }
  // gbak writes with the service's umask; the copies keep the bits set here.
  const mode_t mode = BackupFileMode(FDatabaseName);
  for (const std::string& file : {backup_file, backup_log}) {
    chmod(file.c_str(), mode);
    GiveTo(owner, file);
  }

  ToolOutcome outcome{gbak.code, {}};
  if (outcome.code == 0) {
    outcome.output = "Backup to file " + backup_file + " succeeded";
    outcome.code = VerifyBackup(outcome.output, backup_file, database_size, progress);
  } else {
    outcome.output = "Backup to file " + backup_file + " failed\r\n\r\n" + gbak.output +
                     ErrorLinesOf(backup_log);
  }

  std::optional<platform::FileDigest> copied;
  if (outcome.code == 0) {
    std::string destination = path;
    while (destination.size() > 1 && destination.ends_with('/')) destination.pop_back();
    std::error_code error;
    if (!std::filesystem::is_directory(destination, error) &&
        !ForceDirectories(destination, owner)) {
      CannotCreate(path);
    }
    FinalPath = IncludeTrailingSlash(path) + ExtractFileName(backup_file);
    const std::string archive = platform::ChangeFileExt(FinalPath, ".zip");
    // Files already there are not this run's: the copies refuse to replace them.
    const std::string log_copy = platform::ChangeFileExt(FinalPath, ".log");
    if (!std::filesystem::exists(FinalPath, error)) run.Own({FinalPath});
    if (!std::filesystem::exists(log_copy, error)) run.OwnUnlessArchived(log_copy, archive);
    const std::int64_t backup_size = platform::GetFileSize64(backup_file);
    progress.Report("copy", 0, backup_size);
    copied = platform::CopyFileNoReplace(backup_file, FinalPath);
    if (copied) progress.Report("copy", backup_size, backup_size);
    if (!copied) {
      outcome.code = 1;
      outcome.output += "\r\nCould not copy backup file to " + FinalPath;
    }
    if (copied) GiveTo(owner, FinalPath);
    if (outcome.code == 0 && !platform::CopyFileNoReplace(backup_log, log_copy)) {
      outcome.code = 1;
      outcome.output += "\r\nCould not copy backup log to " + FinalPath;
    } else if (outcome.code == 0) {
      GiveTo(owner, log_copy);
    }
  }

  outcome.output += "\n\rZipping Backup";
  if (!ZipBackup(outcome.output, FinalPath, copied, mode, progress)) {
    outcome.code = 1;
  } else {
    GiveTo(owner, platform::ChangeFileExt(FinalPath, ".zip"));
  }
  if (outcome.code != 0) return outcome;

  for (const std::string& file :
       {backup_file, backup_log, platform::ChangeFileExt(backup_file, "_temp.fdb"),
        platform::ChangeFileExt(backup_file, "_temp.log")}) {
    if (std::remove(file.c_str()) != 0) {
      outcome.code = 2;
      outcome.output += "\r\nCould not delete temporary backup file " + file;
    }
  }
  return outcome;
}

std::int32_t TFirebirdUtilities::VerifyBackup(std::string& output, const std::string& backup_file,
                                              std::int64_t database_size,
                                              platform::ProgressSink& progress) const {
  WriteEventLog(FEnv, kEventInformation, "Validating " + backup_file);
  const std::string restored = platform::ChangeFileExt(backup_file, "_temp.fdb");
  const std::string restore_log = platform::ChangeFileExt(restored, ".log");
  const FirebirdInstallation folder = FindFirebirdInstallation(FEnv);
  const std::vector<std::string> command =
      ToolCommand(folder, "gbak",
                  {"-r", "-user", "sysdba", "-v", "-y", restore_log, backup_file,
                   ServerPath(folder, platform::ComputerName(), restored)});
  ToolOutcome gbak;
  {
    const platform::GrowthWatch watch(progress, "verify", restored, database_size);
    gbak = RunCommandCollecting(command, ToolEnvironment(GetPassword(folder)),
                                GetToolTimeLimit(FEnv, ToolRun::kBackup));
  }
  if (gbak.code == 0) {
    output += "\r\nVerification of backup to file " + backup_file + " succeeded";
  } else {
    output += "\r\nVerification of backup to file " + backup_file + " failed\r\n\r\n" +
              gbak.output + ErrorLinesOf(restore_log);
  }
  return gbak.code;
}

}  // namespace rostermark
