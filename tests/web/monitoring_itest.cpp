// The operation journal, live progress, /status.json, /metrics and the status page, end to end:
// real maintenance calls over HTTP against the private Firebird server, a backup of a database
// of about 100 MB watched while it runs, a restart that reads the journal back, and the page in
// a real headless Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "methods/job_runner.h"
#include "methods/server_monitor.h"
#include "support/firebird_server.h"
#include "support/maintenance_site.h"
#include "support/webdriver.h"

namespace rostermark {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One sample of the running backup as /status.json showed it.
struct Sample {
  std::string phase;
  std::int64_t done;
  std::int64_t expected;
};

class Monitoring : public testing::MaintenanceSite {
 protected:
  void SetUp() override {
    MaintenanceSite::SetUp();
    WriteAliases({{"big", "big.fdb"}, {"main", "main.fdb"}});
  }

  // Starts BackupDatabase of an alias on another thread; the future holds its record.
  std::future<json> StartBackup(const std::string& alias) {
    const std::string clid = ClientId();
    return std::async(std::launch::async, [this, alias, clid] {
      return Call("BackupDatabase", {alias, Path("out"), clid});
    });
  }

  // The metric's sample value for the exact label set, or nullopt.
  static std::optional<std::string> MetricValue(const std::string& text,
                                                const std::string& series) {
    const std::string prefix = series + " ";
    std::size_t at = text.rfind("\n" + prefix);
    if (at == std::string::npos) return std::nullopt;
    at += 1 + prefix.size();
    return text.substr(at, text.find('\n', at) - at);
  }
};

// Where a test keeps files for a person to look at (the screenshot).
std::string OutputFolder() {
  const char* configured = std::getenv("RM_TEST_OUTPUT");
  const std::string folder = configured != nullptr ? configured : "test-output";
  std::filesystem::create_directories(folder);
  return std::filesystem::absolute(folder).string();
}

TEST_F(Monitoring, BackupProgressRisesWithinItsPhasesAndTheJournalKeepsTheResult) {
  testing::CopyLargeDatabase(Path("data/big.fdb"));
  const std::int64_t database_size = std::filesystem::file_size(Path("data/big.fdb"));
  ASSERT_GT(database_size, 50 << 20);

  auto backup = StartBackup("big");
  std::vector<Sample> samples;
  while (backup.wait_for(20ms) != std::future_status::ready) {
    const json status = StatusJson();
    for (const auto& op : status["running"]) {
      if (op["method"] != "BackupDatabase") continue;
      EXPECT_EQ(op["database"], "big");
      samples.push_back({op["phase"], op["done"], op["expected"]});
    }
  }
  const json result = backup.get();
  ASSERT_EQ(result["FResultCode"], 0) << result["FMessage"];

  // Phases in pipeline order; within a phase, bytes never fall and never pass expected.
  const std::vector<std::string> order = {"starting", "backup", "verify", "copy", "zip"};
  std::size_t phase_index = 0;
  std::int64_t last_done = -1;
  std::vector<std::int64_t> backup_figures;
  for (const auto& s : samples) {
    const auto at = std::find(order.begin(), order.end(), s.phase) - order.begin();
    ASSERT_LT(static_cast<std::size_t>(at), order.size()) << s.phase;
    ASSERT_GE(static_cast<std::size_t>(at), phase_index) << "phase went back to " << s.phase;
    if (static_cast<std::size_t>(at) > phase_index) last_done = -1;
    phase_index = static_cast<std::size_t>(at);
    EXPECT_GE(s.done, last_done) << s.phase;
    EXPECT_LE(s.done, s.expected) << s.phase;
    last_done = s.done;
    if (s.phase == "backup" || s.phase == "verify") {
      EXPECT_EQ(s.expected, database_size);
    }
    if (s.phase == "backup") backup_figures.push_back(s.done);
  }
  // The backup phase was seen rising: at least two different figures between 0 and the end.
  std::sort(backup_figures.begin(), backup_figures.end());
  backup_figures.erase(std::unique(backup_figures.begin(), backup_figures.end()),
                       backup_figures.end());
  EXPECT_GE(backup_figures.size(), 2u) << samples.size() << " samples";

  const std::string archive = result["FValue"];
  const json status = StatusJson();
  EXPECT_TRUE(status["running"].empty());
  ASSERT_FALSE(status["journal"].empty());
  const json record = status["journal"][0];
  EXPECT_EQ(record["method"], "BackupDatabase");
  EXPECT_EQ(record["database"], "big");
  EXPECT_EQ(record["result"], 0);
  EXPECT_EQ(record["message"], "Backup successful");
  EXPECT_EQ(record["archive"], archive);
  EXPECT_EQ(record["archive_size"], static_cast<std::int64_t>(std::filesystem::file_size(archive)));
  EXPECT_LE(record["start_ms"].get<std::int64_t>(), record["end_ms"].get<std::int64_t>());

  // A restart reads the journal back: the last good backup is still known, and reaches the
  // metrics under the alias, never the path.
  RestartModule();
  const json after = StatusJson();
  EXPECT_EQ(after["journal"][0], record);
  bool listed = false;
  for (const auto& db : after["databases"]) {
    if (db["name"] != "big") continue;
    listed = true;
    EXPECT_EQ(db["last_success_ms"], record["end_ms"]);
    EXPECT_EQ(db["last_result"], 0);
    EXPECT_EQ(db["stale"], false);
    EXPECT_EQ(db["size"], database_size);
  }
  EXPECT_TRUE(listed);
  const std::string metrics = Get("/metrics").body;
  EXPECT_EQ(
      MetricValue(metrics, "rostermark_backup_last_success_timestamp_seconds{database=\"big\"}"),
      std::to_string(record["end_ms"].get<std::int64_t>() / 1000) + "." +
          std::to_string(1000 + record["end_ms"].get<std::int64_t>() % 1000).substr(1));
  EXPECT_EQ(MetricValue(metrics, "rostermark_backup_last_size_bytes{database=\"big\"}"),
            std::to_string(record["archive_size"].get<std::int64_t>()));
  EXPECT_EQ(MetricValue(metrics, "rostermark_backup_last_result{database=\"big\"}"), "0");
  EXPECT_EQ(MetricValue(metrics, "rostermark_database_size_bytes{database=\"big\"}"),
            std::to_string(database_size));
  EXPECT_EQ(metrics.find(folder_->Folder()), std::string::npos) << "a path in the metrics";
}

// Calls with a client ID are journaled; refusals and the calls anyone may make (DatabaseSize,
// GetSweepInterval) are only counted.
TEST_F(Monitoring, EachAdmittedCallIsJournaledAndCountedRefusalsOnlyCounted) {
  testing::CreateDatabase(Path("data/main.fdb"));
  const std::string clid = ClientId();
  EXPECT_EQ(Call("Validate", {"main", clid})["FResultCode"], 0);
  EXPECT_EQ(Call("Sweep", {"main", clid})["FResultCode"], 0);
  EXPECT_EQ(Call("SetSweepInterval", {"main", "500", "not-a-client-id"})["FResultCode"], 1);
  EXPECT_EQ(Call("DatabaseSize", {"nosuch"})["FResultCode"], 1);

  const json journal = StatusJson()["journal"];
  ASSERT_EQ(journal.size(), 2u) << journal.dump();
  EXPECT_EQ(journal[0]["method"], "Sweep");
  EXPECT_EQ(journal[0]["message"], "Sweep succeeded for main");
  EXPECT_EQ(journal[1]["method"], "Validate");
  // Only the first line of the message: the tool's report after it stays out.
  EXPECT_EQ(journal[1]["message"], "Database main validation succeeded.");

  const std::string metrics = Get("/metrics").body;
  for (const auto& [series, value] : std::vector<std::pair<std::string, std::string>>{
           {"rostermark_client_ids_refused_total", "1"},
           {"rostermark_operations_total{method=\"Validate\",result=\"0\"}", "1"},
           {"rostermark_operations_total{method=\"Sweep\",result=\"0\"}", "1"},
           {"rostermark_operations_total{method=\"DatabaseSize\",result=\"1\"}", "1"},
           {"rostermark_operation_duration_seconds_count{method=\"Validate\"}", "1"},
           {"rostermark_rest_requests_total{method=\"Validate\",status=\"200\"}", "1"},
           {"rostermark_rest_request_duration_seconds_count{method=\"SetSweepInterval\"}", "1"},
       }) {
    EXPECT_EQ(MetricValue(metrics, series), value) << series;
  }
  EXPECT_FALSE(MetricValue(
      metrics, "rostermark_operations_total{method=\"SetSweepInterval\",result=\"1\"}"));
}

// Anyone may call DatabaseSize and GetSweepInterval, as often as they like and with names as
// long as a request line holds: the journal keeps the maintenance history all the same, and a
// caller's text is quoted at about 1 KB in records, entries and answers.
TEST_F(Monitoring, AnonymousCallsWithLongNamesNeitherPushTheHistoryOutNorSwellIt) {
  testing::CreateDatabase(Path("data/main.fdb"));
  const std::string clid = ClientId();
  ASSERT_EQ(Call("Sweep", {"main", clid})["FResultCode"], 0);
  const std::string long_name(15000, 'n');
  constexpr int kCalls = 60;  // more than the records /status keeps
  env_.TakeEvents();
  for (int i = 0; i < kCalls; ++i) {
    for (const char* method : {"DatabaseSize", "GetSweepInterval"}) {
      const json fields = Call(method, {long_name});
      ASSERT_EQ(fields["FResultCode"], 1) << method;
      const std::string message = fields["FMessage"];
      EXPECT_LT(message.size(), 2500u) << method;
      // Anyone may ask: the answer does not say where the alias files lie.
      EXPECT_EQ(message.find(Path("fb/")), std::string::npos) << message.substr(0, 200);
    }
  }
  // A call with a client ID and a long name: its record quotes the name at about 1 KB.
  EXPECT_EQ(Call("Validate", {long_name, clid})["FResultCode"], 1);
  const std::vector<testing::EventEntry> entries = env_.TakeEvents();
  EXPECT_FALSE(entries.empty());
  for (const auto& entry : entries) {
    EXPECT_LT(entry.message.size(), 2500u) << entry.message.substr(0, 200);
  }

  const std::string status_text = Get("/status.json").body;
  EXPECT_LT(status_text.size(), 16u << 10);
  const json journal = json::parse(status_text)["journal"];
  ASSERT_EQ(journal.size(), 2u) << journal.dump().substr(0, 2000);
  EXPECT_EQ(journal[0]["method"], "Validate");
  EXPECT_LT(journal[0]["database"].get<std::string>().size(), 1100u);
  EXPECT_LT(journal[0]["message"].get<std::string>().size(), 1100u);
  EXPECT_EQ(journal[1]["method"], "Sweep");
  const std::string metrics = Get("/metrics").body;
  for (const char* method : {"DatabaseSize", "GetSweepInterval"}) {
    EXPECT_EQ(MetricValue(metrics, std::string("rostermark_operations_total{method=\"") + method +
                                       "\",result=\"1\"}"),
              std::to_string(kCalls))
        << method;
  }
  // And after a restart, read back from the journal files.
  RestartModule();
  EXPECT_EQ(StatusJson()["journal"].size(), 2u);
}

// Backups of many names that name no database, with a small rotation size: the journal files
// still keep the calls themselves (read back after a restart), and the history carried from
// file to file is that of the databases that are there.
TEST_F(Monitoring, BackupsOfNamesThatAreNotThereDoNotCrowdOutTheJournal) {
  folder_->WriteSettings("[Settings]\nLocalNumber=0\n[Monitoring]\nJournalRotateKB=4\n");
  RestartModule();
  testing::CreateDatabase(Path("data/main.fdb"));
  const std::string clid = ClientId();
  ASSERT_EQ(Call("BackupDatabase", {"main", Path("out"), clid})["FResultCode"], 0);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(
        Call("BackupDatabase", {"gone" + std::to_string(i), Path("out"), clid})["FResultCode"], 1);
  }
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Call("Sweep", {"main", clid})["FResultCode"], 0);
  const std::string journal = Path("RostermarkMonitorService.journal");
  for (const std::string& file : {journal, journal + ".1"}) {
    EXPECT_LT(std::filesystem::file_size(file), 8u << 10) << file;
  }
  RestartModule();
  const json status = StatusJson();
  EXPECT_GE(status["journal"].size(), 20u);  // the Sweeps of both files, not one record each
  bool main_backed_up = false;
  for (const auto& database : status["databases"]) {
    if (database["name"] == "main") main_backed_up = database["last_success_ms"] > 0;
  }
  EXPECT_TRUE(main_backed_up) << status["databases"].dump();
}

