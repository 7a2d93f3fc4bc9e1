// The verbs "jobs" and "info" as a real child process, against settings and a journal written
// by the test (records made by jobs and by callers) and archives on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "journal/operation_journal.h"
#include "support/child_program.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;

// Plants settings, a journal and archive files, then runs the reporting verbs on them as child
// processes and compares their JSON and plain text with what was planted. The fixture's
// constructor lays everything down anew for each test, and the tests take the expected paths from
// its members. A child learns of the data only through the program folder it is started in, so the
// settings, the journal's file name and the job's destination must fit together. Each report comes
// from a new process, so a change on disk between two runs shows in the second.
constexpr std::int64_t kHour = 3600 * 1000;

class AdminReports : public ::testing::Test {
 protected:
  AdminReports() {
    // Nothing in this class creates the database file; the tests match the reports by its path as
    // text.
    database_ = folder_.Folder() + "/data/stock.fdb";
    destination_ = folder_.Folder() + "/archives";
    fs::create_directories(destination_);
    // The hour 25 spoils the third job only, so a report has two jobs and one error. The weekly
    // job names its database "stock", not by path, which keeps its records apart from those of the
    // nightly one.
    folder_.WriteSettings(
        "[Settings]\nLocalNumber=0\n"
        "[Job:nightly]\nDatabase=" +
        database_ + "\nAction=Backup\nWhen=*-*-* 02:30\nDestination=" + destination_ +
        "\n[Job:weekly]\nDatabase=stock\nAction=Validate\nWhen=Sun 04:00\n"
        "[Job:broken]\nDatabase=stock\nAction=Sweep\nWhen=25:00\n");
    const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    // The name is the database file's stem, fourteen digits of date and time, and ".zip". That
    // pattern is what lets the unrecorded archive be found by its name alone.
    recorded_ = destination_ + "/stock20240101020000.zip";
    unrecorded_ = destination_ + "/stock20240102020000.zip";
    caller_archive_ = folder_.Folder() + "/elsewhere/other20240103020000.zip";
    // The text is 16 bytes long, the size that Record writes for an archive and that the info
    // report must show.
    folder_.WriteFile("archives/stock20240101020000.zip", "recorded archive");
    folder_.WriteFile("archives/stock20240102020000.zip", "made by name only");
    folder_.WriteFile("archives/unrelated.zip", "not an archive of stock");
    // This folder is no job's destination, so only the journal record can bring the archive into
    // the report.
    folder_.WriteFile("elsewhere/other20240103020000.zip", "a caller's backup");

    const testing::TestEnv env;
    OperationJournal journal(env, Journal(), 1 << 20);
    journal.Append(Record(kBackupMethod, database_, now_ms - 30 * kHour, 0, "nightly", recorded_));
    // The nightly job now has a success 30 hours old and a failure 6 hours old; the failure is its
    // last run.
    journal.Append(Record(kBackupMethod, database_, now_ms - 6 * kHour, 1, "nightly"));
    journal.Append(Record("Validate", "stock", now_ms - 5 * kHour, 0, "weekly"));
    journal.Append(Record("Validate", "stock", now_ms - 1 * kHour, 1, ""));  // a caller's
    journal.Append(Record(kBackupMethod, "other", now_ms - 2 * kHour, 0, "", caller_archive_));
    last_nightly_ms_ = now_ms - 6 * kHour;
  }

  static JournalRecord Record(std::string method, std::string database, std::int64_t end_ms,
                              std::int32_t result, std::string job, std::string archive = {}) {
    JournalRecord r;
    r.method = std::move(method);
    r.database = std::move(database);
    r.start_ms = end_ms - 60000;
    r.end_ms = end_ms;
    r.result = result;
    r.message = result == 0 ? "done" : "it failed";
    r.archive = std::move(archive);
    // Asks the record's own field, because the parameter was moved from on the line before. A
    // record without an archive gets -1, so that it differs from an empty file.
    r.archive_size = r.archive.empty() ? -1 : 16;
    r.job = std::move(job);
    return r;
  }

  std::string Journal() const { return folder_.Folder() + "/RostermarkMonitorService.journal"; }

  // A wrong exit code is only an EXPECT, since ASSERT cannot be used in a function that returns a
  // value. Output that is not JSON then makes parse throw, which also fails the test.
  nlohmann::json Json(const std::vector<std::string>& args) {
    testing::ChildProgram program(folder_.Folder(), args);
    EXPECT_EQ(program.Wait(), 0) << program.Stderr();
    return nlohmann::json::parse(program.Stdout());
  }

