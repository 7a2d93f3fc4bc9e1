// The service program under many connections: idle ones cost it no thread and little memory,
// a trickle of bytes is cut off, and running out of descriptors does not make it spin.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_program.h"
#include "support/http_client.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::HttpConnection;

constexpr char kEcho[] = "/datasnap/rest/TServerMonitor/EchoString/x";

// The descriptors a process holds open.
int OpenFiles(pid_t pid) {
  std::error_code ec;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    ++count;
  }
  return count;
}

// Resident memory in KiB.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// CPU time (user and system) a process has used so far.
std::chrono::milliseconds CpuTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stoll(field);  // utime, stime
  }
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// Sets the soft descriptor limit of this process (inherited by programs it starts); returns the
// limit before.
rlim_t SetFileLimit(rlim_t files) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = std::min(files, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  return before;
}

// A plain TCP connection that sends nothing, from a source port below the range the system
// hands out, so that the many connections here never take the port another test was just told
// is free. It is reset when closed, leaving nothing behind, unless `hang_up` has it closed as a
// client that gives up does (a FIN). Returns -1 (errno set) on failure.
int IdleConnection(std::uint16_t port, const std::string& from, std::uint16_t* source_port,
                   bool hang_up = false) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const linger reset{1, 0};
  if (!hang_up) setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  for (;; ++*source_port) {
    if (*source_port >= 32000) {
      close(fd);
      errno = EADDRINUSE;
      return -1;
    }
    local.sin_port = htons(*source_port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) break;
    if (errno != EADDRINUSE) break;
  }
  ++*source_port;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

struct Connections {
  std::vector<int> fds;
  ~Connections() {
    for (int fd : fds) close(fd);
  }
  // `count` connections spread over source addresses 127.0.0.2 onwards, `per_address` each;
  // each sends `first_bytes`, and is hung up on when closed rather than reset when `hang_up`.
  void Open(std::uint16_t port, int count, int per_address, const std::string& first_bytes = "",
            bool hang_up = false) {
    std::uint16_t source_port = 20000;
    for (int i = 0; i < count; ++i) {
      if (i % per_address == 0) source_port = 20000;
      const int fd = IdleConnection(port, "127.0.0." + std::to_string(2 + i / per_address),
                                    &source_port, hang_up);
      ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
      fds.push_back(fd);
      if (!first_bytes.empty()) {
        ASSERT_EQ(send(fd, first_bytes.data(), first_bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(first_bytes.size()));
      }
    }
  }
};

std::chrono::milliseconds TimedEcho(std::uint16_t port, int* status) {
  const auto start = std::chrono::steady_clock::now();
  *status = testing::Get(port, kEcho).status;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

class ServiceConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::FreePort();
    testing::WriteTestSalts(folder_);
  }
  void WriteSettings(const std::string& extra) {
    folder_.WriteSettings("[Settings]\nPortNumber=" + std::to_string(port_) + "\n" + extra);
  }
  // The service with the default settings, at most 256 descriptors, and no salts: then no
  // client-ID window is built at start-up, whose CPU time (long under the sanitizers) would be
  // counted as the server's.
  std::unique_ptr<ChildProgram> StartWith256Files() {
    WriteSettings("");
    std::filesystem::remove(folder_.Folder() + "/RostermarkMonitorService.secrets");
    const rlim_t before = SetFileLimit(256);
    auto program = std::make_unique<ChildProgram>(folder_.Folder(), std::vector<std::string>{});
    SetFileLimit(before);
    EXPECT_TRUE(program->WaitForEvent("4 Enter Service Execute")) << program->Stderr();
    return program;
  }

  testing::ProgramFolder folder_;
  std::uint16_t port_ = 0;
};

TEST_F(ServiceConnections, TenThousandIdleConnectionsAndATrickleLeaveARequestFast) {
  constexpr int kIdle = 10000;
  if (SetFileLimit(RLIM_INFINITY) < kIdle + 1000) SetFileLimit(RLIM_INFINITY);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < kIdle + 1000) GTEST_SKIP() << "descriptor limit " << limit.rlim_cur;
  WriteSettings("");
  ChildProgram program(folder_.Folder(), {});
  ASSERT_TRUE(program.WaitForEvent("4 Enter Service Execute")) << program.Stderr();
  const int files_before = OpenFiles(program.Pid());

  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    HttpConnection c("127.0.0.1", port_, "127.0.0.100");
    try {
      while (trickling) {
        c.SendRaw("X");
        std::this_thread::sleep_for(50ms);
      }
    } catch (const std::runtime_error&) {
    }
  });
  Connections idle;
  idle.Open(port_, kIdle, 250);
  for (int i = 0; i < 200 && OpenFiles(program.Pid()) < files_before + kIdle; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(OpenFiles(program.Pid()), files_before + kIdle) << "the service holds them all";

  std::vector<std::chrono::milliseconds> times;
  for (int i = 0; i < 5; ++i) {
    int status = 0;
    times.push_back(TimedEcho(port_, &status));
    EXPECT_EQ(status, 200);
  }
  std::sort(times.begin(), times.end());
  const long rss = ResidentKiB(program.Pid());
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory and time would be measured
  EXPECT_LT(times[2], 50ms) << "median of five; slowest " << times.back().count() << " ms";
  EXPECT_LT(rss, 64 * 1024) << rss << " KiB";
#endif
  std::cout << "[ figures ] " << kIdle << " idle connections: request median " << times[2].count()
            << " ms, resident memory " << rss << " KiB\n";
  trickling = false;
  trickle.join();
}

