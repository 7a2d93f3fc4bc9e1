// Start, Stop and Restart end to end: real HTTP over loopback into the web module, the service
// manager's init-script backend, and an init script that runs a private Firebird server of the
// test suite's own (tests/fixtures/firebird-init.sh), mapped from the service name through the
// settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/client_id_check.h"
#include "support/child_program.h"
#include "support/event_capture.h"
#include "support/init_scripts.h"
#include "support/time_auth_support.h"
#include "support/web_fixture.h"

extern char** environ;

namespace rostermark {
namespace {

using nlohmann::json;
using Event = testing::EventEntry;

constexpr char kBase[] = "/datasnap/rest/TServerMonitor/";
constexpr char kService[] = "FirebirdServerFirebird 2.5";
constexpr char kNoSuchService[] =
    "System Error.  Code: 1060.\r\nThe specified service does not exist as an installed service";

// The server's state lives for the whole suite, so its security database is built once.
std::string* firebird_state = nullptr;
int firebird_port = 0;

// Makes every SIGKILL this process sends fail with EPERM, on all its threads: root holds the
// right to end any process, so this is how a process that cannot be ended is had.
bool RefuseSigkill() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGKILL, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

class ServiceMethods : public testing::WebFixture {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rm-fbsvc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    firebird_state = new std::string(pattern);
    firebird_port = testing::FreePort();
  }
  static void TearDownTestSuite() {
    std::system(
        ("sh '" RM_FIREBIRD_FIXTURE_SCRIPT_DIR "/firebird-stop.sh' '" + *firebird_state + "'")
            .c_str());
    std::filesystem::remove_all(*firebird_state);
    delete firebird_state;
  }

  void SetUp() override {
    WebFixture::SetUp();
    scripts_ = std::make_unique<testing::InitScripts>(Path("init.d"), env_);
    scripts_->AddFirebird("rm-firebird", *firebird_state, firebird_port);
    std::filesystem::create_directories(Path("fb/Firebird_2_5/bin"));
    folder_->WriteFile("registry.reg",
                       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                       "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                           Path("fb/Firebird_2_5/") + "\"\n");
    env_.variables.registry = Path("registry.reg");
    testing::WriteTestSalts(*folder_);
    InitTimeAuth(env_, platform::RealEnv().Now());
    folder_->WriteSettings(std::string("[Settings]\nLocalNumber=0\n[Services]\n") + kService +
                           "=rm-firebird\n");
  }
  void TearDown() override {
    WebFixture::TearDown();
    scripts_.reset();
  }

  std::string Path(const std::string& relative) const { return folder_->Folder() + "/" + relative; }
  std::string ClientId() {
    const json body = json::parse(Get(std::string(kBase) + "SID").body);
    const std::string sid = body["result"][0]["fields"]["FSID"];
    return testing::Sha256Sum(testing::AsciiUtf16Le(std::string(testing::kTestLeadingSalt) + sid +
                                                    testing::kTestTrailingSalt));
  }
  // Calls method with the client ID; the record's fields, the entries written in events_.
  json Call(const std::string& method, const std::string& clid) {
    testing::EventCapture capture;
    const auto response = Get(kBase + method + "/" + clid);
    events_ = capture.Entries();
    EXPECT_EQ(response.status, 200);
    const json body = json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.contains("result")) {
      ADD_FAILURE() << response.body;
      return json::object();
    }
    const json fields = body["result"][0]["fields"];
    EXPECT_EQ(fields["FStatus"], "");
    EXPECT_EQ(fields["FValue"], "");
    return fields;
  }
  bool Running() { return scripts_->Run("rm-firebird", "status") == 0; }
  int ServerPid() { return std::stoi(testing::ReadFile(*firebird_state + "/server.pid")); }

  // In a death test's child: runs a copy of a program as a leftover server process (holding
  // none of the death test's pipes), makes SIGKILL fail, calls Stop and prints
  // "[code|message|entries|level|entry|survived or ended]", then exits 0.
  void StopWithALeftoverThatCannotBeEnded(const std::string& leftover) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    char arg0[] = "firebird";
    char arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, leftover.c_str(), &actions, nullptr, argv, environ) != 0) _exit(4);
    if (!RefuseSigkill()) _exit(3);
    const json fields = Call("Stop", ClientId());
    const bool survived = kill(pid, 0) == 0;
    kill(pid, SIGTERM);
    fprintf(stderr, "[%d|%s|%zu|%d|%s|%s]", fields["FResultCode"].get<int>(),
            fields["FMessage"].get<std::string>().c_str(), events_.size(),
            events_.empty() ? 0 : events_[0].level,
            events_.empty() ? "" : events_[0].message.c_str(), survived ? "survived" : "ended");
    // _exit skips the destructors and the suite's tear-down: remove their folders here.
    std::error_code ec;
    std::filesystem::remove_all(folder_->Folder(), ec);
    std::filesystem::remove_all(*firebird_state, ec);
    _exit(0);
  }

  std::unique_ptr<testing::InitScripts> scripts_;
  std::vector<Event> events_;
};

