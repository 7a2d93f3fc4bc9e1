// Service control under a real systemd: the service manager's D-Bus backend, the controller and
// Start, Stop and Restart over HTTP, on units of the test's own (a private Firebird server, a
// unit that requires it, a unit slow to stop). systemd cannot be PID 1 of the test machine, so
// ctest runs this program inside a throw-away container (test "systemd_container",
// tests/fixtures/systemd-container.sh); run anywhere else, every test skips.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "auth/client_id_check.h"
#include "platform/system_error.h"
#include "servicectl/service_manager.h"
#include "servicectl/service_starter.h"
#include "support/child_program.h"
#include "support/error_of.h"
#include "support/time_auth_support.h"
#include "support/web_fixture.h"

namespace rostermark::servicectl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using servicectl::ServiceControl;
using servicectl::ServiceStatus;
using Clock = std::chrono::steady_clock;

constexpr char kUnitFolder[] = "/etc/systemd/system";
constexpr char kFirebirdState[] = "/tmp/rm-systemd-firebird";

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string ActiveState(const std::string& unit) {
  return Output("systemctl show -p ActiveState --value " + unit);
}

bool WaitForActiveState(const std::string& unit, const std::string& wanted) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    if (ActiveState(unit) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Stopped: "inactive", or "failed" when the fixture's stop script had to end the server with
// SIGKILL (the server at times takes more than the script's 5 s to end after SIGTERM).
bool WaitForStopped(const std::string& unit) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    const std::string state = ActiveState(unit);
    if (state == "inactive" || state == "failed") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void WriteUnit(const std::string& name, const std::string& text) {
  std::ofstream(std::string(kUnitFolder) + "/" + name, std::ios::trunc) << text;
}

// The units every test uses, written once: the private Firebird server (started and stopped by
// the fixture's scripts), a unit that requires it, and a unit whose stop takes
// /tmp/rm-slow-stop seconds.
class Units : public ::testing::Environment {
 public:
  void SetUp() override {
    if (sd_booted() <= 0) return;
    const std::string scripts = RM_FIREBIRD_FIXTURE_SCRIPT_DIR;
    WriteUnit("rmtest-firebird.service",
              "[Unit]\nDescription=Private Firebird server of the tests\n"
              "[Service]\nType=forking\nPIDFile=" +
                  std::string(kFirebirdState) + "/server.pid\nExecStart=/bin/sh " + scripts +
                  "/firebird-start.sh " + kFirebirdState + " " +
                  std::to_string(testing::FreePort()) + "\nExecStop=/bin/sh " + scripts +
                  "/firebird-stop.sh " + kFirebirdState +
                  "\nTimeoutStartSec=120\n[Install]\nWantedBy=multi-user.target\n");
    WriteUnit("rmtest-dependent.service",
              "[Unit]\nRequires=rmtest-firebird.service\nAfter=rmtest-firebird.service\n"
              "[Service]\nExecStart=/bin/sleep infinity\n");
    WriteUnit("rmtest-slow.service",
              "[Service]\nExecStart=/bin/sleep infinity\n"
              "ExecStop=/bin/sh -c 'sleep $(cat /tmp/rm-slow-stop)'\n");
    std::system("systemctl daemon-reload");
    // Enabled, so that multi-user.target wants it: a target is no dependent to stop.
    std::system("systemctl enable --quiet rmtest-firebird.service");
  }
};
const auto* const units = ::testing::AddGlobalTestEnvironment(new Units);

class UnderSystemd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sd_booted() <= 0) GTEST_SKIP() << "needs systemd as PID 1 (see systemd_container)";
  }
};

using SystemdServiceManager = UnderSystemd;

