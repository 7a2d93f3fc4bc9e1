// DatabaseLock: a scheduled job's run of a database never overlaps another maintenance call of
// it, across processes.
//
// Every journaled maintenance call (a REST caller's, a scheduled job's, the command line's in a
// process of its own) holds the lock of its database while it runs: a job holds it exclusively,
// any other call shared, so that callers' calls may overlap one another as they always could
// (two backups of one database are kept apart by their own lock, BackupRun), but never a job's
// run. It is a platform::FileLock of a file in the
// given folder (the backup-runs folder), named by a hash of the database's resolved path, so
// that every name of one file takes one lock. The lock is not re-entrant: a second lock of the
// same database in the same process is refused like any other. One object belongs to one thread.
#pragma once

#include <string>

#include "platform/file_lock.h"

namespace rostermark {

class DatabaseLock {
 public:
  enum class Mode { kShared, kExclusive };

  // Takes the lock of database (its path) in folder, creating the folder when needed. Throws
  // Exception "Another maintenance call of <shown> is running" when it is held in a way that
  // excludes mode, or naming the lock file when that cannot be made.
  DatabaseLock(const std::string& folder, const std::string& database, const std::string& shown,
               Mode mode = Mode::kExclusive);
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  // The lock file of database in folder.
  static std::string FileName(const std::string& folder, const std::string& database);

 private:
  platform::FileLock lock_;
};

}  // namespace rostermark
