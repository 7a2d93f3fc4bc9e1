// Scheduler: the thread that runs the scheduled jobs when they are due.
//
// It sleeps until the earliest due time of the jobs (CalendarEvent::Next from the Env's
// SystemNow), runs every job that is due, one after the other on its own thread (so two jobs
// never overlap, whatever their databases; a caller's call of the same database is kept apart
// by the database's lock, below the runner), and computes each one's next time from the end of
// its run: occurrences passed during a run are not run again. It wakes at least every
// `longest_sleep` to re-read the jobs (the settings file may have changed; a job whose section
// and When are unchanged keeps its due time) and to notice a clock that was set (set back, every
// due time is computed afresh; set forward, what fell due runs once).
//
// Start(catch_up): a job it has not planned before starts from its past runs (Hooks::last_runs:
// last run, last result and failures in a row carry over a restart). With catch_up (the
// service's start, not a continue after pause), a job with CatchUp=yes whose last run is older
// than its latest due time runs once at once; a job with no recorded run is new and waits for
// its next time. The settings' errors
// (sections that cannot be used; those jobs never run) are reported through Hooks::report when
// the scheduler starts and whenever they change. Stop waits for the job that is running to
// end. Start, Stop and the destructor belong to one thread (the service's); the board may be
// read from any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job_board.h"
#include "jobs/job_settings.h"
#include "platform/env.h"

namespace rostermark::jobs {

class Scheduler {
 public:
  struct Hooks {
    // The jobs as the settings stand now.
    std::function<JobSettings()> read_jobs;
    // What is known of a job's earlier runs, also from before the service started.
    struct PastRuns {
      std::chrono::sys_seconds last_run;  // the start of its latest run
      std::int32_t last_result = 0;       // that run's result code
      int failures_in_a_row = 0;          // its runs that failed since its last success
    };
    // Each job's past runs, by job name, as the journal knows them.
    std::function<std::map<std::string, PastRuns>()> last_runs;
    // Runs job and returns its result code (0: success). Must not throw.
    std::function<std::int32_t(const JobDefinition& job)> run;
    // One error for the event log.
    std::function<void(const std::string& error)> report;
  };

  Scheduler(const platform::Env& env, Hooks hooks, JobBoard& board,
            std::chrono::milliseconds longest_sleep = std::chrono::seconds(30));
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void Start(bool catch_up);
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // CPU time the scheduler's thread has used so far; zero when it is not running.
  std::chrono::nanoseconds ThreadCpu() const;

 private:
  struct Planned {
    JobDefinition job;
    std::optional<std::chrono::sys_seconds> next;
    std::optional<std::chrono::sys_seconds> last_run;
    std::optional<std::int32_t> last_result;
    int failures_in_a_row = 0;
  };

  void Loop(bool catch_up);
  // Re-reads the jobs; keeps the plan of those unchanged.
  void Reload(std::chrono::sys_seconds now, bool first, bool catch_up);
  void Publish();
  std::chrono::sys_seconds Now() const;

  const platform::Env& env_;
  const Hooks hooks_;
  JobBoard& board_;
  const std::chrono::milliseconds longest_sleep_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;  // GUARDED_BY(mu_)
  // The scheduler thread's own state.
  std::vector<Planned> plan_;
  std::vector<std::string> reported_errors_;
};

}  // namespace rostermark::jobs