TEST_F(SystemdServiceManager, DrivesAFirebirdServerUnit) {
  std::unique_ptr<servicectl::ServiceManager> manager;
  ASSERT_EQ(servicectl::OpenServiceManager(platform::RealEnv().Variables(), "", manager), 0);
  std::unique_ptr<servicectl::ServiceHandle> service;
  // No init script of that name exists: only the systemd backend finds it.
  ASSERT_EQ(manager->OpenService("rmtest-firebird", service), 0);
  ServiceStatus status{};
  ASSERT_EQ(manager->QueryStatus(*service, status), 0);
  EXPECT_EQ(status, ServiceStatus::kStopped);
  EXPECT_EQ(manager->Control(*service, ServiceControl::kStop), platform::kErrorServiceNotActive);

  ASSERT_EQ(manager->Start(*service), 0);
  ASSERT_EQ(manager->QueryStatus(*service, status), 0);
  EXPECT_TRUE(status == ServiceStatus::kStartPending || status == ServiceStatus::kRunning);
  ASSERT_TRUE(WaitForActiveState("rmtest-firebird.service", "active"));
  const std::string pid = Output("systemctl show -p MainPID --value rmtest-firebird");
  EXPECT_EQ(fs::read_symlink("/proc/" + pid + "/exe"), "/usr/sbin/firebird");
  ASSERT_EQ(manager->QueryStatus(*service, status), 0);
  EXPECT_EQ(status, ServiceStatus::kRunning);
  EXPECT_EQ(manager->Start(*service), platform::kErrorServiceAlreadyRunning);
  EXPECT_EQ(manager->Control(*service, ServiceControl::kPause),
            platform::kErrorInvalidServiceControl);
  std::vector<std::string> dependents;
  ASSERT_EQ(manager->EnumerateActiveDependents(*service, dependents), 0);
  EXPECT_TRUE(dependents.empty());  // multi-user.target wants it, but is no service

  ASSERT_EQ(manager->Control(*service, ServiceControl::kStop), 0);
  ASSERT_TRUE(WaitForStopped("rmtest-firebird.service"));
  EXPECT_FALSE(fs::exists("/proc/" + pid + "/exe"));

  std::unique_ptr<servicectl::ServiceHandle> other;
  EXPECT_EQ(manager->OpenService("rmtest-missing", other), platform::kErrorServiceDoesNotExist);
  std::system("systemctl mask --runtime --quiet rmtest-masked.service");
  EXPECT_EQ(manager->OpenService("rmtest-masked.service", other), platform::kErrorServiceDisabled);
}

class SystemdServiceStarter : public UnderSystemd {
 protected:
  void SlowStop(int seconds) { std::ofstream("/tmp/rm-slow-stop") << seconds; }
  double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  testing::ProgramFolder folder_{false};
};

TEST_F(SystemdServiceStarter, StopsTheActiveDependentsFirst) {
  std::system("systemctl start rmtest-dependent.service");
  ASSERT_EQ(ActiveState("rmtest-dependent.service"), "active");
  ASSERT_EQ(ActiveState("rmtest-firebird.service"), "active");
  {
    std::unique_ptr<servicectl::ServiceManager> manager;
    ASSERT_EQ(servicectl::OpenServiceManager(platform::RealEnv().Variables(), "", manager), 0);
    std::unique_ptr<servicectl::ServiceHandle> service;
    ASSERT_EQ(manager->OpenService("rmtest-firebird", service), 0);
    EXPECT_EQ(manager->Control(*service, ServiceControl::kStop),
              platform::kErrorDependentServicesRunning);
    std::vector<std::string> dependents;
    ASSERT_EQ(manager->EnumerateActiveDependents(*service, dependents), 0);
    EXPECT_EQ(dependents, std::vector<std::string>{"rmtest-dependent.service"});
  }
  TServiceStarter starter(folder_.Env());
  starter.SetServiceName("rmtest-firebird");
  starter.SetActive(true);
  EXPECT_TRUE(WaitForActiveState("rmtest-dependent.service", "inactive"));
  EXPECT_TRUE(WaitForStopped("rmtest-firebird.service"));
}

