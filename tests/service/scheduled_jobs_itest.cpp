// Scheduled jobs in the real service against the private Firebird server: a Backup job every
// five seconds makes restorable archives and keeps its two newest, never touching files that are
// not its own; a destination too small for the next archive refuses it (retention still runs);
// a database another process is maintaining is skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "firebird/run_command.h"
#include "journal/operation_journal.h"
#include "methods/database_lock.h"
#include "support/child_program.h"
#include "support/collect.h"
#include "support/firebird_server.h"
#include "support/http_client.h"
#include "support/polling.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::FilesIn;
using testing::WaitFor;

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
    return line.find(part) != std::string::npos;
  }));
}

class ScheduledJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::ProgramFolder(false);
    fs::create_directories(folder_->Folder() + "/data");
    testing::CreateDatabase(Database());
    testing::RunSql(Database(),
                    "create table t (id integer, a varchar(40));\ncommit;\n"
                    "insert into t values (1, 'one');\ninsert into t values (2, 'two');\n"
                    "commit;\n");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Database() { return folder_->Folder() + "/data/small.fdb"; }
  static std::string Path(const std::string& relative) {
    return folder_->Folder() + "/" + relative;
  }
  static std::string JournalFile() {
    return fs::path(folder_->ProgramFile()).replace_extension(".journal").string();
  }

  void SetUp() override {
    port_ = testing::FreePort();
    testing::WriteSecretsFile(*folder_,
                              std::string("LeadingSalt=") + testing::kTestLeadingSalt +
                                  "\nTrailingSalt=" + testing::kTestTrailingSalt +
                                  "\nDefaultSysdbaPassword=" + testing::FirebirdPassword() + "\n",
                              0600);
    fs::remove_all(Path("out"));
    fs::remove(JournalFile());
  }
  void WriteJobs(const std::string& jobs) const {
    folder_->WriteSettings("[Settings]\nPortNumber=" + std::to_string(port_) + "\nLocalNumber=0\n" +
                           jobs);
  }

  std::unique_ptr<ChildProgram> StartService() {
    auto program = std::make_unique<ChildProgram>(
        folder_->Folder(), std::vector<std::string>{},
        std::vector<std::string>{"ROSTERMARK_REGISTRY=" + testing::FirebirdRegistryFile()});
    EXPECT_TRUE(program->WaitForEvent("4 Enter Service Execute")) << program->Stderr();
    return program;
  }
  static void StopService(ChildProgram& service) {
    service.Signal(SIGTERM);
    service.Wait();
  }

  // The journal's records, in file order.
  static std::vector<JournalRecord> Records() {
    std::vector<JournalRecord> records;
    std::ifstream in(JournalFile());
    for (std::string line; std::getline(in, line);) {
      if (auto record = DecodeJournalLine(line)) records.push_back(std::move(*record));
    }
    return records;
  }

  std::string Metrics() const { return testing::Get(port_, "/metrics").body; }

  static testing::ProgramFolder* folder_;
  std::uint16_t port_ = 0;
};

testing::ProgramFolder* ScheduledJobs::folder_ = nullptr;

