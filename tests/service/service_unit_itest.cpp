// The service program as a systemd unit: /install writes and enables it, systemd starts it
// (readiness through sd_notify), pause and continue arrive as SIGUSR1/SIGUSR2 through
// "systemctl kill", the stop reports "stopping", the entries reach the journal, and /uninstall
// removes the unit. ctest runs this program inside a throw-away container booted for it
// (test "systemd_container.service_unit_itest"); run anywhere else, every test skips.
#include <gtest/gtest.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/child_program.h"
#include "support/http_client.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kUnit[] = "svcRostermarkMonitor.service";

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Property(const std::string& name) {
  return Output("systemctl show -p " + name + " --value " + kUnit);
}

bool WaitForProperty(const std::string& name, const std::string& wanted) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    if (Property(name) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int EchoStatus(std::uint16_t port) {
  try {
    return testing::Get(port, "/datasnap/rest/TServerMonitor/EchoString/x").status;
  } catch (const std::runtime_error&) {
    return 0;  // nothing listens
  }
}

TEST(ServiceUnit, InstalledUnderSystemdRunsPausesContinuesStopsAndLogsToTheJournal) {
  if (sd_booted() <= 0) GTEST_SKIP() << "needs systemd as PID 1 (see systemd_container)";
  testing::ProgramFolder folder;
  const std::uint16_t port = testing::FreePort();
  folder.WriteSettings("[Settings]\nPortNumber=" + std::to_string(port) + "\n");
  testing::WriteTestSalts(folder);
  {
    testing::ChildProgram install(folder.Folder(), {"/install"});
    EXPECT_EQ(install.Wait(), 0);
    EXPECT_EQ(install.Stdout(), "Service installed successfully\n");
  }
  EXPECT_EQ(Output(std::string("systemctl is-enabled ") + kUnit), "enabled");

  ASSERT_EQ(std::system((std::string("systemctl start ") + kUnit).c_str()), 0);
  EXPECT_EQ(Property("ActiveState"), "active");
  const std::string running = "running, listening on port " + std::to_string(port);
  EXPECT_EQ(Property("StatusText"), running);
  EXPECT_EQ(EchoStatus(port), 200);

  std::system((std::string("systemctl kill -s USR1 ") + kUnit).c_str());
  EXPECT_TRUE(WaitForProperty("StatusText", "paused"));
  EXPECT_EQ(EchoStatus(port), 0);
  std::system((std::string("systemctl kill -s USR2 ") + kUnit).c_str());
  EXPECT_TRUE(WaitForProperty("StatusText", running));
  EXPECT_EQ(EchoStatus(port), 200);

  ASSERT_EQ(std::system((std::string("systemctl stop ") + kUnit).c_str()), 0);
  EXPECT_EQ(Property("ActiveState"), "inactive");  // a clean stop, not "failed"
  EXPECT_EQ(Property("StatusText"), "stopping");   // the last state the program reported

  // The journal holds the run's entries under the event source name, information priority.
  std::istringstream lines(
      Output("journalctl --no-pager -o json -t RostermarkDatabaseMonitor _SYSTEMD_UNIT=" +
             std::string(kUnit)));
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) {
    const auto entry = nlohmann::json::parse(line);
    EXPECT_EQ(entry["PRIORITY"], "6") << line;
    messages.push_back(entry["MESSAGE"]);
  }
  const std::vector<std::string> expected = {
      "Attempting to start service " + folder.ProgramFile(),
      "Web Server started on Port " + std::to_string(port),
      "Service Started",
      "Using IniFile " + folder.SettingsFile(),
      "Enter Service Execute",
      "Service Paused",
      "Web Server started on Port " + std::to_string(port),
      "Service Resumed",
      "Service Stopped",
      "Exit Service Execute",
  };
  EXPECT_EQ(messages, expected);

  {
    testing::ChildProgram uninstall(folder.Folder(), {"/uninstall", "/silent"});
    EXPECT_EQ(uninstall.Wait(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(std::string("/etc/systemd/system/") + kUnit));
  EXPECT_NE(Output(std::string("systemctl is-enabled ") + kUnit + " 2>&1"), "enabled");
}

}  // namespace
}  // namespace rostermark
