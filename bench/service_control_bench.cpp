// Stop + Start of a real Firebird service through REST (the service program's Stop, then Start,
// then waiting until the service runs again) next to the same by hand in the same run: under
// systemd "systemctl stop; systemctl start" of the unit, elsewhere the init script's "stop;
// start". Both end when the server accepts logins again (the unit is active, or the init
// script's start, which waits for a login, has ended: by hand when it returns, through the
// service when the service's lock of the script is free again). Prints, for the stop and for the
// start with the wait for running, the fastest and the median of interleaved rounds, and our
// overhead from the fastest of each phase: the server itself takes either about 0.2 s or about 5 s
// to end after SIGTERM, at random, which swamps a median of few rounds.
//
// Under systemd it needs a real systemd as PID 1: run it in the tests' throw-away container,
//   sh tests/fixtures/systemd-container.sh $PWD $PWD/build build/bench/service_control_bench
// Run directly on a host without systemd, it measures the init-script backend.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/sha256_time_auth.h"
#include "platform/env.h"
#include "platform/script_runner.h"
#include "servicectl/service_manager.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using rostermark::servicectl::ServiceStatus;

constexpr char kLeadingSalt[] = "0123456789abcdefghijklmnopqrstuv";
constexpr char kTrailingSalt[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&";
constexpr int kRounds = 15;

std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

// One GET on a new connection; the whole answer, or "" when nothing answers.
std::string Get(std::uint16_t port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "";
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  if (write(fd, request.data(), request.size()) < 0) return "";
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  close(fd);
  return answer;
}

// Runs a program to its end as an init system runs a script, as the service's init-script
// backend does too, so that the server a script starts is the same whoever started it; its exit
// status.
int Run(const std::vector<std::string>& args) {
  return rostermark::platform::RunDetached(args, std::chrono::minutes(2));
}

// The duration of the init script's last start or stop in milliseconds, as it wrote it.
double LastActionMs(const std::string& file) {
  std::ifstream in(file);
  double us = 0;
  for (double value; in >> value;) us = value;
  return us / 1000;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const bool systemd = sd_booted() > 0;
  const std::string work = "/tmp/rm-service-bench-" + std::to_string(getpid());
  const std::string fixtures = RM_SOURCE_DIR "/tests/fixtures";
  const std::string state = work + "/firebird";
  const std::string port = std::to_string(FreePort());
  fs::create_directories(work + "/fb/Firebird_2_5/bin");

  std::vector<std::string> stop_by_hand;
  std::string lock_file;  // the init-script backend's lock of the service
  std::vector<std::string> start_by_hand;
  if (systemd) {
    std::ofstream("/etc/systemd/system/rmbench-firebird.service")
        << "[Service]\nType=forking\nPIDFile=" << state << "/server.pid\nExecStart=/bin/sh "
        << fixtures << "/firebird-start.sh " << state << " " << port << "\nExecStop=/bin/sh "
        << fixtures << "/firebird-stop.sh " << state << "\n";
    Run({"/bin/systemctl", "daemon-reload"});
    stop_by_hand = {"/bin/systemctl", "stop", "rmbench-firebird.service"};
    start_by_hand = {"/bin/systemctl", "start", "rmbench-firebird.service"};
  } else {
    const std::string script = work + "/init.d/rmbench-firebird";
    fs::create_directories(work + "/init.d");
    // It writes how long each start and stop took, whoever ran it, so that the time around
    // the script can be told from the script's own, which varies by hundreds of milliseconds.
    std::ofstream(script) << "#!/bin/sh\nbegan=$(date +%s%N)\nsh " << fixtures
                          << "/firebird-init.sh " << state << " " << port
                          << " \"$@\"\nrc=$?\n[ \"$1\" = status ] || echo $(( ($(date +%s%N) - "
                             "began) / 1000 )) >>"
                          << work << "/action-us\nexit $rc\n";
    chmod(script.c_str(), 0755);
    setenv("ROSTERMARK_SERVICE_MANAGER", "lsb", 1);
    setenv("ROSTERMARK_INIT_DIR", (work + "/init.d").c_str(), 1);
    lock_file = work + "/init.d/rostermark-rmbench-firebird.lock";
    stop_by_hand = {script, "stop"};
    start_by_hand = {script, "start"};
  }

  // The service program beside its settings, secrets and an installation folder for KillTasks.
  const std::string program = work + "/RostermarkMonitorService";
  fs::copy_file(RM_PROGRAM_FILE, program);
  const std::uint16_t http_port = FreePort();
  std::ofstream(work + "/RostermarkMonitorService.ini")
      << "[Settings]\nPortNumber=" << http_port
      << "\nLocalNumber=0\n[Services]\nFirebirdServerFirebird 2.5=rmbench-firebird\n";
  std::ofstream(work + "/RostermarkMonitorService.secrets")
      << "[Secrets]\nLeadingSalt=" << kLeadingSalt << "\nTrailingSalt=" << kTrailingSalt << "\n";
  chmod((work + "/RostermarkMonitorService.secrets").c_str(), 0600);
  std::ofstream(work + "/registry.reg")
      << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Firebird "
         "Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\""
      << work << "/fb/Firebird_2_5/\"\n";
  setenv("ROSTERMARK_REGISTRY", (work + "/registry.reg").c_str(), 1);
  setenv("ROSTERMARK_EVENTLOG", systemd ? "" : "stderr", 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t service = -1;
  posix_spawn(&service, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string sid_answer;
  for (int i = 0; i < 500 && sid_answer.empty(); ++i) {
    sid_answer = Get(http_port, "/datasnap/rest/TServerMonitor/SID");
    if (sid_answer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto at = sid_answer.find("\"FSID\":\"");
  if (at == std::string::npos) {
    std::fprintf(stderr, "the service program did not answer: %s\n", sid_answer.c_str());
    return 1;
  }
  const rostermark::TimeAuthKeys keys{kLeadingSalt, kTrailingSalt, {}};
  const std::string clid = rostermark::SaltedHash(keys, sid_answer.substr(at + 8, 64));

  // The variables set above, read as the service program reads them.
  const rostermark::platform::RealHostEnv host;
  std::unique_ptr<rostermark::servicectl::ServiceManager> manager;
  std::unique_ptr<rostermark::servicectl::ServiceHandle> handle;
  if (rostermark::servicectl::OpenServiceManager(host.Variables(), "", manager) != 0 ||
      manager->OpenService("rmbench-firebird", handle) != 0) {
    std::fprintf(stderr, "no service manager or no service\n");
    return 1;
  }
  const auto running = [&] {
    ServiceStatus status{};
    return manager->QueryStatus(*handle, status) == 0 && status == ServiceStatus::kRunning;
  };
  Run(start_by_hand);

  std::vector<double> ours_stop;
  std::vector<double> ours_start;
  std::vector<double> hand_stop;
  std::vector<double> hand_start;
  // Init scripts: each round's time around the scripts, through REST and by hand.
  std::vector<double> ours_around;
  std::vector<double> hand_around;
  std::vector<double> ours_stop_around;
  const std::string action_times = work + "/action-us";
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    const std::string stopped = Get(http_port, "/datasnap/rest/TServerMonitor/Stop/" + clid);
    ours_stop.push_back(MillisecondsSince(start));
    double scripts_ms = LastActionMs(action_times);
    ours_stop_around.push_back(ours_stop.back() - scripts_ms);
    start = Clock::now();
    const std::string started = Get(http_port, "/datasnap/rest/TServerMonitor/Start/" + clid);
    if (systemd) {
      while (!running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      // The start script runs in the background while the service holds its lock: the start
      // has ended, as the script's own start by hand ends, when the lock is free again.
      const int lock = open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
      flock(lock, LOCK_EX);
      close(lock);
    }
    ours_start.push_back(MillisecondsSince(start));
    scripts_ms += LastActionMs(action_times);
    ours_around.push_back(ours_stop.back() + ours_start.back() - scripts_ms);
    if (!running()) ++failures;
    if (stopped.find("\"FResultCode\":0") == std::string::npos ||
        started.find("\"FResultCode\":0") == std::string::npos) {
      ++failures;
    }

    start = Clock::now();
    failures += Run(stop_by_hand) != 0;
    hand_stop.push_back(MillisecondsSince(start));
    start = Clock::now();
    scripts_ms = LastActionMs(action_times);
    start = Clock::now();
    failures += Run(start_by_hand) != 0;
    hand_start.push_back(MillisecondsSince(start));
    scripts_ms += LastActionMs(action_times);
    hand_around.push_back(hand_stop.back() + hand_start.back() - scripts_ms);
  }
  Run(stop_by_hand);
  kill(service, SIGTERM);
  waitpid(service, nullptr, 0);
  if (systemd) {
    fs::remove("/etc/systemd/system/rmbench-firebird.service");
    Run({"/bin/systemctl", "daemon-reload"});
  }
  fs::remove_all(work);

  const auto fastest = [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  };
  std::printf("backend: %s, %d rounds            fastest     median\n",
              systemd ? "systemd" : "init script", kRounds);
  std::printf("  Stop through REST:                 %8.1f ms %8.1f ms\n", fastest(ours_stop),
              Median(ours_stop));
  std::printf("  stop by hand:                      %8.1f ms %8.1f ms\n", fastest(hand_stop),
              Median(hand_stop));
  std::printf("  Start through REST until running:  %8.1f ms %8.1f ms\n", fastest(ours_start),
              Median(ours_start));
  std::printf("  start by hand:                     %8.1f ms %8.1f ms\n", fastest(hand_start),
              Median(hand_start));
  std::printf("  overhead of Stop + Start (fastest phases): %.1f ms\n",
              fastest(ours_stop) + fastest(ours_start) - fastest(hand_stop) - fastest(hand_start));
  if (!systemd) {
    // The same from the time around the scripts, which their own varying length leaves out.
    std::printf(
        "  time around the scripts, Stop + Start through REST: %.1f ms (median), by hand: "
        "%.1f ms (median)\n  overhead of Stop + Start (medians around the scripts): "
        "%.1f ms\n",
        Median(ours_around), Median(hand_around), Median(ours_around) - Median(hand_around));
    std::printf("  of which around the stop script through REST: %.1f ms (median)\n",
                Median(ours_stop_around));
  }
  if (failures != 0) std::printf("  FAILED calls: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
