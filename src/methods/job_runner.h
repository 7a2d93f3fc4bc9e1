// JobRunner: one run of a scheduled job, as the scheduler asks for it.
//
// Validate and Sweep run TServerMonitor::RunJob. A Backup first checks the free space: the
// archive is estimated by ArchiveBytesNeeded from the database's size and its latest successful
// backup in the journal, against Env::FreeBytes of the destination (or of its nearest existing
// parent); the temporary copy needs twice the database's size in its folder, as the backup itself
// checks. When either cannot fit, the backup does not start: "Not enough free space in <folder> for
// a backup of <database>: need about N MB, M MB free" is its journal record (result 1, the job's
// name), an error entry, and a free-space refusal on the board. After a successful backup, and
// after a refusal (old archives may be what fills the disk), retention runs: the destination's
// files are matched against the journal's recorded archives, ArchivesToDelete (jobs/retention.h)
// chooses, and each deletion, oldest first, is an information entry, a journal record of its
// own (kDeleteArchiveMethod, the archive's path, the job's name) and a deletion on the board;
// the backup's log beside the archive (same name, ".log") goes with it.
// Never throws. Runs on the scheduler's thread; the objects given outlive it.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/job_board.h"
#include "jobs/job_settings.h"
#include "platform/env.h"

namespace rostermark {

class OperationLog;
class TServerMonitor;

// The free space a backup's archive needs in its destination: the database's size scaled by
// the ratio archive/database of its last successful backup (both sizes as that backup began and
// ended), plus kMarginPercent and kMarginBytes. Without the last database size (a record from
// before it was kept) the last archive's size stands for the estimate; without a last archive,
// the database's size (zipped backups are rarely larger). Sizes below 1 count as unknown.
std::int64_t ArchiveBytesNeeded(std::int64_t database_size, std::int64_t last_archive_size,
                                std::int64_t last_database_size);

class JobRunner {
 public:
  static constexpr int kMarginPercent = 10;
  static constexpr std::int64_t kMarginBytes = 16 << 20;

  JobRunner(const platform::Env& env, TServerMonitor& monitor, OperationLog& operations,
            jobs::JobBoard& board);

  // The run's result code (0: success).
  std::int32_t Run(const jobs::JobDefinition& job);

 private:
  // The refusal's message when the backup cannot fit; empty when it can (or when the database
  // cannot be found: the backup then fails with its own message).
  std::string FreeSpaceProblem(const jobs::JobDefinition& job, const std::string& path) const;
  void ApplyRetention(const jobs::JobDefinition& job, const std::string& path);

  const platform::Env& env_;
  TServerMonitor& monitor_;
  OperationLog& operations_;
  jobs::JobBoard& board_;
};

}  // namespace rostermark
