#include "jobs/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job_settings_file.h"
#include "platform/ini_file.h"
#include "support/program_folder.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace rostermark::jobs {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_seconds;

// 2026-03-02 00:00:00 UTC, a Monday.
const sys_seconds kMidnight{std::chrono::sys_days{std::chrono::year{2026} / 3 / 2}};

struct JobRun {
  std::string job;
  sys_seconds at;
};

// A scheduler on a clock the test sets: fixed, or running `speed` times faster than the real one
// from kMidnight. The jobs run through a runner that records them and takes a little real time,
// as a real run would.
class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() { tzset(); }
  ~SchedulerTest() override {
    scheduler_.reset();
    tzset();
  }

  void SetSettings(const std::string& text) {
    std::lock_guard lock(mu_);
    settings_ = text;
  }
  void FixClock(sys_seconds at) {
    env_.system_now = [at] { return std::chrono::system_clock::time_point(at); };
  }
  void RunClockFast(int speed) {
    const auto start = std::chrono::steady_clock::now();
    env_.system_now = [start, speed] {
      const auto real = std::chrono::steady_clock::now() - start;
      return std::chrono::system_clock::time_point(kMidnight) +
             std::chrono::duration_cast<std::chrono::system_clock::duration>(real * speed);
    };
  }
  // settings_file: the jobs come from that file (as the service reads it) instead of the text
  // SetSettings gives.
  void StartScheduler(bool catch_up, std::chrono::milliseconds longest_sleep = 5ms,
                      const std::string& settings_file = {}) {
    Scheduler::Hooks hooks;
    hooks.read_jobs = [this] {
      std::lock_guard lock(mu_);
      return ReadJobSettings(platform::IniFile::FromBytes(settings_));
    };
    if (!settings_file.empty()) {
      hooks.read_jobs = [file = std::make_shared<JobSettingsFile>(settings_file)] {
        return file->Read();
      };
    }
    hooks.last_runs = [this] { return last_runs_; };
    hooks.run = [this](const JobDefinition& job) {
      const sys_seconds at = std::chrono::floor<std::chrono::seconds>(env_.SystemNow());
      {
        std::lock_guard lock(mu_);
        runs_.push_back({job.name, at});
      }
      std::this_thread::sleep_for(1ms);
      return job.name == "failing" ? 1 : 0;
    };
    hooks.report = [this](const std::string& error) {
      std::lock_guard lock(mu_);
      reports_.push_back(error);
    };
    scheduler_ = std::make_unique<Scheduler>(env_, hooks, board_, longest_sleep);
    scheduler_->Start(catch_up);
  }
  std::vector<JobRun> Runs() {
    std::lock_guard lock(mu_);
    return runs_;
  }
  std::vector<sys_seconds> RunsOf(const std::string& job) {
    std::vector<sys_seconds> at;
    for (const JobRun& run : Runs()) {
      if (run.job == job) at.push_back(run.at);
    }
    return at;
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(mu_);
    return reports_;
  }
  // Waits (real time) until the clock reads at least `at`.
  void WaitForClock(sys_seconds at) {
    while (env_.SystemNow() < at) std::this_thread::sleep_for(10ms);
  }

  testing::ScopedEnv tz_{"TZ", "UTC"};
  testing::TestEnv env_;
  JobBoard board_;
  std::map<std::string, Scheduler::Hooks::PastRuns> last_runs_;
  std::unique_ptr<Scheduler> scheduler_;
  std::mutex mu_;
  std::string settings_;              // GUARDED_BY(mu_)
  std::vector<JobRun> runs_;          // GUARDED_BY(mu_)
  std::vector<std::string> reports_;  // GUARDED_BY(mu_)
};

// Each run of job starts at its due time, or a little after (the clock runs fast and the
// machine may be busy): within `late`.
void ExpectRunsAt(const std::vector<sys_seconds>& runs, const std::vector<sys_seconds>& due,
                  const std::string& job, std::chrono::seconds late = 30min) {
  ASSERT_EQ(runs.size(), due.size()) << job;
  for (std::size_t i = 0; i < due.size(); ++i) {
    EXPECT_GE(runs[i], due[i]) << job << " run " << i;
    EXPECT_LE(runs[i], due[i] + late) << job << " run " << i;
  }
}

