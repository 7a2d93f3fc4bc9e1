#include "jobs/scheduler.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <utility>

namespace rostermark::jobs {

namespace {

using std::chrono::sys_seconds;

bool SameJob(const JobDefinition& a, const JobDefinition& b) {
  return a.name == b.name && a.database == b.database && a.action == b.action &&
         a.when.Text() == b.when.Text() && a.destination == b.destination &&
         a.keep_last == b.keep_last && a.keep_days == b.keep_days && a.catch_up == b.catch_up;
}

}  // namespace

Scheduler::Scheduler(const platform::Env& env, Hooks hooks, JobBoard& board,
                     std::chrono::milliseconds longest_sleep)
    : env_(env), hooks_(std::move(hooks)), board_(board), longest_sleep_(longest_sleep) {}

Scheduler::~Scheduler() { Stop(); }

void Scheduler::Start(bool catch_up) {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  thread_ = std::thread([this, catch_up] { Loop(catch_up); });
}

void Scheduler::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::chrono::nanoseconds Scheduler::ThreadCpu() const {
  if (!thread_.joinable()) return std::chrono::nanoseconds(0);
  clockid_t clock{};
  // The handle stays valid until the thread is joined, which only Stop does, on this thread.
  if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0) {
    return std::chrono::nanoseconds(0);
  }
  timespec used{};
  if (clock_gettime(clock, &used) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

sys_seconds Scheduler::Now() const {
  return std::chrono::floor<std::chrono::seconds>(env_.SystemNow());
}

void Scheduler::Reload(sys_seconds now, bool first, bool catch_up) {
  JobSettings settings = hooks_.read_jobs();
  if (first || settings.errors != reported_errors_) {
    for (const std::string& error : settings.errors) {
      std::string message = "Scheduled job not run: ";
      message.append(error);
      hooks_.report(message);
    }
    reported_errors_ = settings.errors;
  }
  std::map<std::string, Hooks::PastRuns> past;
  if (first) past = hooks_.last_runs();
  std::vector<Planned> plan;
  plan.reserve(settings.jobs.size());
  for (JobDefinition& job : settings.jobs) {
    // Mostly the file is unchanged: the job at the same place is the one to look at first.
    const std::size_t at = plan.size();
    auto kept = at < plan_.size() && SameJob(plan_[at].job, job) ? plan_.begin() + at : plan_.end();
    if (kept == plan_.end()) {
      kept = std::find_if(plan_.begin(), plan_.end(),
                          [&](const Planned& p) { return SameJob(p.job, job); });
    }
    if (kept != plan_.end()) {
      plan.push_back(*kept);
      continue;
    }
    Planned planned{std::move(job), std::nullopt, std::nullopt, std::nullopt, 0};
    planned.next = planned.job.when.Next(now);
    if (const auto known = past.find(planned.job.name); known != past.end()) {
      planned.last_run = known->second.last_run;
      planned.last_result = known->second.last_result;
      planned.failures_in_a_row = known->second.failures_in_a_row;
      if (catch_up && planned.job.catch_up) {
        const auto missed = planned.job.when.Next(known->second.last_run);
        if (missed && *missed <= now) planned.next = now;
      }
    }
    plan.push_back(std::move(planned));
  }
  plan_ = std::move(plan);
  Publish();
}

void Scheduler::Publish() {
  std::vector<JobState> states;
  states.reserve(plan_.size());
  for (const Planned& p : plan_) {
    states.push_back(JobState{p.job.name, p.job.database, p.job.action, p.last_run, p.last_result,
                              p.next, p.failures_in_a_row});
  }
  board_.SetJobs(std::move(states));
}

void Scheduler::Loop(bool catch_up) {
  Reload(Now(), true, catch_up);
  sys_seconds seen = Now();
  std::unique_lock lock(mu_);
  while (!stopping_) {
    lock.unlock();
    const sys_seconds now = Now();
    if (now < seen) {
      // The clock was set back: the due times would lie far ahead; plan every job afresh.
      for (Planned& p : plan_) p.next = p.job.when.Next(now);
      Publish();
    }
    seen = now;
    bool ran = false;
    for (Planned& p : plan_) {
      if (!p.next || *p.next > now) continue;
      {
        std::lock_guard check(mu_);
        if (stopping_) break;
      }
      // While it runs, the board shows its start and the time after this one: a job that runs
      // is no job that did not run when due.
      p.last_run = Now();
      p.next = p.job.when.Next(*p.last_run);
      Publish();
      p.last_result = hooks_.run(p.job);
      p.failures_in_a_row = *p.last_result == 0 ? 0 : p.failures_in_a_row + 1;
      p.next = p.job.when.Next(std::max(Now(), *p.last_run));
      Publish();
      ran = true;
    }
    if (!ran) Reload(Now(), false, false);
    // The earliest due time, as a wait on the monotonic clock.
    std::chrono::milliseconds sleep = longest_sleep_;
    const sys_seconds after = Now();
    for (const Planned& p : plan_) {
      if (!p.next) continue;
      const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(*p.next - after);
      sleep = std::max(std::chrono::milliseconds(0), std::min(sleep, until));
    }
    lock.lock();
    if (ran) continue;  // due times were computed after the runs; look again at once
    wake_.wait_for(lock, sleep, [this] { return stopping_; });
  }
}

}  // namespace rostermark::jobs