TEST_F(ScheduledJobs, EveryFiveSecondsKeepsTheTwoNewestOfItsOwnArchivesAndRestores) {
  const std::string out = Path("out");
  // Files that are not this job's: a foreign archive, and one named like this database's with no
  // record of the service behind it.
  folder_->WriteFile("out/foreign.zip", "someone else's");
  folder_->WriteFile("out/small20200101000000.zip", "not made by the service");
  WriteJobs("[Job:every5]\nDatabase=" + Database() +
            "\nAction=Backup\nWhen=*:*:0/5\nDestination=" + out + "\nKeepLast=2\n");
  auto service = StartService();
  ASSERT_TRUE(WaitFor(
      [&] { return CountLines(service->EventLines(), ", past the retention of job every5") >= 2; },
      120s))
      << service->Stderr();
  const std::string metrics = Metrics();
  StopService(*service);

  std::vector<JournalRecord> backups;
  std::set<std::string> deleted;
  for (const JournalRecord& record : Records()) {
    EXPECT_EQ(record.job, "every5") << record.method << " " << record.message;
    if (record.method == kBackupMethod) {
      EXPECT_EQ(record.result, 0) << record.message;
      // What the next run's free-space estimate scales by (nothing writes to the database).
      EXPECT_EQ(record.database_size, static_cast<std::int64_t>(fs::file_size(Database())));
      backups.push_back(record);
    } else if (record.method == kDeleteArchiveMethod) {
      EXPECT_EQ(record.result, 0) << record.message;
      deleted.insert(record.archive);
    }
  }
  ASSERT_GE(backups.size(), 4u);
  // The two newest archives stay; every older one of the job was deleted, and its log with it.
  std::set<std::string> expected = {"foreign.zip", "small20200101000000.zip"};
  for (std::size_t i = 0; i < backups.size(); ++i) {
    const fs::path archive(backups[i].archive);
    if (i + 2 >= backups.size()) {
      expected.insert(archive.filename().string());
      expected.insert(archive.stem().string() + ".log");
    } else {
      EXPECT_TRUE(deleted.count(archive.string())) << archive;
    }
  }
  EXPECT_EQ(FilesIn(out), expected);
  EXPECT_NE(
      metrics.find("rostermark_job_last_result{job=\"every5\",database=\"\",action=\"Backup\"} 0"),
      std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("rostermark_job_next_run_timestamp_seconds{job=\"every5\""),
            std::string::npos);
  EXPECT_EQ(metrics.find("rostermark_job_retention_deletions_total 0\n"), std::string::npos)
      << metrics;

  // The newest archive restores into a database with the same rows.
  const std::string newest = backups.back().archive;
  std::string output;
  ASSERT_EQ(Collect(RunCommandCollecting({"/usr/bin/unzip", "-q", newest, "-d", Path("unzipped")}),
                    output),
            0)
      << output;
  const std::string fbk = Path("unzipped/") + fs::path(newest).stem().string() + ".fbk";
  const std::string restored = Path("restored.fdb");
  fs::remove(restored);
  ASSERT_EQ(Collect(RunCommandCollecting({"/usr/bin/gbak", "-c", "-user", "sysdba", fbk,
                                          "localhost/" + testing::FirebirdPort() + ":" + restored},
                                         {{"ISC_PASSWORD", testing::FirebirdPassword()}}),
                    output),
            0)
      << output;
  const std::string rows = testing::RunSql(restored, "select a from t order by id;\n");
  EXPECT_NE(rows.find("one"), std::string::npos) << rows;
  EXPECT_NE(rows.find("two"), std::string::npos) << rows;
}