TEST_F(SchedulerTest, ADayOfJobsRunsEachAtItsTimesAndTheBrokenOneNever) {
  SetSettings(
      "[Job:hourly]\nDatabase=a\nAction=Sweep\nWhen=hourly\n"
      "[Job:twice]\nDatabase=a\nAction=Validate\nWhen=*-*-* 06,18:30\n"
      "[Job:nightly]\nDatabase=b\nAction=Backup\nWhen=02:00\nDestination=/srv/backups\n"
      "[Job:daily]\nDatabase=a\nAction=Validate\nWhen=daily\n"
      "[Job:broken]\nDatabase=a\nAction=Sweep\nWhen=25:00\n");
  RunClockFast(7200);  // a day in 12 seconds
  StartScheduler(false);
  WaitForClock(kMidnight + 24h + 40min);
  scheduler_->Stop();

  std::vector<sys_seconds> hours;
  for (int h = 1; h <= 24; ++h) hours.push_back(kMidnight + std::chrono::hours(h));
  ExpectRunsAt(RunsOf("hourly"), hours, "hourly");
  ExpectRunsAt(RunsOf("twice"), {kMidnight + 6h + 30min, kMidnight + 18h + 30min}, "twice");
  ExpectRunsAt(RunsOf("nightly"), {kMidnight + 2h}, "nightly");
  // Due with "hourly" at the next midnight: both run, one after the other.
  ExpectRunsAt(RunsOf("daily"), {kMidnight + 24h}, "daily");
  EXPECT_TRUE(RunsOf("broken").empty());
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("[Job:broken] When: hour 25"), std::string::npos) << reports[0];
}

TEST_F(SchedulerTest, ChangedSettingsArePickedUpWhileRunning) {
  SetSettings("[Job:nightly]\nDatabase=b\nAction=Sweep\nWhen=02:00\n");
  RunClockFast(7200);
  StartScheduler(false);
  WaitForClock(kMidnight + 1h);
  SetSettings(
      "[Job:nightly]\nDatabase=b\nAction=Sweep\nWhen=03:00\n"
      "[Job:added]\nDatabase=c\nAction=Sweep\nWhen=04:00\n"
      "[Job:bad]\nDatabase=c\nAction=Repair\nWhen=04:00\n");
  WaitForClock(kMidnight + 5h);
  scheduler_->Stop();
  ExpectRunsAt(RunsOf("nightly"), {kMidnight + 3h}, "nightly");
  ExpectRunsAt(RunsOf("added"), {kMidnight + 4h}, "added");
  EXPECT_TRUE(RunsOf("bad").empty());
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);  // once, when it appeared; not at every re-read
  EXPECT_NE(reports[0].find("[Job:bad]"), std::string::npos) << reports[0];
}

// The service was down at 02:00 today; it starts at 10:00.
TEST_F(SchedulerTest, AMissedRunIsCaughtUpOnceAtStartOnlyWhereAsked) {
  const sys_seconds ten = kMidnight + 10h;
  FixClock(ten);
  SetSettings(
      "[Job:missed]\nDatabase=a\nAction=Sweep\nWhen=02:00\nCatchUp=yes\n"
      "[Job:not asked]\nDatabase=b\nAction=Sweep\nWhen=02:00\n"
      "[Job:done]\nDatabase=c\nAction=Sweep\nWhen=02:00\nCatchUp=yes\n"
      "[Job:new]\nDatabase=d\nAction=Sweep\nWhen=02:00\nCatchUp=yes\n");
  last_runs_ = {{"missed", {kMidnight - 22h, 3, 2}},
                {"not asked", {kMidnight - 22h, 1, 4}},
                {"done", {kMidnight + 2h, 0, 0}}};
  StartScheduler(true);
  for (int i = 0; i < 500 && Runs().empty(); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);  // time for a wrong second run
  scheduler_->Stop();
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].job, "missed");
  EXPECT_EQ(runs[0].at, ten);
  // What the metrics show: the caught-up run (when, its result, tomorrow's time next), and for
  // the others what was known before the start, failures in a row included.
  std::map<std::string, JobState> states;
  for (const JobState& state : board_.Jobs()) states[state.name] = state;
  EXPECT_EQ(states["missed"].last_run, ten);
  EXPECT_EQ(states["missed"].last_result, 0);
  EXPECT_EQ(states["missed"].failures_in_a_row, 0);
  EXPECT_EQ(states["missed"].next_run, kMidnight + 26h);
  EXPECT_EQ(states["not asked"].last_run, kMidnight - 22h);
  EXPECT_EQ(states["not asked"].last_result, 1);
  EXPECT_EQ(states["not asked"].failures_in_a_row, 4);
  EXPECT_EQ(states["new"].last_run, std::nullopt);
  EXPECT_EQ(states["new"].failures_in_a_row, 0);

  // A continue after a pause is no start-up: nothing is caught up.
  StartScheduler(false);
  std::this_thread::sleep_for(300ms);
  scheduler_->Stop();
  EXPECT_EQ(Runs().size(), 1u);
}