// A failed backup's record says why it failed, not only its result code; and the server's
// security database, which an installation may list among its aliases, is no database to watch.
TEST_F(Monitoring, AFailedBackupKeepsItsReasonAndTheSecurityDatabaseIsNotWatched) {
  folder_->WriteFile("fb/Firebird_2_5/aliases.conf",
                     "main = " + Path("data/main.fdb") +
                         "\nsecurity.db = " + testing::FirebirdStateDir() + "/security3.fdb\n");
  // main.fdb does not exist: gbak's report says so.
  const json result = Call("BackupDatabase", {"main", Path("out"), ClientId()});
  ASSERT_EQ(result["FResultCode"], 1) << result.dump();

  const json status = StatusJson();
  ASSERT_FALSE(status["journal"].empty());
  const std::string message = status["journal"][0]["message"];
  EXPECT_EQ(message.rfind("Database back up returned result code 1 | Backup to file ", 0), 0u)
      << message;
  EXPECT_NE(message.find("gbak: ERROR:"), std::string::npos) << message;
  EXPECT_NE(message.find("Could not zip backup file"), std::string::npos) << message;

  std::vector<std::string> listed;
  for (const auto& db : status["databases"]) listed.push_back(db["name"]);
  EXPECT_EQ(listed, std::vector<std::string>{"main"});
  const std::string metrics = Get("/metrics").body;
  EXPECT_TRUE(MetricValue(metrics, "rostermark_backup_last_result{database=\"main\"}"));
  EXPECT_EQ(metrics.find("security"), std::string::npos);
}