// The 1061 loop: a start written while the unit is still stopping waits the stop out, without
// spinning a core, and starts it; a stop that outlasts the bound ends the wait.
TEST_F(SystemdServiceStarter, WaitsOutASlowStopThenStartsAndGivesUpAtTheBound) {
  SlowStop(5);
  std::system("systemctl start rmtest-slow.service");
  ASSERT_EQ(ActiveState("rmtest-slow.service"), "active");
  {
    TServiceStarter starter(folder_.Env());
    starter.SetServiceName("rmtest-slow");
    starter.SetActive(true);
    EXPECT_EQ(starter.State(), TServiceState::svsStopping);
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = Clock::now();
    starter.SetState(TServiceState::svsRunning);
    const double waited = SecondsSince(start);
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    const auto cpu = [](const rusage& r) {
      return r.ru_utime.tv_sec + r.ru_stime.tv_sec +
             (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    const double share = (cpu(after) - cpu(before)) / waited;
    std::printf("pending-state loop: waited %.2f s for the stop, used %.2f %% of one core\n",
                waited, 100 * share);
    EXPECT_GT(waited, 4.0);
    EXPECT_LT(waited, 7.0);
    // Without its pause the loop asks the manager without end: a fifth of a core and more.
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(share, 0.15);  // every bus call costs several times as much here
#else
    EXPECT_LT(share, 0.05);
#endif
    const TServiceState now = starter.State();
    EXPECT_TRUE(now == TServiceState::svsRunning || now == TServiceState::svsStarting)
        << "state " << static_cast<int>(now) << ", unit " << ActiveState("rmtest-slow.service");
  }
  ASSERT_TRUE(WaitForActiveState("rmtest-slow.service", "active"));

  folder_.WriteSettings("[Settings]\nServiceWaitSeconds=1\n");
  SlowStop(3);
  TServiceStarter starter(folder_.Env());
  starter.SetServiceName("rmtest-slow");
  starter.SetActive(true);
  const auto start = Clock::now();
  EXPECT_EQ(testing::ErrorOf([&] { starter.SetState(TServiceState::svsStopped); }),
            "Service rmtest-slow was still stop pending after 1 seconds");
  EXPECT_LT(SecondsSince(start), 2.0);
  EXPECT_TRUE(WaitForActiveState("rmtest-slow.service", "inactive"));
}

TEST_F(SystemdServiceStarter, MissingUnitIsTheOSError) {
  TServiceStarter starter(folder_.Env());
  starter.SetServiceName("FirebirdServerFirebird 2.5");
  EXPECT_EQ(testing::ErrorOf([&] { starter.SetActive(true); }),
            "System Error.  Code: 1060.\r\nThe specified service does not exist as an installed "
            "service");
}

// Start, Stop and Restart over HTTP on the Firebird unit.
class SystemdServiceMethods : public testing::WebFixture {
 protected:
  void SetUp() override {
    if (sd_booted() <= 0) GTEST_SKIP() << "needs systemd as PID 1 (see systemd_container)";
    WebFixture::SetUp();
    fs::create_directories(folder_->Folder() + "/fb/Firebird_2_5/bin");
    folder_->WriteFile("registry.reg",
                       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                       "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                           folder_->Folder() + "/fb/Firebird_2_5/\"\n");
    env_.variables.registry = folder_->Folder() + "/registry.reg";
    testing::WriteTestSalts(*folder_);
    ReadKeys();
    folder_->WriteSettings(
        "[Settings]\nLocalNumber=0\n[Services]\nFirebirdServerFirebird 2.5=rmtest-firebird\n");
  }
  void TearDown() override {
    if (server_) WebFixture::TearDown();
  }
  std::string ClientId() {
    const json body = json::parse(Get("/datasnap/rest/TServerMonitor/SID").body);
    const std::string sid = body["result"][0]["fields"]["FSID"];
    return testing::Sha256Sum(testing::AsciiUtf16Le(std::string(testing::kTestLeadingSalt) + sid +
                                                    testing::kTestTrailingSalt));
  }
  // The result's code and message, and the event-log entries written meanwhile.
  std::string Call(const std::string& method) {
    env_.TakeEvents();
    const auto response = Get("/datasnap/rest/TServerMonitor/" + method + "/" + ClientId());
    const auto events = env_.TakeEvents();
    const json fields = json::parse(response.body)["result"][0]["fields"];
    std::string out = std::to_string(fields["FResultCode"].get<int>()) + " " +
                      fields["FMessage"].get<std::string>();
    for (const auto& e : events) out += " | " + std::to_string(e.level) + " " + e.message;
    return out;
  }
};

TEST_F(SystemdServiceMethods, StartStopAndRestartTheFirebirdUnit) {
  const std::string service = "FirebirdServerFirebird 2.5";
  EXPECT_EQ(Call("Start"), "0 Service started | 4 Service Start succeeded for " + service);
  ASSERT_TRUE(WaitForActiveState("rmtest-firebird.service", "active"));
  const std::string first = Output("systemctl show -p MainPID --value rmtest-firebird");
  EXPECT_EQ(Call("Restart"), "0 Service restarted | 4 Restart succeeded for " + service);
  ASSERT_TRUE(WaitForActiveState("rmtest-firebird.service", "active"));
  EXPECT_NE(Output("systemctl show -p MainPID --value rmtest-firebird"), first);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Call("Stop"),
              "0 Service stopped, All Firebird processes terminated | 4 Service "
              "Stop succeeded for " +
                  service);
    // Stop returns once the unit has stopped.
    const std::string state = ActiveState("rmtest-firebird.service");
    EXPECT_TRUE(state == "inactive" || state == "failed") << state;
  }
  folder_->WriteSettings("[Settings]\nLocalNumber=0\n");
  EXPECT_EQ(Call("Start"),
            "1 System Error.  Code: 1060.\r\nThe specified service does not exist as an "
            "installed service | 1 Service " +
                service +
                " failed to start, reason: System Error.  Code: 1060.\r\nThe specified service "
                "does not exist as an installed service");
}

}  // namespace
}  // namespace rostermark::servicectl