TEST_F(ServiceMethods, StartStopAndRestartDriveTheFirebirdServer) {
  const std::string service = kService;
  json fields = Call("Start", ClientId());
  EXPECT_EQ(fields["FOperation"], "doStart");
  EXPECT_EQ(fields["FResultCode"], 0);
  EXPECT_EQ(fields["FMessage"], "Service started");
  EXPECT_EQ(events_, (std::vector<Event>{{4, "Service Start succeeded for " + service}}));
  ASSERT_TRUE(scripts_->WaitForStatus("rm-firebird", 0, 30000));
  const int first = ServerPid();

  // A running server is stopped and started again.
  fields = Call("Start", ClientId());
  EXPECT_EQ(fields["FMessage"], "Service started");
  ASSERT_TRUE(scripts_->WaitForStatus("rm-firebird", 0, 30000));
  const int second = ServerPid();
  EXPECT_NE(second, first);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first) + "/exe"));

  fields = Call("Restart", ClientId());
  EXPECT_EQ(fields["FOperation"], "doRestart");
  EXPECT_EQ(fields["FResultCode"], 0);
  EXPECT_EQ(fields["FMessage"], "Service restarted");
  EXPECT_EQ(events_, (std::vector<Event>{{4, "Restart succeeded for " + service}}));
  ASSERT_TRUE(scripts_->WaitForStatus("rm-firebird", 0, 30000));
  EXPECT_NE(ServerPid(), second);

  // Stopped, and stopped again: no error either time, and KillTasks runs both times.
  for (int round = 0; round < 2; ++round) {
    fields = Call("Stop", ClientId());
    EXPECT_EQ(fields["FOperation"], "doStop");
    EXPECT_EQ(fields["FResultCode"], 0);
    EXPECT_EQ(fields["FMessage"], "Service stopped, All Firebird processes terminated");
    EXPECT_EQ(events_, (std::vector<Event>{{4, "Service Stop succeeded for " + service}}));
    EXPECT_FALSE(Running());
  }
}

TEST_F(ServiceMethods, FailuresAreTheMessageAndOneErrorEntry) {
  ASSERT_EQ(scripts_->Run("rm-firebird", "start"), 0);
  const std::string failed = std::string("Service ") + kService + " failed to ";
  struct Case {
    const char* method;
    const char* verb;
  } methods[] = {{"Start", "start"}, {"Stop", "stop"}, {"Restart", "restart"}};
  // A refused client ID touches nothing: the server keeps running.
  for (const auto& m : methods) {
    const json fields = Call(m.method, "not-a-client-id");
    EXPECT_EQ(fields["FResultCode"], 1) << m.method;
    EXPECT_EQ(fields["FMessage"], "Invalid Client ID") << m.method;
    EXPECT_EQ(events_, (std::vector<Event>{{1, failed + m.verb + ", reason: Invalid Client ID"}}));
  }
  EXPECT_TRUE(Running());
  EXPECT_EQ(scripts_->Run("rm-firebird", "stop"), 0);

  // Without the mapping the service name is used as it stands, and there is no such service.
  folder_->WriteSettings("[Settings]\nLocalNumber=0\n");
  for (const auto& m : methods) {
    const json fields = Call(m.method, ClientId());
    EXPECT_EQ(fields["FResultCode"], 1) << m.method;
    EXPECT_EQ(fields["FMessage"], kNoSuchService) << m.method;
    EXPECT_EQ(events_, (std::vector<Event>{{1, failed + m.verb + ", reason: " + kNoSuchService}}));
  }

  // Stop without LocalNumber fails after the service has stopped.
  folder_->WriteSettings(std::string("[Services]\n") + kService + "=rm-firebird\n");
  ASSERT_EQ(scripts_->Run("rm-firebird", "start"), 0);
  const json fields = Call("Stop", ClientId());
  EXPECT_EQ(fields["FResultCode"], 1);
  // The answer names the settings file; the entry says where it lies.
  EXPECT_EQ(fields["FMessage"], "LocalNumber not specifed in RostermarkMonitorService.ini");
  EXPECT_EQ(events_, (std::vector<Event>{{1, failed + "stop, reason: LocalNumber not specifed in " +
                                                 folder_->SettingsFile()}}));
  EXPECT_FALSE(Running());
}

TEST_F(ServiceMethods, StopWhoseProcessesDidNotAllEndIsCodeOneWithTheSuccessEntry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string leftover = Path("fb/Firebird_2_5/bin/firebird");
  std::filesystem::copy_file("/bin/sleep", leftover);
  EXPECT_EXIT(StopWithALeftoverThatCannotBeEnded(leftover), ::testing::ExitedWithCode(0),
              "\\[1\\|Service stopped, One or more Firebird processes did not terminate\\|1\\|4\\|"
              "Service Stop succeeded for FirebirdServerFirebird 2.5\\|survived\\]");
}

}  // namespace
}  // namespace rostermark
