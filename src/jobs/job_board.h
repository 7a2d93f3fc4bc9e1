// JobBoard: what the scheduled jobs did and will do, for the metrics: per job its last run,
// last result and next due time, and the counters of the jobs' retention deletions and
// free-space refusals. The scheduler and the job runner write it; /metrics reads snapshots.
// Safe on any thread (one lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_settings.h"

namespace rostermark::jobs {

struct JobState {
  std::string name;
  std::string database;
  JobAction action = JobAction::kBackup;
  std::optional<std::chrono::sys_seconds> last_run;  // when its latest run started
  std::optional<std::int32_t> last_result;           // that run's result code (0: success)
  std::optional<std::chrono::sys_seconds> next_run;  // nothing: it never occurs again
  int failures_in_a_row = 0;  // runs that failed since the last success (the journal's too)
};

class JobBoard {
 public:
  // Replaces the jobs shown (in settings order).
  void SetJobs(std::vector<JobState> jobs);
  std::vector<JobState> Jobs() const;

  void CountDeletion();
  void CountFreeSpaceRefusal();
  std::uint64_t Deletions() const;
  std::uint64_t FreeSpaceRefusals() const;

 private:
  mutable std::mutex mu_;
  std::vector<JobState> jobs_;             // GUARDED_BY(mu_)
  std::uint64_t deletions_ = 0;            // GUARDED_BY(mu_)
  std::uint64_t free_space_refusals_ = 0;  // GUARDED_BY(mu_)
};

}  // namespace rostermark::jobs
