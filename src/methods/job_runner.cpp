/*
 * Runs one scheduled job through the monitor and returns its result code. Validation and sweep go
 * straight to the monitor, while a backup first has its database file located and the free space
 * checked against an estimate drawn from the journal. A shortage is logged, journaled and counted,
 * and takes the place of the backup. Retention follows a successful or refused backup, provided
 * the database file was found. Exceptions derived from std::exception end in Run as an event-log
 * entry and result 1.
 */
#include "methods/job_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "config/event_log.h"
#include "jobs/retention.h"
#include "journal/operation_log.h"
#include "methods/create_engine.h"
#include "methods/server_monitor.h"
#include "platform/error.h"
#include "platform/file_size.h"
#include "platform/program_path.h"

namespace rostermark {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMegabyte = 1 << 20;

// folder, or its nearest existing parent: where a folder that a backup will create lies.
std::string ExistingFolder(const std::string& folder) {
  fs::path path = fs::path(folder).lexically_normal();
  std::error_code error;
  // Climbs until a folder exists or only the root is left: with just "/backups" present,
  // "/backups/new/daily" ends at "/backups". The has_relative_path test stops the loop at "/",
  // whose parent is itself.
  while (!path.empty() && !fs::is_directory(path, error) && path.has_relative_path()) {
    path = path.parent_path();
  }
  // A relative path with no existing part climbs to an empty path, which stands for the current
  // folder.
  return path.empty() ? std::string(".") : path.string();
}

// Drops trailing slashes but leaves a lone "/", so the root folder does not turn into an empty
// path.
std::string Folder(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// Rounds down: 1,572,864 bytes reads "1".
std::string Megabytes(std::int64_t bytes) { return std::to_string(bytes / kMegabyte); }

// A record of its own for something the job did without running a method.
void Journal(OperationLog& operations, const char* method, const jobs::JobDefinition& job,
             std::int32_t result, const std::string& message, std::string archive = {}) {
  OperationScope scope(&operations, method, job.database, Kept::kJournaled, job.name);
  scope.Finish(result, message, std::move(archive));
}

}  // namespace

JobRunner::JobRunner(const platform::Env& env, TServerMonitor& monitor, OperationLog& operations,
                     jobs::JobBoard& board)
    : env_(env), monitor_(monitor), operations_(operations), board_(board) {}

// Returns 0 on success; a refused backup and a caught exception both return 1.
std::int32_t JobRunner::Run(const jobs::JobDefinition& job) {
  try {
    if (job.action != jobs::JobAction::kBackup) return monitor_.RunJob(job)->FResultCode;
    std::string path;  // the database's file; empty when it cannot be found
    try {
      path = CreateEngine(env_, job.database).DatabaseName();
    } catch (const Exception&) {
      // The backup reports it, in its own words.
    }
    // Stays 1 when the backup is refused for lack of space, because only the other branch assigns
    // it.
    std::int32_t result = 1;
    // Without a path there is nothing to measure, so the check is skipped and the backup runs and
    // reports the cause itself.
    if (const std::string problem = path.empty() ? "" : FreeSpaceProblem(job, path);
        !problem.empty()) {
      WriteEventLog(env_, kEventError, problem);
      Journal(operations_, kBackupMethod, job, 1, problem);
      board_.CountFreeSpaceRefusal();
    } else {
      result = monitor_.RunJob(job)->FResultCode;
      // A failed backup returns before retention, so it never costs an older archive.
      if (result != 0) return result;
    }
    // Also reached after a refusal for lack of space, where deleting expired archives may make
    // room for the next run.
    if (!path.empty()) ApplyRetention(job, path);
    return result;
  } catch (const std::exception& e) {
    std::string message = "Scheduled job ";
    message.append(job.name).append(" failed: ").append(e.what());
    WriteEventLog(env_, kEventError, message);
    return 1;
  }
}

// Scales the last archive by the database's growth: if 800 MB gave a 200 MB archive, 1000 MB gives
// an estimate of 250 MB. Without the earlier database size the last archive's size is used as it
// is, and without an earlier archive the full database size. The margins are added to whichever
// was chosen.
std::int64_t ArchiveBytesNeeded(std::int64_t database_size, std::int64_t last_archive_size,
                                std::int64_t last_database_size) {
  std::int64_t estimate = database_size;
  if (last_archive_size > 0 && last_database_size > 0) {
    // Computed in double because the product of two byte counts can exceed 64 bits: 10 GB times 1
    // GB is already about 10^19.
    estimate = static_cast<std::int64_t>(static_cast<double>(database_size) *
                                         static_cast<double>(last_archive_size) /
                                         static_cast<double>(last_database_size));
  } else if (last_archive_size > 0) {
    estimate = last_archive_size;
  }
  return estimate + estimate * JobRunner::kMarginPercent / 100 + JobRunner::kMarginBytes;
}

// Returns the message for the first folder that is short of space, or an empty string when the
// backup may go ahead.
std::string JobRunner::FreeSpaceProblem(const jobs::JobDefinition& job,
                                        const std::string& path) const {
  const std::int64_t database_size = platform::GetFileSize64(path);
  // A file whose size cannot be read gives no basis for an estimate, so the backup is not held
  // back.
  if (database_size < 0) return {};
  const auto backups = operations_.Journal().Backups();
  const auto it = backups.find(job.database);
  // Points into the local backups object, which must outlive every use of last.
  const JournalRecord* last =
      it != backups.end() && it->second.last_success ? &*it->second.last_success : nullptr;
  const std::int64_t archive_need =
      ArchiveBytesNeeded(database_size, last != nullptr ? last->archive_size : -1,
                         last != nullptr ? last->database_size : -1);
  const std::string database_folder = fs::path(path).parent_path().string();
  struct Need {
    std::string folder;
    std::int64_t bytes;
  };
  // Two places need room: the destination for the archive, and the database's own folder for twice
  // the database size, so a 3 GB database needs 6 GB there.
  const Need needs[] = {{Folder(job.destination), archive_need},
                        {database_folder, 2 * database_size}};
  for (const Need& need : needs) {
    const auto free = env_.FreeBytes(ExistingFolder(need.folder));
    // Unknown free space does not block the backup; exactly the needed amount is enough.
    if (!free || *free >= need.bytes) continue;
    std::string message = "Not enough free space in ";
    message.append(need.folder)
        .append(" for a backup of ")
        .append(job.database)
        .append(": need about ")
        .append(Megabytes(need.bytes))
        .append(" MB, ")
        .append(Megabytes(*free))
        .append(" MB free");
    return message;
  }
  return {};
}

void JobRunner::ApplyRetention(const jobs::JobDefinition& job, const std::string& path) {
  // A limit of zero or less is off; with both off nothing is ever deleted.
  if (job.keep_last <= 0 && job.keep_days <= 0) return;
  const std::string folder = Folder(job.destination);
  std::map<std::string, bool> recorded;
  for (const auto& [archive, verified] : operations_.Journal().RecordedArchives()) {
    // Paths are normalized here and in the lookup below, so "/b//x.zip" in the journal matches
    // "/b/x.zip" on disk.
    recorded[fs::path(archive).lexically_normal().string()] = verified;
  }
  std::vector<jobs::FoundArchive> found;
  std::error_code error;
  // With the error code, a folder that cannot be opened yields an empty listing instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    struct stat info {};
    const std::string file = entry.path().string();
    // lstat does not follow links, so symbolic links and subfolders never become candidates for
    // deletion.
    if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    jobs::FoundArchive archive;
    archive.name = entry.path().filename().string();
    archive.modified = std::chrono::sys_seconds(std::chrono::seconds(info.st_mtim.tv_sec));
    archive.size = info.st_size;
    if (const auto it = recorded.find(entry.path().lexically_normal().string());
        it != recorded.end()) {
      archive.recorded = true;
      archive.verified = it->second;
    }
    found.push_back(std::move(archive));
  }
  // Cut to whole seconds, the same resolution as the modification times it is compared with.
  const auto now = std::chrono::floor<std::chrono::seconds>(env_.SystemNow());
  // ArchivesToDelete makes the choice from the names, times and journal marks gathered above; this
  // loop only carries it out.
  for (const jobs::FoundArchive& archive :
       jobs::ArchivesToDelete(path, std::move(found), {job.keep_last, job.keep_days}, now)) {
    const std::string file = (fs::path(folder) / archive.name).string();
    if (unlink(file.c_str()) == 0) {
      // The backup's log copy beside it goes with it.
      const std::string log = platform::ChangeFileExt(file, ".log");
      struct stat info {};
      // Only a regular file is removed, and a failure here is ignored: the archive is already gone
      // and is still recorded as deleted.
      if (lstat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(log.c_str());
      std::string message = "Deleted ";
      message.append(file).append(", past the retention of job ").append(job.name);
      WriteEventLog(env_, kEventInformation, message);
      // Passing the file as the archive ties this record to the one that was deleted.
      Journal(operations_, kDeleteArchiveMethod, job, 0, message, file);
      board_.CountDeletion();
    } else {
      std::string message = "Could not delete ";
      message.append(file).append(" for the retention of job ").append(job.name).append(": ");
      message.append(std::strerror(errno));
      WriteEventLog(env_, kEventError, message);
      // Recorded with result 1 and not counted as a deletion; the loop goes on to the next
      // archive, and the job's own result does not change.
      Journal(operations_, kDeleteArchiveMethod, job, 1, message, file);
    }
  }
}

}  // namespace rostermark
