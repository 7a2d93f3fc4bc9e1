// The service manager's init-script backend on real init scripts: one of the suite's own that
// runs a private Firebird server, and Debian's /etc/init.d/firebird3.0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/system_error.h"
#include "servicectl/service_manager.h"
#include "support/child_program.h"
#include "support/init_scripts.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark::servicectl {
namespace {

using Clock = std::chrono::steady_clock;

// Polls the service until it reports the status (up to 30 s).
bool WaitForStatus(ServiceManager& manager, ServiceHandle& service, ServiceStatus wanted) {
  const auto end = Clock::now() + std::chrono::seconds(30);
  ServiceStatus status{};
  while (Clock::now() < end) {
    if (manager.QueryStatus(service, status) == 0 && status == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The pid of the server that the private state folder records, or -1.
int ServerPid(const std::string& state) {
  try {
    return std::stoi(testing::ReadFile(state + "/server.pid"));
  } catch (const std::exception&) {
    return -1;
  }
}

TEST(LsbServiceManager, DrivesAFirebirdServerThroughItsInitScript) {
  testing::ProgramFolder folder(false);
  testing::TestEnv env;
  testing::InitScripts scripts(folder.Folder() + "/init.d", env);
  const std::string state = folder.Folder() + "/firebird";
  scripts.AddFirebird("rm-firebird", state, testing::FreePort());

  std::unique_ptr<ServiceManager> manager;
  ASSERT_EQ(OpenServiceManager(env.Variables(), "", manager), 0);
  std::unique_ptr<ServiceHandle> service;
  ASSERT_EQ(manager->OpenService("rm-firebird", service), 0);
  ServiceStatus status{};
  ASSERT_EQ(manager->QueryStatus(*service, status), 0);
  EXPECT_EQ(status, ServiceStatus::kStopped);
  EXPECT_EQ(manager->Control(*service, ServiceControl::kStop), platform::kErrorServiceNotActive);
  EXPECT_EQ(manager->Control(*service, ServiceControl::kContinue),
            platform::kErrorServiceNotActive);

  ASSERT_EQ(manager->Start(*service), 0);
  // The script runs in the background: the service is start pending and takes no control.
  ASSERT_EQ(manager->QueryStatus(*service, status), 0);
  EXPECT_EQ(status, ServiceStatus::kStartPending);
  EXPECT_EQ(manager->Control(*service, ServiceControl::kStop),
            platform::kErrorServiceCannotAcceptCtrl);
  EXPECT_EQ(manager->Start(*service), platform::kErrorServiceCannotAcceptCtrl);
  ASSERT_TRUE(WaitForStatus(*manager, *service, ServiceStatus::kRunning));
  const int pid = ServerPid(state);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"),
            "/usr/sbin/firebird");
  EXPECT_EQ(manager->Start(*service), platform::kErrorServiceAlreadyRunning);
  EXPECT_EQ(manager->Control(*service, ServiceControl::kPause),
            platform::kErrorInvalidServiceControl);

  ASSERT_EQ(manager->Control(*service, ServiceControl::kStop), 0);
  ASSERT_TRUE(WaitForStatus(*manager, *service, ServiceStatus::kStopped));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/exe"));
}

// Runs verb until it stops answering 1061 (an action of the script still runs); its last answer.
template <typename Verb>
int OnceNotPending(const Verb& verb) {
  int code = platform::kErrorServiceCannotAcceptCtrl;
  for (int i = 0; i < 2000 && code == platform::kErrorServiceCannotAcceptCtrl; ++i) {
    code = verb();
    if (code == platform::kErrorServiceCannotAcceptCtrl)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return code;
}

// A status run costs shells: a handle acts on what it learned a moment ago (from a status run, or
// from how its own action ended), while a status query always asks, and what was learned ages.
TEST(LsbServiceManager, AHandleActsOnWhatItJustLearnedAndQueriesAlwaysAsk) {
  testing::ProgramFolder folder(false);
  testing::TestEnv env;
  testing::InitScripts scripts(folder.Folder() + "/init.d", env);
  scripts.AddSleeper("rm-sleeper");
  scripts.SetDelay("rm-sleeper", "start", "0.2");
  scripts.SetDelay("rm-sleeper", "stop", "0.2");
  std::unique_ptr<ServiceManager> manager;
  ASSERT_EQ(OpenServiceManager(env.Variables(), "", manager), 0);
  std::unique_ptr<ServiceHandle> service;
  ASSERT_EQ(manager->OpenService("rm-sleeper", service), 0);

  ServiceStatus status{};
  ASSERT_EQ(manager->QueryStatus(*service, status), 0);
  EXPECT_EQ(status, ServiceStatus::kStopped);
  ASSERT_EQ(manager->Start(*service), 0);
  EXPECT_EQ(scripts.StatusRuns("rm-sleeper"), 1);
  // Its start ended with 0: it runs, and the stop goes ahead without asking.
  EXPECT_EQ(OnceNotPending([&] { return manager->Control(*service, ServiceControl::kStop); }), 0);
  EXPECT_EQ(OnceNotPending([&] { return manager->Start(*service); }), 0);
  EXPECT_EQ(scripts.StatusRuns("rm-sleeper"), 1);
  ASSERT_TRUE(WaitForStatus(*manager, *service, ServiceStatus::kRunning));
  EXPECT_EQ(scripts.Log("rm-sleeper"), "start\nstop\nstart\n");
  // Stopped behind the handle's back: a query sees it at once.
  ASSERT_EQ(scripts.Run("rm-sleeper", "stop"), 0);
  ASSERT_EQ(manager->QueryStatus(*service, status), 0);
  EXPECT_EQ(status, ServiceStatus::kStopped);
  // Started behind its back: a second later the handle asks again before it acts.
  ASSERT_EQ(scripts.Run("rm-sleeper", "start"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const int runs = scripts.StatusRuns("rm-sleeper");
  EXPECT_EQ(manager->Start(*service), platform::kErrorServiceAlreadyRunning);
  EXPECT_EQ(scripts.StatusRuns("rm-sleeper"), runs + 1);
  EXPECT_EQ(OnceNotPending([&] { return manager->Control(*service, ServiceControl::kStop); }), 0);
  ASSERT_TRUE(WaitForStatus(*manager, *service, ServiceStatus::kStopped));
}

TEST(LsbServiceManager, UnknownServicesAndBackendChoice) {
  testing::ProgramFolder folder(false);
  testing::TestEnv env;
  testing::InitScripts scripts(folder.Folder() + "/init.d", env);
  scripts.AddAnswering("rm-status-4", 4);
  folder.WriteFile("init.d/rm-not-executable", "#!/bin/sh\nexit 0\n");
  std::unique_ptr<ServiceManager> manager;
  ASSERT_EQ(OpenServiceManager(env.Variables(), "localhost", manager), 0);
  for (const char* name : {"rm-missing", "rm-not-executable", "", "../init.d/x"}) {
    std::unique_ptr<ServiceHandle> service;
    EXPECT_EQ(manager->OpenService(name, service), platform::kErrorServiceDoesNotExist) << name;
    EXPECT_EQ(service, nullptr);
  }
  // A script that says it knows no such service (status 4) is found out by the first verb.
  std::unique_ptr<ServiceHandle> service;
  ASSERT_EQ(manager->OpenService("rm-status-4", service), 0);
  ServiceStatus status{};
  EXPECT_EQ(manager->QueryStatus(*service, status), platform::kErrorServiceDoesNotExist);
  EXPECT_EQ(manager->Control(*service, ServiceControl::kStop), platform::kErrorServiceDoesNotExist);
  EXPECT_EQ(manager->Start(*service), platform::kErrorServiceDoesNotExist);
  EXPECT_EQ(OpenServiceManager(env.Variables(), "\\\\some-other-host", manager),
            platform::kRpcServerUnavailable);
  // Forced onto systemd where no systemd runs, the manager cannot be reached.
  if (!std::filesystem::exists("/run/systemd/system")) {
    env.variables.service_manager = "systemd";
    std::unique_ptr<ServiceManager> none;
    EXPECT_EQ(OpenServiceManager(env.Variables(), "", none), platform::kRpcServerUnavailable);
  }
}

// Debian's own script answers status 1 when stopped. The test leaves the system's server as it
// found it and does not run when it is in use.
TEST(LsbServiceManager, DebiansFirebirdInitScript) {
  if (!std::filesystem::exists("/etc/init.d/firebird3.0")) GTEST_SKIP() << "no firebird3.0";
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  std::unique_ptr<ServiceManager> manager = OpenLsbServiceManager("/etc/init.d");
  std::unique_ptr<ServiceHandle> service;
  ASSERT_EQ(manager->OpenService("firebird3.0", service), 0);
  ServiceStatus status{};
  ASSERT_EQ(manager->QueryStatus(*service, status), 0);
  if (status != ServiceStatus::kStopped) GTEST_SKIP() << "the system's Firebird server runs";
  EXPECT_EQ(manager->Control(*service, ServiceControl::kStop), platform::kErrorServiceNotActive);
  ASSERT_EQ(manager->Start(*service), 0);
  ASSERT_TRUE(WaitForStatus(*manager, *service, ServiceStatus::kRunning));
  ASSERT_EQ(manager->Control(*service, ServiceControl::kStop), 0);
  EXPECT_TRUE(WaitForStatus(*manager, *service, ServiceStatus::kStopped));
}

}  // namespace
}  // namespace rostermark::servicectl