// An administrator sets the clock back three days: the job's time is today's again, not the one
// three days ahead.
TEST_F(SchedulerTest, AClockSetBackPlansEveryJobAfresh) {
  auto clock = std::make_shared<std::atomic<std::int64_t>>(
      (kMidnight + 72h + 10h).time_since_epoch().count());
  env_.system_now = [clock] {
    return std::chrono::system_clock::time_point(sys_seconds(std::chrono::seconds(clock->load())));
  };
  SetSettings("[Job:half past]\nDatabase=a\nAction=Sweep\nWhen=10:30\n");
  StartScheduler(false);
  std::this_thread::sleep_for(100ms);
  clock->store((kMidnight + 10h).time_since_epoch().count());
  std::this_thread::sleep_for(100ms);
  clock->store((kMidnight + 10h + 31min).time_since_epoch().count());
  for (int i = 0; i < 300 && Runs().empty(); ++i) std::this_thread::sleep_for(10ms);
  scheduler_->Stop();
  ExpectRunsAt(RunsOf("half past"), {kMidnight + 10h + 31min}, "half past", 0s);
}

TEST(JobSettingsFileTest, ReadsAgainOnlyWhenTheFileChanged) {
  const testing::ProgramFolder folder(false);
  const std::string path = folder.Folder() + "/jobs.ini";
  JobSettingsFile file(path);
  EXPECT_TRUE(file.Read().jobs.empty());  // no file yet
  folder.WriteFile("jobs.ini", "[Job:a]\nDatabase=a\nAction=Sweep\nWhen=daily\n");
  ASSERT_EQ(file.Read().jobs.size(), 1u);
  // Same size, new content: the modification time tells it apart.
  folder.WriteFile("jobs.ini", "[Job:b]\nDatabase=b\nAction=Sweep\nWhen=daily\n");
  const JobSettings changed = file.Read();
  ASSERT_EQ(changed.jobs.size(), 1u);
  EXPECT_EQ(changed.jobs[0].name, "b");
  EXPECT_EQ(file.Read().jobs[0].name, "b");
}

// 100 jobs, none due for a long time: the scheduler's thread sleeps. Its CPU time over a few
// seconds, looking at the settings file every second (the service looks every 30 s), stays
// under 0.1 % of a core.
TEST_F(SchedulerTest, IdleWithAHundredJobsCostsNextToNoCpu) {
  std::string text;
  for (int i = 0; i < 100; ++i) {
    text += "[Job:job" + std::to_string(i) + "]\nDatabase=db" + std::to_string(i % 10) +
            "\nAction=Validate\nWhen=*-12-25 0" + std::to_string(i % 10) + ":00\n";
  }
  const testing::ProgramFolder folder(false);
  folder.WriteFile("jobs.ini", text);
  FixClock(kMidnight);
  StartScheduler(false, 1s, folder.Folder() + "/jobs.ini");
  std::this_thread::sleep_for(200ms);  // the first reading
  const auto before = scheduler_->ThreadCpu();
  constexpr auto kMeasured = 5s;
  std::this_thread::sleep_for(kMeasured);
  const auto used = scheduler_->ThreadCpu() - before;
  scheduler_->Stop();
  EXPECT_EQ(board_.Jobs().size(), 100u);
  const double share = std::chrono::duration<double>(used) / kMeasured;
  std::printf("scheduler thread, 100 idle jobs: %.6f %% of a core (%lld us in 5 s)\n", share * 100,
              static_cast<long long>(used.count() / 1000));
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(share, 0.005);  // every instruction costs several times as much here
#else
  EXPECT_LT(share, 0.001);
#endif
  EXPECT_TRUE(Runs().empty());
}

}  // namespace
}  // namespace rostermark::jobs
