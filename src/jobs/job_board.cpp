/*
 * Each method holds the one mutex for its whole body. Jobs returns a copy, usable after the lock
 * is released, and SetJobs leaves both counters alone. Separate getter calls may see different
 * moments.
 */
#include "jobs/job_board.h"

#include <utility>

namespace rostermark::jobs {

void JobBoard::SetJobs(std::vector<JobState> jobs) {
  std::lock_guard lock(mu_);
  jobs_ = std::move(jobs);
}

std::vector<JobState> JobBoard::Jobs() const {
  std::lock_guard lock(mu_);
  return jobs_;
}

void JobBoard::CountDeletion() {
  std::lock_guard lock(mu_);
  ++deletions_;
}

void JobBoard::CountFreeSpaceRefusal() {
  std::lock_guard lock(mu_);
  ++free_space_refusals_;
}

std::uint64_t JobBoard::Deletions() const {
  std::lock_guard lock(mu_);
  return deletions_;
}

std::uint64_t JobBoard::FreeSpaceRefusals() const {
  std::lock_guard lock(mu_);
  return free_space_refusals_;
}

}  // namespace rostermark::jobs
