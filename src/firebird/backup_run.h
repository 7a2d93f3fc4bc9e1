// BackupRun: one backup in progress, known to the next start of the service, and the removal of
// what runs that died halfway left behind.
//
// A run holds the lock of its database's backups (a lock file in the Env's folder backup_runs,
// "backup-runs" beside the program or in the package's state folder): a second backup of the same
// database fails at once instead of sharing the first one's temporary files. While it runs, a
// record in that folder names every file the run makes and is about to make, written through to
// disk before the file is made. A run that returns, whatever its result, removes its record and
// leaves its files as the pipeline left them. A record whose process is gone (the service was
// killed, the machine lost power) is a run that died: RemoveBackupLeftovers removes the files it
// names, and nothing else. Files are named by full path; temporary copies by their final name plus
// "." and six characters (the form that copies and archives are written under). Names are escaped
// in the record, so that no name can forge an entry, and the clean-up removes only regular files
// whose names a run of that database makes
// ("<database name without extension><14 digits>" and ".fbk", ".log", "_temp.fdb", "_temp.log"
// or ".zip"), whatever a record says; records of earlier versions (names unescaped, one a line)
// are read with that check alone.
//
// One object belongs to one thread; RemoveBackupLeftovers is safe on any thread. Nothing here
// throws but the lock's refusal.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file_lock.h"

namespace rostermark {

class BackupRun {
 public:
  // Takes the lock of database's backups, in the backup-runs folder of env (none when that is
  // empty, as for a program other than the service using the engine: then there are neither
  // records nor locks). Throws Exception "Another backup of <database> is running" when another
  // run holds it.
  BackupRun(const platform::Env& env, const std::string& database);
  ~BackupRun();
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;

  // Files that are the run's own: removed should the run die.
  void Own(const std::vector<std::string>& files);
  // A file that is kept once the archive exists (the log copy beside a finished archive), and
  // removed with the rest otherwise.
  void OwnUnlessArchived(const std::string& file, const std::string& archive);

 private:
  void Write();

  std::string folder_;  // the backup-runs folder; empty: no records, no lock
  platform::FileLock lock_;  // not held without the folder
  std::string record_;              // path of the record; empty when none could be made
  std::vector<std::string> lines_;  // the record's content, one entry a line
};

// Removes the files of every run that died, and their records; writes one information entry
// per file removed to env's event log, in env's backup-runs folder. Called at start-up and
// before each backup.
void RemoveBackupLeftovers(const platform::Env& env);

}  // namespace rostermark