  testing::ProgramFolder folder_{false};
  std::string database_, destination_, recorded_, unrecorded_, caller_archive_;
  std::int64_t last_nightly_ms_ = 0;
};

TEST_F(AdminReports, JobsShowTheirLastRunFromTheJournalAndTheirNextRun) {
  const auto answer = Json({"jobs", "--json"});
  const auto& jobs = answer["jobs"];
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(jobs.size(), 2u) << answer.dump();
  EXPECT_EQ(jobs[0]["name"], "nightly");
  EXPECT_EQ(jobs[0]["action"], "Backup");
  EXPECT_EQ(jobs[0]["database"], database_);
  // The latest of the job's records, not the caller's later one.
  EXPECT_EQ(jobs[0]["lastRun"]["result"], 1);
  EXPECT_EQ(jobs[0]["lastRun"]["message"], "it failed");
  EXPECT_EQ(jobs[1]["name"], "weekly");
  // The job's own Validate ended with 0 five hours ago, a caller's Validate of the same database
  // with 1 one hour ago. Matching by method and database without the job's name would give 1 here.
  EXPECT_EQ(jobs[1]["lastRun"]["result"], 0);
  for (const auto& job : jobs) {
    ASSERT_TRUE(job["nextRun"].is_string()) << job.dump();
    // Comparing text gives the order in time only while both values use the same fixed-width
    // layout, year first, in the same zone.
    EXPECT_GT(job["nextRun"].get<std::string>(), job["lastRun"]["end"].get<std::string>());
  }
  EXPECT_TRUE(jobs[0]["nextRun"].get<std::string>().ends_with("Z"));
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_NE(answer["errors"][0].get<std::string>().find("[Job:broken]"), std::string::npos);

  testing::ChildProgram text(folder_.Folder(), {"jobs"});
  ASSERT_EQ(text.Wait(), 0);
  EXPECT_NE(text.Stdout().find("[Job:nightly] Backup " + database_), std::string::npos)
      << text.Stdout();
  EXPECT_NE(text.Stdout().find("Broken: [Job:broken]"), std::string::npos) << text.Stdout();
}

TEST_F(AdminReports, InfoListsRecordedAndNamedArchivesPerDatabase) {
  // The array is copied out of the temporary answer; a reference to it would dangle after this
  // statement.
  const auto all = Json({"info", "--json"})["databases"];
  ASSERT_EQ(all.size(), 2u) << all.dump();
  EXPECT_EQ(all[0]["database"], database_);  // sorted by name: the path before "other"
  const auto& stock = all[0]["archives"];
  ASSERT_EQ(stock.size(), 2u) << stock.dump();  // unrelated.zip is not one of them
  std::map<std::string, nlohmann::json> by_path;
  // Keyed by path, so the checks do not depend on the order in which the archives are listed.
  for (const auto& archive : stock) by_path[archive["path"]] = archive;
  EXPECT_EQ(by_path.at(recorded_)["verified"], true);
  EXPECT_EQ(by_path.at(recorded_)["size"], 16);
  EXPECT_EQ(by_path.at(recorded_)["name"], "stock20240101020000.zip");
  // Without a record nothing is known about a verification, so the value is null and not false.
  EXPECT_TRUE(by_path.at(unrecorded_)["verified"].is_null());
  EXPECT_GE(by_path.at(recorded_)["ageSeconds"], 0);
  EXPECT_EQ(all[1]["database"], "other");
  EXPECT_EQ(all[1]["archives"][0]["path"], caller_archive_);

  testing::ChildProgram text(folder_.Folder(), {"info"});
  ASSERT_EQ(text.Wait(), 0);
  EXPECT_NE(text.Stdout().find(database_ + ": 2 archives\n"), std::string::npos) << text.Stdout();
  EXPECT_NE(text.Stdout().find("  " + recorded_ + "  16 B  "), std::string::npos);
  EXPECT_NE(text.Stdout().find("  verified\n"), std::string::npos);
  EXPECT_NE(text.Stdout().find("  not recorded\n"), std::string::npos);

  // A recorded archive that is gone is not listed; one database only when asked.
  fs::remove(recorded_);
  const auto one = Json({"info", database_, "--json"})["databases"];
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0]["archives"].size(), 1u);
  EXPECT_EQ(one[0]["archives"][0]["path"], unrecorded_);
}

}  // namespace
}  // namespace rostermark
