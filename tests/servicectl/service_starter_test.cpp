// The service controller on real init scripts through the service manager's LSB backend: the
// stop on activation, the wait-out of a stopping service before a start, the bound on that wait,
// the handles' lifetime, and the OS error texts.
#include "servicectl/service_starter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/error_of.h"
#include "support/init_scripts.h"
#include "support/program_folder.h"

namespace rostermark::servicectl {
namespace {

using testing::ErrorOf;
using Clock = std::chrono::steady_clock;

class ServiceStarterTest : public ::testing::Test {
 protected:
  ServiceStarterTest() : scripts_(folder_.Folder() + "/init.d", env_) {
    scripts_.AddSleeper("rm-sleeper");
    folder_.WriteSettings("[Services]\nSleeper Service=rm-sleeper\n");
  }

  double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  testing::ProgramFolder folder_{false};
  testing::TestEnv& env_ = folder_.Env();
  testing::InitScripts scripts_;
};

TEST_F(ServiceStarterTest, ActivationStopsARunningServiceAndLeavesAStoppedOneAlone) {
  ASSERT_EQ(scripts_.Run("rm-sleeper", "start"), 0);
  {
    TServiceStarter starter(env_);
    starter.SetServiceName("Sleeper Service");
    EXPECT_EQ(starter.State(), TServiceState::svsStopped);  // inactive: the stored value
    starter.SetActive(true);
    EXPECT_TRUE(scripts_.WaitForStatus("rm-sleeper", 3));
    EXPECT_EQ(starter.State(), TServiceState::svsStopped);
  }
  {
    TServiceStarter starter(env_);
    starter.SetServiceName("Sleeper Service");
    starter.SetActive(true);
    starter.SetState(TServiceState::svsStopped);
    EXPECT_EQ(starter.State(), TServiceState::svsStopped);
  }
  EXPECT_EQ(scripts_.Log("rm-sleeper"), "start\nstop\n");
}

TEST_F(ServiceStarterTest, RunningWaitsOutAStoppingServiceThenStartsItWithoutWaiting) {
  ASSERT_EQ(scripts_.Run("rm-sleeper", "start"), 0);
  scripts_.SetDelay("rm-sleeper", "stop", "1");
  scripts_.SetDelay("rm-sleeper", "start", "1");
  TServiceStarter starter(env_);
  starter.SetServiceName("Sleeper Service");
  starter.SetActive(true);
  EXPECT_EQ(starter.State(), TServiceState::svsStopping);
  const auto start = Clock::now();
  starter.SetState(TServiceState::svsRunning);
  const double waited = SecondsSince(start);
  EXPECT_GT(waited, 0.8);  // the stop took a second
  EXPECT_LT(waited, 1.8);  // and the start's own second was not waited for
  EXPECT_EQ(starter.State(), TServiceState::svsStarting);
  // The start stays pending until its script has ended, which on a busy machine can be a
  // while after the service itself is up.
  TServiceState now = starter.State();
  for (const auto end = Clock::now() + std::chrono::seconds(10);
       now == TServiceState::svsStarting && Clock::now() < end; now = starter.State()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(now, TServiceState::svsRunning);
  EXPECT_EQ(scripts_.Run("rm-sleeper", "status"), 0);
  EXPECT_EQ(scripts_.Log("rm-sleeper"), "start\nstop\nstart\n");
}

TEST_F(ServiceStarterTest, AServiceThatStaysPendingEndsTheWaitAtTheBound) {
  folder_.WriteSettings(
      "[Settings]\nServiceWaitSeconds=1\n[Services]\nSleeper Service=rm-sleeper\n");
  ASSERT_EQ(scripts_.Run("rm-sleeper", "start"), 0);
  scripts_.SetDelay("rm-sleeper", "stop", "4");
  TServiceStarter starter(env_);
  starter.SetServiceName("Sleeper Service");
  starter.SetActive(true);
  const auto start = Clock::now();
  EXPECT_EQ(ErrorOf([&] { starter.SetState(TServiceState::svsStopped); }),
            "Service Sleeper Service was still stop pending after 1 seconds");
  EXPECT_GT(SecondsSince(start), 0.9);
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_EQ(starter.State(), TServiceState::svsStopping);
  EXPECT_TRUE(scripts_.WaitForStatus("rm-sleeper", 3));
}

TEST_F(ServiceStarterTest, HandlesLiveUntilTheServiceOrMachineChanges) {
  TServiceStarter starter(env_);
  starter.SetServiceName("rm-sleeper");
  ASSERT_NE(starter.Handle(), nullptr);
  std::filesystem::remove(scripts_.Folder() + "/rm-sleeper");
  // The same name keeps the open service; it is not looked up again.
  starter.SetServiceName("rm-sleeper");
  EXPECT_EQ(starter.Handle()->Name(), "rm-sleeper");
  starter.SetMachineName("localhost");
  EXPECT_EQ(ErrorOf([&] { starter.Handle(); }),
            "System Error.  Code: 1060.\r\nThe specified service does not exist as an installed "
            "service");
  // Active with no name reads as stopped without asking the manager.
  scripts_.AddSleeper("rm-sleeper");
  starter.SetServiceName("rm-sleeper");
  starter.SetActive(true);
  starter.SetServiceName("");
  EXPECT_EQ(starter.State(), TServiceState::svsStopped);
}

TEST_F(ServiceStarterTest, RefusalsRaiseTheOSErrorText) {
  scripts_.AddAnswering("rm-unknown", 4);  // LSB: no such service
  ASSERT_EQ(scripts_.Run("rm-sleeper", "start"), 0);
  struct Case {
    const char* name;
    const char* machine;
    TServiceState state;
    const char* message;
  } cases[] = {
      {"FirebirdServerFirebird 2.5", "", TServiceState::svsStopped,
       "System Error.  Code: 1060.\r\nThe specified service does not exist as an installed "
       "service"},
      {"rm-unknown", "", TServiceState::svsStopped,
       "System Error.  Code: 1060.\r\nThe specified service does not exist as an installed "
       "service"},
      {"rm-sleeper", "\\\\elsewhere", TServiceState::svsStopped,
       "System Error.  Code: 1722.\r\nThe RPC server is unavailable"},
  };
  for (const auto& c : cases) {
    TServiceStarter starter(env_);
    starter.SetServiceName(c.name);
    starter.SetMachineName(c.machine);
    EXPECT_EQ(ErrorOf([&] { starter.SetActive(true); }), c.message) << c.name;
  }
  // A running service cannot be paused: stopping it first is what makes the system's sequence
  // work. Written while inactive, the pause is only stored; activation sends it.
  TServiceStarter starter(env_);
  starter.SetServiceName("rm-sleeper");
  starter.SetState(TServiceState::svsPaused);
  EXPECT_EQ(ErrorOf([&] { starter.SetActive(true); }),
            "System Error.  Code: 1052.\r\nThe requested control is not valid for this service");
  EXPECT_EQ(scripts_.Run("rm-sleeper", "status"), 0);
}

}  // namespace
}  // namespace rostermark::servicectl
