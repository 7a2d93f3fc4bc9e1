/*
 * Runs the service program as a child process in a folder of the test's own and judges it from
 * outside: by its event entries, standard output and error, exit code, answers over HTTP and the
 * status messages sent to a supervisor's socket. The fixture picks a port and writes settings and
 * salts first, because the child is started with whatever is on disk at that moment. Tests of a
 * running service wait for "4 Enter Service Execute" before they send a request or a signal. They
 * then stop it by signal and wait for its exit, so that the entries written while stopping are
 * there to compare.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "support/child_program.h"
#include "support/http_client.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

using testing::ChildProgram;
using testing::ProgramFolder;

// The supervisor's end of sd_notify: a datagram socket whose path goes to the child as
// NOTIFY_SOCKET, as systemd passes it.
class NotifySocket {
 public:
  // The socket must be bound before the child starts, or the child's first message would have
  // nowhere to go. The copy leaves the last byte of the zeroed address alone, so the path stays
  // terminated; the folder's path has to be short enough to fit in sun_path.
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    // A failed bind leaves fd_ at -1. Receiving then fails at once, NextWith gives an empty
    // string, and the test fails on its comparison instead of hanging.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) close(fd_), fd_ = -1;
    // The ten seconds bound one receive, not a whole NextWith call: each message that is passed
    // over starts the wait afresh.
    const timeval wait{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  }
  // Closing a Unix socket leaves its file behind, and a later bind to the same path would fail on
  // it, hence the unlink.
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  std::string Environment() const { return "NOTIFY_SOCKET=" + path_; }
  // The next message that holds `field` ("STATUS="); empty when none comes in time.
  std::string NextWith(const std::string& field) const {
    char buffer[4096];
    for (;;) {
      // A datagram arrives whole, so READY=1 and the STATUS line sent with it are returned
      // together. Messages without the field are consumed and cannot be asked for later, so calls
      // must follow the order in which the service sends. A timeout, an error and an empty message
      // all end the search with "".
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return "";
      const std::string message(buffer, static_cast<std::size_t>(n));
      if (message.find(field) != std::string::npos) return message;
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// GoogleTest builds a new fixture object for each test, so the folder, the settings and the port
// are not shared between tests.
class ServiceProgram : public ::testing::Test {
 protected:
  // LocalNumber is left out on purpose: the --check-config test relies on its absence. The salts
  // are needed because a start without them logs a level 1 entry, which would upset the tests that
  // compare the full list of entries.
  void SetUp() override {
    port_ = testing::FreePort();
    folder_.WriteSettings("[Settings]\nPortNumber=" + std::to_string(port_) + "\n");
    testing::WriteTestSalts(folder_);
  }
  std::string ProgramPath() const { return folder_.Folder() + "/RostermarkMonitorService"; }
  std::string SettingsPath() const { return folder_.SettingsFile(); }
  // Gives the HTTP status, or 0 when the request throws. As 0 is no HTTP status, callers can tell
  // a closed port from a refusal such as 403. A session is passed in through the headers.
  int EchoStatus(std::uint16_t port, const std::vector<std::string>& headers = {}) {
    try {
      return testing::Get(port, "/datasnap/rest/TServerMonitor/EchoString/x", headers).status;
    } catch (const std::runtime_error&) {
      return 0;  // nothing listens
    }
  }

  ProgramFolder folder_;
  std::uint16_t port_ = 0;
};

TEST_F(ServiceProgram, StartWritesFiveEntriesInOrderAndStopTwo) {
  ChildProgram program(folder_.Folder(), {});
  ASSERT_TRUE(program.WaitForEvent("4 Enter Service Execute")) << program.Stderr();
  EXPECT_EQ(EchoStatus(port_), 200);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  const std::vector<std::string> expected = {
      "4 Attempting to start service " + ProgramPath(),
      "4 Web Server started on Port " + std::to_string(port_),
      "4 Service Started",
      "4 Using IniFile " + SettingsPath(),
      "4 Enter Service Execute",
      "4 Service Stopped",
      "4 Exit Service Execute",
  };
  // Comparing the whole list checks the order and also that no warning or error slipped in
  // between. It has to come after Wait, since the last two entries are written during the stop.
  EXPECT_EQ(program.EventLines(), expected);
  EXPECT_EQ(program.Stdout(), "");
}

// Secrets that cannot be used, or a password others can read, are told at start-up, once.
TEST_F(ServiceProgram, SecretsProblemsAreReportedOnceAtStartUp) {
  std::filesystem::remove(folder_.Folder() + "/RostermarkMonitorService.secrets");
  folder_.WriteSettings("[Settings]\nPortNumber=" + std::to_string(port_) +
                        "\nCustomPassword=masterkey\n");
  // The mode is set after the file is written, so the child finds 0644 whatever mode the file was
  // created with.
  chmod(SettingsPath().c_str(), 0644);
  ChildProgram program(folder_.Folder(), {});
  ASSERT_TRUE(program.WaitForEvent("4 Enter Service Execute")) << program.Stderr();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  const auto lines = program.EventLines();
  // Guards the indexes below. A plain start writes five entries; the two problems come between
  // "Using IniFile" and "Enter Service Execute", which moves the latter from index 4 to index 6.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[3], "4 Using IniFile " + SettingsPath());
  EXPECT_TRUE(lines[4].starts_with("1 Client IDs cannot be checked: ")) << lines[4];
  EXPECT_EQ(lines[5], "2 CustomPassword in " + SettingsPath() +
                          " is readable by users other than its owner; make the file readable "
                          "by its owner only (chmod 600)");
  EXPECT_EQ(lines[6], "4 Enter Service Execute");
  // The warning names the setting and the file, but the password itself must not reach the event
  // log.
  for (const auto& line : lines) EXPECT_EQ(line.find("masterkey"), std::string::npos) << line;

  // Readable by its owner only: no warning.
  chmod(SettingsPath().c_str(), 0600);
  // Both causes have to be removed for the second run: SetUp's salts were deleted above, and
  // without them the level 1 entry would appear again.
  testing::WriteTestSalts(folder_);
  ChildProgram quiet(folder_.Folder(), {});
  ASSERT_TRUE(quiet.WaitForEvent("4 Enter Service Execute")) << quiet.Stderr();
  quiet.Signal(SIGTERM);
  EXPECT_EQ(quiet.Wait(), 0);
  for (const auto& line : quiet.EventLines()) {
    EXPECT_FALSE(line.starts_with("1 ") || line.starts_with("2 ")) << line;
  }
}

TEST_F(ServiceProgram, PauseEndsSessionsAndContinueListensOnTheNewPort) {
  ChildProgram program(folder_.Folder(), {}, {});
  ASSERT_TRUE(program.WaitForEvent("4 Enter Service Execute")) << program.Stderr();
  const auto first = testing::Get(port_, "/datasnap/rest/TServerMonitor/EchoString/x");
  const std::string pragma = first.Header("Pragma");
  // Only the part of the header before the first comma is sent back: "a=1,b=2" gives "a=1".
  // Without a comma, find returns npos and substr keeps the whole value.
  const std::string session = "Pragma: " + pragma.substr(0, pragma.find(','));

  program.Signal(SIGUSR1);
  ASSERT_TRUE(program.WaitForEvent("4 Service Paused"));
  EXPECT_EQ(EchoStatus(port_), 0);

  const std::uint16_t new_port = testing::FreePort();
  // The new port must be on disk before SIGUSR2, because the service is expected to take it up
  // when it resumes, without a restart.
  folder_.WriteSettings("[Settings]\nPortNumber=" + std::to_string(new_port) + "\n");
  program.Signal(SIGUSR2);
  ASSERT_TRUE(program.WaitForEvent("4 Service Resumed"));
  EXPECT_TRUE(program.WaitForEvent("4 Web Server started on Port " + std::to_string(new_port)));
  // The call without a session has to succeed first. It shows that the new port answers, so the
  // 403 that follows can only come from the old session.
  EXPECT_EQ(EchoStatus(new_port), 200);
  EXPECT_EQ(EchoStatus(new_port, {session}), 403);  // the session ended with the pause
  EXPECT_EQ(EchoStatus(port_), 0);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

TEST_F(ServiceProgram, TakenPortIsLoggedAndTheServiceRunsOnAndRetriesAfterContinue) {
  // Another program holds the port.
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Listening matters, not just binding: on Linux two sockets that both set SO_REUSEADDR can bind
  // the same port as long as neither listens. The zeroed address means all local interfaces, so
  // the service collides whichever one it binds.
  ASSERT_EQ(listen(holder, 4), 0);

  // Declared before the child so that it is bound when the child starts and, as locals are
  // destroyed in reverse order, still there when the child goes.
  const NotifySocket supervisor(folder_.Folder() + "/notify");
  ChildProgram program(folder_.Folder(), {}, {supervisor.Environment()});
  ASSERT_TRUE(program.WaitForEvent("4 Enter Service Execute")) << program.Stderr();
  const std::string reason = "Could not bind socket. Address and port are already in use.";
  const auto lines = program.EventLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "1 Web Server failed to started on Port " + std::to_string(port_) +
                          ", reason: " + reason);
  EXPECT_EQ(lines[2], "4 Service Started");
  EXPECT_TRUE(program.Running());
  // The supervisor's status line tells that nothing listens, and why.
  EXPECT_EQ(supervisor.NextWith("READY=1"),
            "READY=1\nSTATUS=running, but the web server is not listening on port " +
                std::to_string(port_) + ": " + reason);

  // The port must be free before the service resumes, as the resume is what makes it try to bind
  // again.
  close(holder);
  program.Signal(SIGUSR1);
  ASSERT_TRUE(program.WaitForEvent("4 Service Paused"));
  program.Signal(SIGUSR2);
  ASSERT_TRUE(program.WaitForEvent("4 Service Resumed"));
  EXPECT_EQ(EchoStatus(port_), 200) << program.Stderr();
  // The earlier "STATUS=running, but ..." would match this search too, but the READY=1 call has
  // already consumed it.
  EXPECT_EQ(supervisor.NextWith("STATUS=running"),
            "STATUS=running, listening on port " + std::to_string(port_));
  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(), 0);
}

// A port no socket can have fails like a taken one, visibly: one error entry, the status line,
// and a warning for each setting that did not read as written.
TEST_F(ServiceProgram, UnusablePortAndUnreadableSettingsAreToldOnce) {
  // 99999 is above 65535, the highest TCP port. Cut to 16 bits it would become 34463, a usable
  // port, so the messages below must show the number as written and nothing may be bound in its
  // place.
  folder_.WriteSettings("[Settings]\nPortNumber=99999\nLocalNumber=abc\n");
  const NotifySocket supervisor(folder_.Folder() + "/notify");
  ChildProgram program(folder_.Folder(), {}, {supervisor.Environment()});
  ASSERT_TRUE(program.WaitForEvent("4 Enter Service Execute")) << program.Stderr();
  EXPECT_EQ(supervisor.NextWith("READY=1"),
            "READY=1\nSTATUS=running, but the web server is not listening on port 99999: "
            "Invalid port number 99999");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  const std::vector<std::string> expected = {
      "4 Attempting to start service " + ProgramPath(),
      "1 Web Server failed to started on Port 99999, reason: Invalid port number 99999",
      "4 Service Started",
      "4 Using IniFile " + SettingsPath(),
      "2 LocalNumber=abc in " + SettingsPath() + " holds no digit; 0000 is used instead",
      "4 Enter Service Execute",
      "4 Service Stopped",
      "4 Exit Service Execute",
  };
  EXPECT_EQ(program.EventLines(), expected);
}

TEST_F(ServiceProgram, InstallAndUninstallWriteAndRemoveTheUnit) {
  // These variables keep the test inside its own folder: the unit and the registry file are
  // written there, and the Firebird tree is looked for there. An empty bin directory is enough for
  // the tree to be found.
  const std::string units = folder_.Folder() + "/units";
  const std::string unit = units + "/svcRostermarkMonitor.service";
  // The Firebird installation found (an archive tree here) is recorded in the registry file.
  const std::string registry = folder_.Folder() + "/registry.reg";
  const std::string tree = folder_.Folder() + "/programs/firebird/";
  std::filesystem::create_directories(tree + "bin");
  const std::vector<std::string> env = {"ROSTERMARK_UNIT_DIR=" + units,
                                        "ROSTERMARK_REGISTRY=" + registry,
                                        "ProgramFiles=" + folder_.Folder() + "/programs"};
  {
    ChildProgram install(folder_.Folder(), {"/install", "/silent"}, env);
    EXPECT_EQ(install.Wait(), 0);
    EXPECT_EQ(install.Stdout(), "");
    const std::vector<std::string> expected = {
        "4 Attempting to install service", "4 Service Installed",
        "4 Firebird found in " + tree + " (tools in " + tree + "bin/), recorded in " + registry};
    EXPECT_EQ(install.EventLines(), expected);
    EXPECT_NE(testing::ReadFile(registry).find("\n\"Bin\"=\"" + tree + "bin/\"\n"),
              std::string::npos)
        << testing::ReadFile(registry);
    EXPECT_EQ(install.Stderr().find("could not be enabled"), std::string::npos);
  }
  const std::string text = testing::ReadFile(unit);
  for (const std::string& line : std::vector<std::string>{
           "Description=Rostermark Monitor, REST maintenance service for the Firebird server",
           "Documentation=man:RostermarkMonitorService(8)", "Type=notify", "Restart=on-failure",
           "LimitNOFILE=65536", "WantedBy=multi-user.target", "Alias=rostermark-monitor.service",
           "ReadOnlyPaths=" + ProgramPath(), "ReadWritePaths=" + folder_.Folder()}) {
    // The newlines on both sides make this a match of a whole line, so a setting with something
    // added to its value would not pass.
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
  }
  // The quotes keep a program path with spaces together as one word when systemd splits the
  // command line.
  EXPECT_NE(text.find("\nExecStart=\"" + ProgramPath() + "\"\n"), std::string::npos) << text;

  // Without SILENT the outcome is printed; UNINSTALL removes the unit.
  ChildProgram uninstall(folder_.Folder(), {"-UnInstall"}, env);
  EXPECT_EQ(uninstall.Wait(), 0);
  EXPECT_NE(uninstall.Stdout().find("uninstalled"), std::string::npos) << uninstall.Stdout();
  EXPECT_FALSE(std::filesystem::exists(unit));
  // With the unit already gone there is nothing to remove, and that is reported as exit code 1,
  // not as success.
  ChildProgram again(folder_.Folder(), {"-uninstall"}, env);
  EXPECT_EQ(again.Wait(), 1);
}

TEST_F(ServiceProgram, HelpAndVersionAnswerAndExit) {
  for (const std::string help : {"--help", "-h", "/?"}) {
    ChildProgram program(folder_.Folder(), {help});
    EXPECT_EQ(program.Wait(), 0) << help;
    for (const char* listed : {"/install", "/uninstall", "/silent", "-ne", "-se <seconds>",
                               "-se:<seconds>", "--check-config", "--version"}) {
      EXPECT_NE(program.Stdout().find(listed), std::string::npos) << help << ": " << listed;
    }
    EXPECT_TRUE(program.EventLines().empty()) << help << ": the service must not run";
  }
  ChildProgram version(folder_.Folder(), {"--version"});
  EXPECT_EQ(version.Wait(), 0);
  // regex_match has to cover the entire output, final newline included. "RostermarkMonitorService
  // 1.2.3 (commit 0123456789ab, built 2024-01-31)" would pass; an extra line would not.
  EXPECT_TRUE(std::regex_match(
      version.Stdout(), std::regex("RostermarkMonitorService [0-9]+\\.[0-9]+\\.[0-9]+ \\(commit "
                                   "([0-9a-f]{12}(-dirty)?|unknown), built "
                                   "[0-9]{4}-[0-9]{2}-[0-9]{2}\\)\n")))
      << version.Stdout();
}

// A switch the program does not know is a mistake at the command line (a mistyped
// "--check-confg" run as root, say): the usage goes to standard error, the exit code is 2, and
// nothing runs: no service, no web server, no unit written, whatever known switches come with it.
TEST_F(ServiceProgram, UnknownSwitchesPrintTheUsageAndExitWithCodeTwo) {
  const std::string units = folder_.Folder() + "/units";
  // `unknown` lists the arguments that must be complained about; the rest must not be. In the long
  // case "30" belongs to "-se" and is no switch of its own, while "-sex" must not be read as "-se"
  // with the value "x". "--help" beside a mistake does not rescue the run.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> unknown;
  } cases[] = {
      {{"--check-confg"}, {"--check-confg"}},
      {{"-v"}, {"-v"}},
      {{"/V"}, {"/V"}},
      {{"-sex"}, {"-sex"}},
      {{"--help-me"}, {"--help-me"}},
      {{"-ne", "-se", "30", "-bogus", "/Install2"}, {"-bogus", "/Install2"}},
      {{"/install", "/silent", "-x"}, {"-x"}},
      {{"--help", "--verison"}, {"--verison"}},
      {{"--check-config", "-q"}, {"-q"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += " " + arg;
    // The units folder is not created here, so its mere existence afterwards would show that
    // "/install" had been carried out in spite of the unknown switch.
    ChildProgram program(folder_.Folder(), c.args, {"ROSTERMARK_UNIT_DIR=" + units});
    // A service would still be running when the wait ends (-1).
    EXPECT_EQ(program.Wait(std::chrono::seconds(5)), 2) << line << "\n" << program.Stderr();
    const std::string err = program.Stderr();
    for (const auto& unknown : c.unknown) {
      EXPECT_NE(err.find("RostermarkMonitorService: unknown switch " + unknown + "\n"),
                std::string::npos)
          << line << ": " << err;
    }
    EXPECT_NE(err.find("Usage: RostermarkMonitorService [switches]"), std::string::npos) << line;
    EXPECT_NE(err.find("--check-config"), std::string::npos) << line;
    for (const auto& arg : c.args) {
      if (std::find(c.unknown.begin(), c.unknown.end(), arg) != c.unknown.end()) continue;
      EXPECT_EQ(err.find("unknown switch " + arg + "\n"), std::string::npos) << line << ": " << arg;
    }
    EXPECT_EQ(program.Stdout(), "") << line;
    EXPECT_TRUE(program.EventLines().empty()) << line << ": the service must not run";
    EXPECT_EQ(EchoStatus(port_), 0) << line << ": nothing may listen";
    EXPECT_FALSE(std::filesystem::exists(units)) << line << ": nothing may be installed";
  }
}

// The switches of a service run, in every form they take, start the service without a word,
// and reach the methods of every REST session: with "-ne" a call without a SID is answered,
// without it the same call is refused.
TEST_F(ServiceProgram, KnownRunSwitchesStartTheServiceAndReachItsSessions) {
  const std::string drive_info = "/datasnap/rest/TServerMonitor/DriveInfo/C/";
  const std::string refused = "\"FMessage\":\"SID invalid or expired\"";
  {
    // Covers a value as the next argument, after a colon and joined to the switch, with either
    // prefix and in either case.
    ChildProgram program(folder_.Folder(), {"-ne", "-se", "30", "-SE:5", "/NE", "-se45"});
    ASSERT_TRUE(program.WaitForEvent("4 Enter Service Execute")) << program.Stderr();
    EXPECT_EQ(EchoStatus(port_), 200);
    const std::string body = testing::Get(port_, drive_info).body;
    EXPECT_EQ(body.find(refused), std::string::npos) << body;
    // The missing refusal alone would also hold for an empty or otherwise failed answer, so
    // success is checked as well.
    EXPECT_NE(body.find("\"FResultCode\":0"), std::string::npos) << body;
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.Stderr().find("unknown switch"), std::string::npos) << program.Stderr();
  }
  // Uses the same port, so the first child must have exited. "-se" is kept and only "-ne" dropped,
  // which ties the refusal to the missing "-ne".
  ChildProgram strict(folder_.Folder(), {"-se", "30"});
  ASSERT_TRUE(strict.WaitForEvent("4 Enter Service Execute")) << strict.Stderr();
  const std::string body = testing::Get(port_, drive_info).body;
  EXPECT_NE(body.find(refused), std::string::npos) << body;
  strict.Signal(SIGTERM);
  EXPECT_EQ(strict.Wait(), 0);
}

// --check-config against Debian's Firebird packages on this machine, as installed and before the
// administrator's step: one line per check, Debian's own password file named as the source, the
// server's security database not offered as an alias, and exit code 1 while LocalNumber is unset.
// (The checks that log on are in config_check_itest, against a server that runs.)
TEST_F(ServiceProgram, CheckConfigReportsEachCheckAndFailsOnProblems) {
  // Neither the registry file nor the programs folder exists, so no Firebird is found through them
  // and the search ends at the Debian packages.
  const std::vector<std::string> env = {"ROSTERMARK_REGISTRY=" + folder_.Folder() + "/none.reg",
                                        "ProgramFiles=" + folder_.Folder() + "/programs"};
  const auto lines_of = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  // True if one line starts with the level, names the check and holds the text. The space before
  // the name and the colon after it keep "port" from matching inside a longer word.
  const auto has = [](const std::vector<std::string>& lines, const std::string& level,
                      const std::string& check, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(level) && line.find(" " + check + ": ") != std::string::npos &&
             line.find(text) != std::string::npos;
    });
  };
  {
    ChildProgram check(folder_.Folder(), {"--check-config"}, env);
    EXPECT_EQ(check.Wait(std::chrono::seconds(30)), 1) << check.Stdout();
    const auto lines = lines_of(check.Stdout());
    EXPECT_TRUE(has(lines, "FAIL", "settings", "LocalNumber is empty in " + SettingsPath()))
        << check.Stdout();
    EXPECT_TRUE(has(lines, "ok", "secrets", "salts usable")) << check.Stdout();
    EXPECT_TRUE(has(lines, "ok", "firebird", "debian installation, tools in /usr/bin/"));
    for (const char* tool :
         {"/usr/bin/gbak", "/usr/bin/gfix", "/usr/bin/fbstat", "/usr/bin/isql-fb"}) {
      EXPECT_TRUE(has(lines, "ok", "tools", tool)) << tool << "\n" << check.Stdout();
    }
    EXPECT_TRUE(has(lines, "ok", "password", "ISC_PASSWORD in /etc/firebird/3.0/SYSDBA.password"))
        << check.Stdout();
    EXPECT_TRUE(has(lines, "warning", "aliases", "none in /etc/firebird/3.0/ but the server's own"))
        << check.Stdout();
    EXPECT_TRUE(has(lines, "ok", "port", std::to_string(port_) + " is free")) << check.Stdout();
    EXPECT_TRUE(check.EventLines().empty());
  }
  // Everything wrong at once: each named, with what to do.
  folder_.WriteSettings("[Settings]\nPortNumber=99999\nLocalNumber=abc\n");
  std::filesystem::remove(folder_.Folder() + "/RostermarkMonitorService.secrets");
  std::vector<std::string> broken = env;
  // Points the search for system files at a folder that does not exist, which hides the Debian
  // installation found in the first run.
  broken.push_back("ROSTERMARK_SYSTEM_ROOT=" + folder_.Folder() + "/nosystem");
  ChildProgram check(folder_.Folder(), {"--check-config"}, broken);
  EXPECT_EQ(check.Wait(), 1) << check.Stdout();
  const auto lines = lines_of(check.Stdout());
  // Four failures from a single run show that the checks go on after the first problem instead of
  // stopping there.
  EXPECT_TRUE(has(lines, "FAIL", "settings", "LocalNumber=abc")) << check.Stdout();
  EXPECT_TRUE(has(lines, "FAIL", "secrets", "LeadingSalt")) << check.Stdout();
  EXPECT_TRUE(has(lines, "FAIL", "firebird", "does not appear to be registered")) << check.Stdout();
  EXPECT_TRUE(has(lines, "FAIL", "port", "PortNumber 99999 is not a TCP port")) << check.Stdout();
}

}  // namespace
}  // namespace rostermark