TEST_F(ServiceConnections, RunningOutOfDescriptorsDoesNotSpin) {
  const auto service = StartWith256Files();
  ChildProgram& program = *service;
  SCOPED_TRACE(program.Stderr());
  {
    // Far more connections than the service has descriptors for.
    Connections flood;
    flood.Open(port_, 600, 60);
    std::this_thread::sleep_for(500ms);
    const auto cpu_before = CpuTime(program.Pid());
    std::this_thread::sleep_for(2s);
    const auto used = CpuTime(program.Pid()) - cpu_before;
    EXPECT_LT(used, 200ms) << "CPU time of the service over 2 s";
    EXPECT_LT(OpenFiles(program.Pid()), 256);
  }
  // Once they are gone, it serves again.
  std::this_thread::sleep_for(300ms);
  int status = 0;
  TimedEcho(port_, &status);
  EXPECT_EQ(status, 200) << program.Stderr();
}

// Clients that sent part of a request and gave up while the service was at its descriptor
// limit: the service notices each hang-up at once (not at the header deadline), so a new
// request is answered as soon as they are gone.
TEST_F(ServiceConnections, HalfSentRequestsThatGiveUpAreNoticedAtOnce) {
  const auto service = StartWith256Files();  // the header deadline: 20 s
  SCOPED_TRACE(service->Stderr());
  for (int round = 0; round < 2; ++round) {
    {
      Connections gave_up;
      gave_up.Open(port_, 400, 50, "GET /datasnap/rest/TServerMonitor/EchoString/x HTTP/1.1\r\n",
                   true);
      std::this_thread::sleep_for(1s);
    }
    int status = 0;
    const auto took = TimedEcho(port_, &status);
    EXPECT_EQ(status, 200);
    EXPECT_LT(took, 5s) << "round " << round;
  }
}

// Requests on connections opened the moment the port takes them, start after start: each one is
// answered (none is closed unanswered while the server is still starting its other threads).
TEST_F(ServiceConnections, EveryConnectionIsAnsweredFromTheFirstMoment) {
  WriteSettings("");
  std::filesystem::remove(folder_.Folder() + "/RostermarkMonitorService.secrets");
  int unanswered = 0;
  int requests = 0;
  for (int start = 0; start < 20; ++start) {
    ChildProgram program(folder_.Folder(), {});
    for (int i = 0; i < 10;) {
      std::unique_ptr<HttpConnection> connection;
      try {
        connection = std::make_unique<HttpConnection>("127.0.0.1", port_);
      } catch (const std::runtime_error&) {
        ASSERT_TRUE(program.Running()) << program.Stderr();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;  // not listening yet
      }
      ++requests;
      ++i;
      try {
        if (connection->Request("GET", kEcho).status != 200) ++unanswered;
      } catch (const std::runtime_error&) {
        ++unanswered;
      }
    }
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
  }
  EXPECT_EQ(unanswered, 0) << "of " << requests;
}

// The limits are read from the settings file when the server starts.
TEST_F(ServiceConnections, LimitsComeFromTheSettings) {
  WriteSettings("RequestHeaderTimeoutSeconds=1\nMaxConnectionsPerAddress=2\n");
  ChildProgram program(folder_.Folder(), {});
  ASSERT_TRUE(program.WaitForEvent("4 Enter Service Execute")) << program.Stderr();
  SCOPED_TRACE(program.Stderr());
  HttpConnection first("127.0.0.1", port_, "127.0.0.2");
  HttpConnection second("127.0.0.1", port_, "127.0.0.2");
  EXPECT_EQ(second.Request("GET", kEcho).status, 200);
  HttpConnection third("127.0.0.1", port_, "127.0.0.2");
  EXPECT_TRUE(third.ClosedByPeer(1000)) << "beyond the per-address limit";
  first.SendRaw("GET / HTTP/1.1\r\n");  // and never more
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(first.ClosedByPeer(3000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

}  // namespace
}  // namespace rostermark
