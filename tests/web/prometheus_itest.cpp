// The metrics as a real Prometheus (Debian's prometheus package) sees them: a server started on
// a free loopback port scrapes the web module, and its query API gives the time of a real backup
// made against the private Firebird server; promtool checks a scrape, the shipped rules, and the
// rules' own unit tests (a stale backup fires its alert).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "firebird/run_command.h"
#include "support/child_program.h"
#include "support/firebird_server.h"
#include "support/maintenance_site.h"

extern char** environ;

namespace rostermark {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kPrometheus[] = "/usr/bin/prometheus";
constexpr char kPromtool[] = "/usr/bin/promtool";

// A process started with its output in a log file, ended (SIGTERM, then SIGKILL) on destruction.
class Process {
 public:
  Process(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Process() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

 private:
  pid_t pid_ = -1;
};

// promtool with its arguments (through the shell only to feed a file to standard input).
ToolOutcome Promtool(const std::string& args) {
  return RunCommandCollecting({"/bin/sh", "-c", std::string(kPromtool) + " " + args});
}

class Prometheus : public testing::MaintenanceSite {
 protected:
  void SetUp() override {
    MaintenanceSite::SetUp();
    WriteAliases({{"main", "main.fdb"}});
    testing::CreateDatabase(Path("data/main.fdb"));
  }

  // The value of a query's single sample, or "" while it has none (or the server does not
  // listen yet).
  std::string Query(std::uint16_t port, const std::string& promql) {
    testing::RawResponse response;
    try {
      response = testing::Get(port, "/api/v1/query?query=" + testing::EncodeSegment(promql));
    } catch (const std::runtime_error&) {
      return "";
    }
    if (response.status != 200) return "";
    const json body = json::parse(response.body, nullptr, false);
    if (body.is_discarded() || body["data"]["result"].size() != 1) return "";
    return body["data"]["result"][0]["value"][1];
  }
};

TEST_F(Prometheus, ScrapesTheServiceAndReportsTheLastBackupAfterARealOne) {
  const json result = Call("BackupDatabase", {"main", Path("out"), ClientId()});
  ASSERT_EQ(result["FResultCode"], 0) << result["FMessage"];
  const std::int64_t end_ms = StatusJson()["journal"][0]["end_ms"];

  const std::uint16_t prometheus_port = testing::FreePort();
  folder_->WriteFile("prometheus.yml",
                     "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                     "rule_files:\n  - " RM_SOURCE_DIR
                     "/config/RostermarkMonitorService.rules.yml\n"
                     "scrape_configs:\n  - job_name: rostermark\n    static_configs:\n"
                     "      - targets: ['127.0.0.1:" +
                         std::to_string(port_) + "']\n");
  const Process prometheus({kPrometheus, "--config.file=" + Path("prometheus.yml"),
                            "--storage.tsdb.path=" + Path("tsdb"),
                            "--web.listen-address=127.0.0.1:" + std::to_string(prometheus_port)},
                           Path("prometheus.log"));

  std::string up, last_success, size;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    up = Query(prometheus_port, "up{job=\"rostermark\"}");
    last_success = Query(prometheus_port,
                         "rostermark_backup_last_success_timestamp_seconds{database=\"main\"}");
    size = Query(prometheus_port, "rostermark_backup_last_size_bytes{database=\"main\"}");
    if (up == "1" && !last_success.empty() && !size.empty()) break;
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_EQ(up, "1") << testing::ReadFile(Path("prometheus.log"));
  EXPECT_DOUBLE_EQ(std::stod(last_success), static_cast<double>(end_ms) / 1000.0);
  EXPECT_EQ(size, std::to_string(std::filesystem::file_size(result["FValue"].get<std::string>())));
  // The freshly backed-up database fires no backup alert.
  EXPECT_EQ(Query(prometheus_port, "ALERTS{alertname=~\"RostermarkBackup.*\",database=\"main\"}"),
            "");
}

TEST_F(Prometheus, PromtoolAcceptsAScrapeAndTheShippedRules) {
  // Fill every family: a backup, a refused call, a REST call of each kind.
  EXPECT_EQ(Call("BackupDatabase", {"main", Path("out"), ClientId()})["FResultCode"], 0);
  EXPECT_EQ(Call("Validate", {"main", "bad"})["FResultCode"], 1);
  EXPECT_EQ(Get("/datasnap/rest/TServerMonitor/NoSuchMethod").status, 500);
  const auto scrape = Get("/metrics");
  ASSERT_EQ(scrape.status, 200);
  EXPECT_EQ(scrape.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  for (const char* family :
       {"rostermark_build_info{", "rostermark_start_time_seconds ",
        "rostermark_rest_requests_total{", "rostermark_rest_request_duration_seconds_bucket{",
        "rostermark_sessions_active ", "rostermark_client_ids_refused_total 1",
        "rostermark_operations_total{", "rostermark_operation_duration_seconds_bucket{",
        "rostermark_backup_last_result{", "rostermark_drive_free_bytes{",
        "rostermark_drive_size_bytes{", "rostermark_database_size_bytes{",
        "rostermark_memory_physical_total_bytes ", "process_cpu_seconds_total ",
        "process_resident_memory_bytes ", "process_virtual_memory_bytes ", "process_open_fds ",
        "process_max_fds ", "process_start_time_seconds "}) {
    EXPECT_NE(scrape.body.find(std::string("\n") + family), std::string::npos) << family;
  }
  folder_->WriteFile("scrape.txt", scrape.body);
  const ToolOutcome metrics = Promtool("check metrics < '" + Path("scrape.txt") + "'");
  EXPECT_EQ(metrics.code, 0) << metrics.output;

  const ToolOutcome rules =
      Promtool("check rules '" RM_SOURCE_DIR "/config/RostermarkMonitorService.rules.yml'");
  EXPECT_EQ(rules.code, 0) << rules.output;
  const ToolOutcome unit =
      Promtool("test rules '" RM_SOURCE_DIR "/tests/web/alert_rules_test.yml'");
  EXPECT_EQ(unit.code, 0) << unit.output;
}

}  // namespace
}  // namespace rostermark
