// The operation journal: one record per finished maintenance call, kept in a file beside the
// program so that what the service did (and when the last good backup of a database was made)
// survives a restart.
//
// File format: JSON lines, one flat object per record (EncodeJournalLine). Each record is
// appended with O_APPEND and made durable with fsync before Append returns. When a record would
// take the file past rotate_bytes, the file is renamed to "<path>.1" (replacing the older one)
// and a new file begins with a copy of the latest backup records of each database (marked
// "carried"), so the backup history outlives any number of rotations. At construction
// "<path>.1" and then "<path>" are read back; a line that does not decode (a record torn by a
// crash, a stray edit) is skipped with one error entry in the event log, and a last line without
// its line feed gets one, so that the next record starts on a line of its own. A write that fails
// halfway (a full disk) is cut off again, so that the next record does not join it. Nothing else
// is lost. A journal file that cannot be opened or written costs the persistence, never the
// operation: the record is still kept in memory and the failure goes to the event log.
//
// Several processes may hold the same journal (the service and the administrator's command
// line): reading it in, appending and rotating are done under an exclusive lock of the file
// "<path>.lock", and each append first reads the records other processes appended since (or
// the new file, when another process rotated it), so that every process's records land in the
// current file, whole, and its rotations carry the backups the others made.
//
// The carried history is bounded: it holds the databases that are there at the rotation (as
// ExistingDatabases tells; every one when none is given), at most kMaxDatabases of them (those
// backed up last), and the rotation size counts the records written after the carried ones
// only, so that each file holds that much of new calls whatever the history weighs.
// Safe on any thread (one lock).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/unique_fd.h"

namespace rostermark {

struct JournalRecord {
  std::string method;         // the published method's name: "BackupDatabase", "Sweep", ...
  std::string database;       // the database argument as given (alias or path); may be empty
  std::int64_t start_ms = 0;  // milliseconds since 1970-01-01 UTC
  std::int64_t end_ms = 0;
  std::int32_t result = 0;         // the call's FResultCode
  std::string message;             // its message: a success's first line, a failure's lines
  std::string archive;             // backups: the archive's path; empty otherwise
  std::int64_t archive_size = -1;  // backups: the archive's size in bytes; -1 otherwise
  // Successful backups: the database file's size in bytes when the backup began; -1 otherwise
  // (and in records written before it was kept).
  std::int64_t database_size = -1;
  bool carried = false;  // a copy carried over a rotation, not a new call
  std::string job;       // the scheduled job that made the call; empty for a caller's call

  friend bool operator==(const JournalRecord&, const JournalRecord&) = default;
};

// Of the given database arguments (aliases or paths), those that name a database that is there
// now. Asked once per rotation, with the journal's lock held.
using ExistingDatabases =
    std::function<std::set<std::string>(const std::vector<std::string>& databases)>;

// The method name of backup records.
inline constexpr char kBackupMethod[] = "BackupDatabase";
// The method name of the records of archives that a job's retention deleted (archive: the path).
inline constexpr char kDeleteArchiveMethod[] = "DeleteArchive";

// One JSON object without a line feed; texts are escaped so that the line holds no control
// character, whatever the message held.
std::string EncodeJournalLine(const JournalRecord& record);
// The record of a line; nullopt when the line is not one whole object of the journal's fields
// with the right kinds (missing method or times, wrong kinds, trailing bytes).
std::optional<JournalRecord> DecodeJournalLine(std::string_view line);

class OperationJournal {
 public:
  // What the journal knows of one database's backups.
  // One backup as the history keeps it.
  struct BackupPoint {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::int32_t result = 0;
    std::int64_t archive_size = -1;
  };
  struct BackupState {
    std::optional<JournalRecord> last;          // the latest backup, whatever its result
    std::optional<JournalRecord> last_success;  // the latest with result 0
    // The latest backups in the order they were journaled, at most kHistoryKept (carried
    // copies are not history: the history starts with what the two files hold).
    std::deque<BackupPoint> history;
  };

