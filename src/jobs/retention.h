// Which of one database's backup archives in a destination folder a Backup job deletes.
//
// Only archives this service made count: a name that a backup of the database makes
// ("<database file name without extension><14 digits>.zip", as firebird/backup.cpp names its
// archive), and a journal record of the service naming it. Any other file is never chosen,
// whatever its name or age, and is not counted. Of those archives, ordered newest first by
// modification time (then by name):
//   KeepLast N > 0: the ones after the first N are deleted;
//   KeepDays D > 0: the ones modified more than D days before now are deleted;
// an archive is deleted when either limit says so (0 means that limit is off). The newest
// archive that verified is always kept, even when it is past both limits because the runs
// after it failed. Pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rostermark::jobs {

struct FoundArchive {
  std::string name;  // file name in the destination, without folder
  std::chrono::sys_seconds modified;
  std::int64_t size = 0;
  bool recorded = false;  // a journal record says this service made it
  bool verified = false;  // and that record says it verified
};

struct RetentionLimits {
  int keep_last = 0;  // 0: no limit
  int keep_days = 0;  // 0: no limit
};

// True iff name is what a backup of database (an alias's path or a path) names its archive.
bool IsArchiveName(std::string_view database, std::string_view name);

// The archives to delete, oldest first. database is the database's path (its file name decides
// which names are its archives).
std::vector<FoundArchive> ArchivesToDelete(std::string_view database,
                                           std::vector<FoundArchive> found, RetentionLimits limits,
                                           std::chrono::sys_seconds now);

}  // namespace rostermark::jobs