// Each database lists the scheduled jobs that are due again, soonest first, whether the job
// names it by alias (in any letter case) or by path; a database that only a job names is listed
// too, and a job that never runs again is not shown.
TEST_F(Monitoring, EachDatabaseListsItsNextScheduledRuns) {
  const auto at = [](std::int64_t seconds) {
    return std::chrono::sys_seconds{std::chrono::seconds{seconds}};
  };
  auto job = [](std::string name, std::string database, jobs::JobAction action,
                std::optional<std::chrono::sys_seconds> next) {
    jobs::JobState state;
    state.name = std::move(name);
    state.database = std::move(database);
    state.action = action;
    state.next_run = next;
    return state;
  };
  module_->Monitor().Jobs().SetJobs({
      job("weekly", "BIG", jobs::JobAction::kValidate, at(2'000'000'000)),
      job("nightly", Path("data/big.fdb"), jobs::JobAction::kBackup, at(1'900'000'000)),
      job("once", "big", jobs::JobAction::kSweep, std::nullopt),
      job("other", "/elsewhere/other.fdb", jobs::JobAction::kSweep, at(1'950'000'000)),
  });
  std::map<std::string, std::vector<std::string>> runs;  // database: "job action next_ms"
  const json status = StatusJson();
  for (const auto& db : status["databases"]) {
    auto& list = runs[db["name"]];
    for (const auto& run : db["next_runs"]) {
      list.push_back(run["job"].get<std::string>() + " " + run["action"].get<std::string>() + " " +
                     std::to_string(run["next_ms"].get<std::int64_t>()));
    }
  }
  const std::map<std::string, std::vector<std::string>> expected = {
      {"big", {"nightly Backup 1900000000000", "weekly Validate 2000000000000"}},
      {"main", {}},
      {"/elsewhere/other.fdb", {"other Sweep 1950000000000"}},
  };
  EXPECT_EQ(runs, expected);
}

// rostermark_firebird_up is the server's answer to a SYSDBA login, asked at most once a period.
TEST_F(Monitoring, FirebirdUpIsTheAnswerToALoginAskedOnceAPeriod) {
  auto up = [&] { return MetricValue(Get("/metrics").body, "rostermark_firebird_up"); };
  EXPECT_EQ(up(), "1");
  folder_->WriteSettings("[Settings]\nLocalNumber=0\nCustomPassword=not-the-password\n");
  EXPECT_EQ(up(), "1");  // the answer of this period
  const auto later = std::chrono::steady_clock::now() + web::Monitoring::kFirebirdCheckPeriod;
  env_.monotonic = [later] { return later; };
  EXPECT_EQ(up(), "0");
  folder_->WriteSettings("[Settings]\nLocalNumber=0\n");
  EXPECT_EQ(up(), "0");
  env_.monotonic = [later] { return later + web::Monitoring::kFirebirdCheckPeriod; };
  EXPECT_EQ(up(), "1");
}

TEST_F(Monitoring, BackupIsStaleAfterBackupMaxAgeHours) {
  testing::CreateDatabase(Path("data/main.fdb"));
  ASSERT_EQ(Call("BackupDatabase", {"main", Path("out"), ClientId()})["FResultCode"], 0);
  auto stale_of_main = [&] {
    const json status = StatusJson();
    for (const auto& db : status["databases"]) {
      if (db["name"] == "main") return db["stale"].get<bool>();
    }
    ADD_FAILURE() << "main not listed";
    return false;
  };
  auto big = [&] {
    const json status = StatusJson();
    for (const auto& db : status["databases"]) {
      if (db["name"] == "big") return db;
    }
    return json();
  };
  EXPECT_FALSE(stale_of_main());
  EXPECT_EQ(big()["stale"], true);  // never backed up
  EXPECT_EQ(big()["size"], -1);     // and no file

  const auto real_now = std::chrono::system_clock::now();
  env_.system_now = [real_now] { return real_now + 27h; };
  EXPECT_TRUE(stale_of_main());
  folder_->WriteSettings("[Settings]\nLocalNumber=0\n[Monitoring]\nBackupMaxAgeHours=30\n");
  EXPECT_FALSE(stale_of_main());
  EXPECT_EQ(StatusJson()["backup_max_age_hours"], 30);
}

// The page a person reads: a scheduled job's running backup, named by its job, as one bar
// across its phases with the time left; then per database the next scheduled run, the last good
// archive, the result in words, a failure's reason and the charts of its backups; on a phone and
// on a desktop.
TEST_F(Monitoring, StatusPageShowsTheRunningBackupAndRefreshesInPlace) {
  testing::CopyLargeDatabase(Path("data/big.fdb"));
  jobs::JobState nightly;
  nightly.name = "nightly";
  nightly.database = "big";
  nightly.next_run = std::chrono::time_point_cast<std::chrono::seconds>(
      std::chrono::system_clock::now() + 5h + 30min);
  module_->Monitor().Jobs().SetJobs({nightly});
  testing::ChromeDriver driver;
  testing::Browser browser(driver);
  browser.Resize(390, 844);  // a phone
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  browser.Navigate(base + "/status");
  auto refreshes = [&] {
    return std::stoi(browser.Execute("return document.body.getAttribute('data-refreshes') || '0';")
                         .get<std::string>());
  };
  browser.WaitUntil([&] { return refreshes() >= 1; }, "the first refresh");
  const std::string next_big =
      browser.Text(browser.Find("#databases li[data-name='big'] .next-run"));
  EXPECT_TRUE(next_big.starts_with("Next backup in 5 h 29 min") ||
              next_big.starts_with("Next backup in 5 h 30 min"))
      << next_big;
  EXPECT_TRUE(next_big.ends_with("(job nightly)")) << next_big;
  EXPECT_EQ(browser.Text(browser.Find("#databases li[data-name='main'] .next-run")),
            "No scheduled run");
  browser.Execute("window.sameDocument = 'yes';");
  EXPECT_NE(browser.Text(browser.Find("#running-empty")), "");

  // The backup runs as the service's scheduler runs a job: through the job runner.
  TServerMonitor job_monitor(env_, *keys_, {}, &module_->Monitor().Operations());
  JobRunner runner(env_, job_monitor, module_->Monitor().Operations(), module_->Monitor().Jobs());
  const jobs::JobDefinition job{"nightly", "big", jobs::JobAction::kBackup,
                                jobs::CalendarEvent::Parse("daily"), Path("out")};
  auto backup = std::async(std::launch::async, [&] { return runner.Run(job); });
  const std::string bar = "#running li[data-method='BackupDatabase'] progress[data-expected]";
  browser.WaitUntil([&] { return browser.Exists(bar); }, "a progress bar of the backup", 60s);
  const json figures = browser.Execute(
      "var b = document.querySelector(arguments[0]);"
      "var phase = b.closest('li').querySelector('.phase');"
      "return [b.value, b.max, phase.getAttribute('data-phase'), phase.textContent,"
      "        b.closest('li').querySelector('.op-figures').textContent];",
      json::array({bar}));
  const std::vector<std::string> phases = {"backup", "verify", "copy", "zip"};
  const auto step = std::find(phases.begin(), phases.end(), figures[2].get<std::string>());
  ASSERT_NE(step, phases.end()) << figures[2];
  const int index = static_cast<int>(step - phases.begin());
  EXPECT_EQ(figures[3], *step + " " + std::to_string(index + 1) + " of 4");
  // The bar spans the four phases: this one's share lies within its quarter.
  EXPECT_EQ(figures[1].get<double>(), 1000);
  EXPECT_GE(figures[0].get<double>(), 250 * index);
  EXPECT_LE(figures[0].get<double>(), 250 * (index + 1));
  EXPECT_EQ(browser.Text(browser.Find("#running li[data-method='BackupDatabase'] .job")),
            "job nightly");
  browser.Screenshot(OutputFolder() + "/status-page-running-backup.png");

  ASSERT_EQ(backup.get(), 0);
  // main has no file: its backup fails, and says why.
  ASSERT_EQ(Call("BackupDatabase", {"main", Path("out"), ClientId()})["FResultCode"], 1);
  const std::string big = "#databases li[data-name='big']";
  const std::string main = "#databases li[data-name='main']";
  browser.WaitUntil(
      [&] {
        return !browser.Exists("#running li") && browser.Exists(main + " .reason") &&
               browser.Exists(big + " .archive");
      },
      "both backups on the page", 15s);
  EXPECT_EQ(browser.Attribute(browser.Find(big), "class"), "database");
  EXPECT_EQ(browser.Attribute(browser.Find(main), "class"), "database stale");
  const std::string archive = browser.Text(browser.Find(big + " .archive"));
  EXPECT_TRUE(archive.starts_with("big") && archive.ends_with(".zip")) << archive;
  EXPECT_EQ(browser.Text(browser.Find(big + " .last-result .ok")), "succeeded (0)");
  EXPECT_EQ(browser.Text(browser.Find(main + " .last-result .failed")), "failed (1)");
  EXPECT_EQ(browser.Execute("return document.querySelectorAll(arguments[0]).length;",
                            json::array({big + " svg rect.good"})),
            2);  // one bar in each chart
  EXPECT_EQ(browser.Execute("return document.querySelectorAll(arguments[0]).length;",
                            json::array({main + " svg rect.bad"})),
            2);
  EXPECT_EQ(browser.Execute("return window.sameDocument;"), "yes");  // no reload
  // The job's record names it; the caller's call names none.
  EXPECT_EQ(browser.Execute("return Array.from(document.querySelectorAll('#journal tbody .job'))"
                            "  .map(function (e) { return e.textContent; });"),
            json::array({" (job nightly)"}));
  EXPECT_NE(browser.Text(browser.Find("#drives li .op-figures")).find(" used of "),
            std::string::npos);

  // On the phone a failure's reason is in view, on the database and in the journal, and
  // nothing sticks out sideways.
  auto reasons_shown = [&] {
    return browser.Execute(
        "var card = document.querySelector(arguments[0]);"
        "var row = document.querySelector('#journal tbody tr td.message');"
        "return card.offsetHeight > 0 && card.textContent.indexOf('gbak') >= 0 &&"
        "       row.offsetHeight > 0 && row.textContent.indexOf('gbak') >= 0 &&"
        "       document.querySelector('#journal tbody tr td.result').textContent;",
        json::array({main + " .reason"}));
  };
  EXPECT_EQ(reasons_shown(), "failed (1)");
  EXPECT_EQ(browser.Execute("return document.documentElement.scrollWidth <= window.innerWidth;"),
            true);
  browser.Screenshot(OutputFolder() + "/status-page-after-backup.png");
  browser.Resize(1280, 1000);  // a desktop
  EXPECT_EQ(reasons_shown(), "failed (1)");
  EXPECT_EQ(browser.Execute("return document.documentElement.scrollWidth <= window.innerWidth;"),
            true);
  browser.Screenshot(OutputFolder() + "/status-page-desktop.png");
}

}  // namespace
}  // namespace rostermark