// A tmpfs of 1 MB holding three small archives that earlier runs of the job made (as the journal
// says): the next backup cannot fit and is refused, and retention still runs, keeping the newest.
TEST_F(ScheduledJobs, ADestinationTooSmallRefusesTheBackupAndRetentionStillRuns) {
  const std::string out = Path("out");
  fs::create_directories(out);
  if (mount("tmpfs", out.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  {
    std::ofstream journal(JournalFile());
    for (int day = 1; day <= 3; ++day) {
      const std::string name = "small2024010" + std::to_string(day) + "000000.zip";
      folder_->WriteFile("out/" + name, "an archive");
      const auto modified = fs::file_time_type::clock::now() - std::chrono::hours(24 * (4 - day));
      fs::last_write_time(out + "/" + name, modified);
      JournalRecord record;
      record.method = kBackupMethod;
      record.database = Database();
      record.start_ms = 1704067200000 + day * 86400000LL;
      record.end_ms = record.start_ms + 1000;
      record.message = "Backup successful";
      record.archive = out + "/" + name;
      record.archive_size = 10;
      record.job = "tight";
      journal << EncodeJournalLine(record) << "\n";
    }
  }
  WriteJobs("[Job:tight]\nDatabase=" + Database() +
            "\nAction=Backup\nWhen=*:*:0/5\nDestination=" + out + "\nKeepLast=1\n");
  auto service = StartService();
  const std::string refusal = "Not enough free space in " + out + " for a backup of " + Database();
  const bool refused =
      WaitFor([&] { return CountLines(service->EventLines(), refusal) >= 1; }, 60s);
  const std::string metrics = Metrics();
  StopService(*service);
  const auto files = FilesIn(out);
  umount2(out.c_str(), MNT_DETACH);
  ASSERT_TRUE(refused) << service->Stderr();
  EXPECT_EQ(files, std::set<std::string>{"small20240103000000.zip"});
  const auto records = Records();
  ASSERT_GE(records.size(), 6u);
  const JournalRecord& refused_record = records[3];
  EXPECT_EQ(refused_record.job, "tight");
  EXPECT_EQ(refused_record.result, 1);
  EXPECT_EQ(refused_record.message.rfind(refusal + ": need about ", 0), 0u)
      << refused_record.message;
  EXPECT_EQ(records[4].method, kDeleteArchiveMethod);
  EXPECT_EQ(records[4].archive, out + "/small20240101000000.zip");
  EXPECT_EQ(records[5].archive, out + "/small20240102000000.zip");
  EXPECT_EQ(metrics.find("rostermark_job_free_space_refusals_total 0\n"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("rostermark_job_free_space_refusals_total "), std::string::npos);
}

// Another process (here the test) holds the database's lock, as a command-line run or a
// caller's call would: the job's runs are skipped, each with a journal record and an entry, and
// run again once the database is free. A job whose section cannot be used never runs.
TEST_F(ScheduledJobs, AJobFindingItsDatabaseBusyIsSkipped) {
  WriteJobs("[Job:check]\nDatabase=" + Database() +
            "\nAction=Validate\nWhen=*:*:0/5\n"
            "[Job:broken]\nDatabase=" +
            Database() + "\nAction=Sweep\nWhen=*:*:0/5\nCatchUp=perhaps\n");
  const std::string busy = "Another maintenance call of " + Database() + " is running";
  std::unique_ptr<ChildProgram> service;
  {
    DatabaseLock held(Path("backup-runs"), Database(), Database());
    service = StartService();
    ASSERT_TRUE(WaitFor([&] { return CountLines(service->EventLines(), busy) >= 1; }, 60s))
        << service->Stderr();
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        return CountLines(service->EventLines(),
                          "Database " + Database() + " validation succeeded") >= 1;
      },
      60s));
  StopService(*service);
  // The section that cannot be used was told at start-up, once, and never ran.
  EXPECT_EQ(CountLines(service->EventLines(), "Scheduled job not run: [Job:broken] CatchUp"), 1u);
  const auto records = Records();
  ASSERT_GE(records.size(), 2u);
  for (const auto& record : records) EXPECT_EQ(record.job, "check");
  EXPECT_EQ(records.front().job, "check");
  EXPECT_EQ(records.front().result, 1);
  EXPECT_NE(records.front().message.find(busy), std::string::npos) << records.front().message;
  EXPECT_EQ(records.back().result, 0) << records.back().message;
}

// The service starts after it was down over a due time: a job with CatchUp=yes whose last
// recorded run is older than its latest due time runs once at once; one without CatchUp waits
// for its next time. Both start from the runs the journal recorded (last run, failures in a row).
TEST_F(ScheduledJobs, AJobMissedWhileTheServiceWasDownIsCaughtUpOnceAtStart) {
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  constexpr std::int64_t kDay = 86400000;
  {
    std::ofstream journal(JournalFile());
    // Two failed runs of each job, two and three days ago: older than today's due time.
    for (const char* job : {"missed", "waits"}) {
      for (int days_ago : {3, 2}) {
        JournalRecord record;
        record.method = "Validate";
        record.database = Database();
        record.start_ms = now_ms - days_ago * kDay;
        record.end_ms = record.start_ms + 1000;
        record.result = 1;
        record.message = "an earlier failure";
        record.job = job;
        journal << EncodeJournalLine(record) << "\n";
      }
    }
  }
  WriteJobs("[Job:missed]\nDatabase=" + Database() +
            "\nAction=Validate\nWhen=daily\nCatchUp=yes\n"
            "[Job:waits]\nDatabase=" +
            Database() + "\nAction=Validate\nWhen=daily\n");
  auto service = StartService();
  const auto runs_of = [](const std::string& job) {
    std::size_t runs = 0;
    for (const JournalRecord& record : Records()) runs += record.job == job && !record.carried;
    return runs;
  };
  ASSERT_TRUE(WaitFor([&] { return runs_of("missed") == 3; }, 60s)) << service->Stderr();
  std::this_thread::sleep_for(3s);  // time for a wrong second run
  const std::string metrics = Metrics();
  StopService(*service);
  EXPECT_EQ(runs_of("missed"), 3u);
  EXPECT_EQ(runs_of("waits"), 2u);
  const JournalRecord caught_up = Records().back();
  EXPECT_EQ(caught_up.job, "missed");
  EXPECT_EQ(caught_up.result, 0) << caught_up.message;
  EXPECT_GE(caught_up.start_ms, now_ms);
  // The run that was caught up ended the failures; the job that waits still has its two, and
  // its last run is the one the journal recorded.
  const auto sample = [&](const std::string& family, const std::string& job) {
    const std::string head = family + "{job=\"" + job + "\",";
    const std::size_t at = metrics.find(head);
    if (at == std::string::npos) return std::string("(none)");
    const std::size_t value = metrics.find("} ", at) + 2;
    return metrics.substr(value, metrics.find('\n', value) - value);
  };
  EXPECT_EQ(sample("rostermark_job_failures_in_a_row", "missed"), "0") << metrics;
  EXPECT_EQ(sample("rostermark_job_failures_in_a_row", "waits"), "2") << metrics;
  EXPECT_EQ(sample("rostermark_job_last_run_timestamp_seconds", "waits"),
            std::to_string((now_ms - 2 * kDay) / 1000))
      << metrics;
}

}  // namespace
}  // namespace rostermark
