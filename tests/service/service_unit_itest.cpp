// The service program as a systemd unit: /install writes and enables it, systemd starts it
// (readiness through sd_notify), pause and continue arrive as SIGUSR1/SIGUSR2 through
// "systemctl kill", "systemctl reload" listens again on the port named now, the stop reports
// "stopping", the entries reach the journal, and /uninstall removes the unit; and the unit's
// sandbox still lets the service drive the Firebird unit and end Firebird's processes. ctest runs
// this program inside a throw-away container booted for it (test
// "systemd_container.service_unit_itest"); run anywhere else, every test skips.
#include <gtest/gtest.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Program folders are made below /var/lib: the unit gives the service a private /tmp.
void ProgramFoldersOutsideTmp() {
  const std::string parent = "/var/lib/rm-unit-test";
  std::filesystem::create_directories(parent);
  setenv("TMPDIR", parent.c_str(), 1);
}

TEST(ServiceUnit, InstalledUnderSystemdRunsPausesContinuesReloadsStopsAndLogsToTheJournal) {
  if (sd_booted() <= 0) GTEST_SKIP() << "needs systemd as PID 1 (see systemd_container)";
  ProgramFoldersOutsideTmp();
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

  // A reload listens again on the port the settings name now.
  const std::uint16_t moved = testing::FreePort();
  folder.WriteSettings("[Settings]\nPortNumber=" + std::to_string(moved) + "\n");
  ASSERT_EQ(std::system((std::string("systemctl reload ") + kUnit).c_str()), 0);
  const std::string moved_running = "running, listening on port " + std::to_string(moved);
  EXPECT_TRUE(WaitForProperty("StatusText", moved_running));
  EXPECT_EQ(EchoStatus(moved), 200);
  EXPECT_EQ(EchoStatus(port), 0);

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
      "Service Paused",
      "Web Server started on Port " + std::to_string(moved),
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

// The code and message of a method called with a client ID.
std::string CallWithClientId(std::uint16_t port, const std::string& method) {
  const std::string prefix = "/datasnap/rest/TServerMonitor/";
  const auto sid = nlohmann::json::parse(testing::Get(port, prefix + "SID").body);
  const std::string clid = testing::ClientIdOfSid(sid["result"][0]["fields"]["FSID"]);
  const auto fields = nlohmann::json::parse(
      testing::Get(port, prefix + method + "/" + clid).body)["result"][0]["fields"];
  return std::to_string(fields["FResultCode"].get<int>()) + " " +
         fields["FMessage"].get<std::string>();
}

bool ProcessRuns(const std::string& program) {
  return std::system(("pgrep -xf '" + program + " 600' >/dev/null").c_str()) == 0;
}

// The sandbox of the unit (NoNewPrivileges, ProtectSystem, PrivateTmp) leaves the service its
// work: it stops and starts the Firebird unit through systemd and ends the processes left
// running from the installation's bin folder.
TEST(ServiceUnit, SandboxedServiceStartsAndStopsTheFirebirdUnitAndEndsLeftovers) {
  if (sd_booted() <= 0) GTEST_SKIP() << "needs systemd as PID 1 (see systemd_container)";
  ProgramFoldersOutsideTmp();
  testing::ProgramFolder folder;
  const std::string firebird = folder.Folder() + "/fb/Firebird_2_5/";
  const std::string leftover = firebird + "bin/fb_leftover";
  std::filesystem::create_directories(firebird + "bin");
  std::filesystem::copy_file("/bin/sleep", leftover);
  // The service finds that installation through the registry file at its default place.
  std::filesystem::create_directories("/etc/rostermark");
  std::ofstream("/etc/rostermark/registry.reg")
      << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Firebird "
         "Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\""
      << firebird << "\"\n";
  std::ofstream("/etc/systemd/system/rm-unit-firebird.service")
      << "[Service]\nExecStart=/bin/sleep infinity\n";
  const std::uint16_t port = testing::FreePort();
  folder.WriteSettings(
      "[Settings]\nPortNumber=" + std::to_string(port) +
      "\nLocalNumber=0\n[Services]\nFirebirdServerFirebird 2.5=rm-unit-firebird\n");
  testing::WriteTestSalts(folder);
  {
    testing::ChildProgram install(folder.Folder(), {"/install", "/silent"});
    ASSERT_EQ(install.Wait(), 0);
  }
  ASSERT_EQ(std::system((std::string("systemctl start ") + kUnit).c_str()), 0);

  EXPECT_EQ(CallWithClientId(port, "Start"), "0 Service started");
  EXPECT_EQ(Output("systemctl is-active rm-unit-firebird"), "active");
  ASSERT_EQ(std::system((leftover + " 600 &").c_str()), 0);
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!ProcessRuns(leftover) && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(ProcessRuns(leftover));
  EXPECT_EQ(CallWithClientId(port, "Stop"), "0 Service stopped, All Firebird processes terminated");
  EXPECT_EQ(Output("systemctl is-active rm-unit-firebird"), "inactive");
  EXPECT_FALSE(ProcessRuns(leftover));

  std::system((std::string("systemctl stop ") + kUnit).c_str());
  testing::ChildProgram uninstall(folder.Folder(), {"/uninstall", "/silent"});
  EXPECT_EQ(uninstall.Wait(), 0);
  std::filesystem::remove("/etc/rostermark/registry.reg");
}

}  // namespace
}  // namespace rostermark