  // Opens (creating) the journal file at path and reads it back with "<path>.1".
  // rotate_bytes below 4096 counts as 4096. existing: which databases a rotation carries over
  // (empty: all). env: the event log; it must outlive the object.
  OperationJournal(const platform::Env& env, std::string path, std::int64_t rotate_bytes,
                   ExistingDatabases existing = {});

  void Append(JournalRecord record);

  // The readers below first catch up with the records other processes appended.
  // The newest records first, at most n (carried copies excluded); at most kRecentKept exist.
  std::vector<JournalRecord> Recent(std::size_t n) const;
  // Per database argument, its backups.
  std::map<std::string, BackupState> Backups() const;
  // What the journal knows of a scheduled job's runs (records carrying its name, deletions
  // excluded): its latest run, and how many of its runs failed since its last success.
  struct JobRuns {
    JournalRecord last;
    int failures_in_a_row = 0;
  };
  // Per job name, its runs.
  std::map<std::string, JobRuns> LastJobRuns() const;
  // The archives the journal's files name, by path: true when the backup that made it
  // succeeded (and so verified). An archive whose deletion was recorded since (result 0) is left
  // out; so is
  // one whose record was rotated away (only the latest backup of each database is carried).
  std::map<std::string, bool> RecordedArchives() const;
  // Lines skipped as unreadable when the journal was read back.
  std::size_t SkippedLines() const;
  const std::string& Path() const { return path_; }

  static constexpr std::size_t kRecentKept = 50;
  // The most backups of one database in its history.
  static constexpr std::size_t kHistoryKept = 30;
  // The most databases whose backups are known at once (in memory and carried).
  static constexpr std::size_t kMaxDatabases = 1000;

 private:
  // Reads the records of file; returns the size of the carried records that head it.
  std::int64_t Load(const std::string& file);  // REQUIRES: mu_ held or constructor
  // Remembers the records of bytes, lines of file; heading: bytes start where the carried
  // records of the file may still go on. Returns the size of the carried records that head it.
  std::int64_t Read(std::string_view bytes, const std::string& file, bool heading) const;
  // Catches up with what other processes wrote to the file since this one last did, and with
  // their rotation of it. REQUIRES: mu_ and the files' lock held.
  void Follow() const;
  // Follow, under the files' lock, unless the file is unchanged since. REQUIRES: mu_ held.
  void CatchUp() const;
  void Remember(const JournalRecord& record) const;  // REQUIRES: mu_ held or constructor
  void Open();                                       // REQUIRES: mu_ held or constructor
  void Rotate();                                     // REQUIRES: mu_ held
  bool Write(const std::string& bytes);              // REQUIRES: mu_ held
  // After a failed write: truncates the file to size, the end of its last whole record, and
  // takes the size from the file itself.
  void CutBackTo(std::int64_t size);  // REQUIRES: mu_ held

  // Forgets the databases whose latest backup is the oldest until at most kMaxDatabases remain.
  void BoundBackups() const;  // REQUIRES: mu_ held or constructor

  const platform::Env& env_;
  const std::string path_;
  const std::int64_t rotate_bytes_;
  const ExistingDatabases existing_;
  mutable std::mutex mu_;
  // Mutable: the readers catch up with other processes' records (Follow) before they answer;
  // what the journal holds does not change by that, only what this object has read of it.
  mutable platform::UniqueFd fd_;  // GUARDED_BY(mu_)
  mutable std::int64_t size_ = 0;  // GUARDED_BY(mu_)
  // The file ends in a torn record that could not be cut off; GUARDED_BY(mu_)
  mutable bool torn_ = false;
  // Size of the carried records heading the file; GUARDED_BY(mu_)
  mutable std::int64_t carried_bytes_ = 0;
  mutable std::deque<JournalRecord> recent_;            // newest last; GUARDED_BY(mu_)
  mutable std::map<std::string, BackupState> backups_;  // GUARDED_BY(mu_)
  mutable std::map<std::string, JobRuns> job_runs_;     // GUARDED_BY(mu_)
  mutable std::map<std::string, bool> archives_;        // GUARDED_BY(mu_)
  mutable std::size_t skipped_ = 0;                     // GUARDED_BY(mu_)
};

}  // namespace rostermark
