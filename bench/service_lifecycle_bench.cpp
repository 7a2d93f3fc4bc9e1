// Start and stop of the real service program (with client-ID salts, so the client-ID window is
// built during the start): time from process start to the first answered HTTP request, and
// from SIGTERM to exit with 32 idle keep-alive connections open, next to the
// time to start and reap a program that does nothing (/bin/true), measured in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPort = 18111;

// A copy of the built program with its settings in a temporary folder.
std::string PrepareProgram() {
  const fs::path folder = fs::temp_directory_path() / ("rm-lifecycle-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path program = folder / "RostermarkMonitorService";
  fs::copy_file(RM_PROGRAM_FILE, program, fs::copy_options::overwrite_existing);
  std::ofstream(folder / "RostermarkMonitorService.ini")
      << "[Settings]\nPortNumber=" << kPort << "\n";
  // With salts, so the client-ID window is built in the background during the start.
  const fs::path secrets = folder / "RostermarkMonitorService.secrets";
  std::ofstream(secrets) << "[Secrets]\nLeadingSalt=" << std::string(32, 'L')
                         << "\nTrailingSalt=" << std::string(31, 'T') << "\n";
  fs::permissions(secrets, fs::perms::owner_read | fs::perms::owner_write);
  return program.string();
}

pid_t Spawn(const std::string& program) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Opens a connection and completes one request on it; -1 when nothing answers yet.
int ConnectAndAsk() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  const std::string request =
      "GET /datasnap/rest/TServerMonitor/EchoString/x HTTP/1.1\r\nHost: x\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[4096];
  if (recv(fd, buffer, sizeof(buffer), 0) <= 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void BM_TrueStartAndReap(benchmark::State& state) {
  for (auto _ : state) {
    const pid_t pid = Spawn("/bin/true");
    waitpid(pid, nullptr, 0);
  }
}

void BM_StartToFirstAnswer(benchmark::State& state) {
  const std::string program = PrepareProgram();
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = Spawn(program);
    int fd;
    while ((fd = ConnectAndAsk()) < 0) usleep(200);
    const auto answered = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(answered - start).count());
    close(fd);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

void BM_StopWith32IdleConnections(benchmark::State& state) {
  const std::string program = PrepareProgram();
  for (auto _ : state) {
    const pid_t pid = Spawn(program);
    std::vector<int> idle;
    while (idle.size() < 32) {
      const int fd = ConnectAndAsk();
      if (fd >= 0) idle.push_back(fd);
    }
    const auto start = Clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    for (int fd : idle) close(fd);
  }
}

BENCHMARK(BM_TrueStartAndReap)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StartToFirstAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StopWith32IdleConnections)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
