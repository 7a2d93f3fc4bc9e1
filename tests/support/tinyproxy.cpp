/*
 * Runs tinyproxy as a child process and reads its log to learn which CONNECT requests it got. The
 * constructor returns only when the proxy has accepted a connection, so a test can use the port at
 * once. The child's output is appended to the log file, which Connects reads anew on each call.
 */
#include "support/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/child_program.h"

namespace rostermark::testing {
namespace {

bool Accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

Tinyproxy::Tinyproxy(const std::string& folder) : log_(folder + "/tinyproxy.log") {
  // Another process can take the port between FreePort and the child's bind, so each attempt picks
  // a new port and rewrites the configuration.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = FreePort();
    const std::string config = folder + "/tinyproxy.conf";
    std::ofstream(config) << "Port " << port_
                          << "\nListen 127.0.0.1\nTimeout 600\nLogLevel Connect\n"
                             "MaxClients 20\nAllow 127.0.0.1\nDisableViaHeader Yes\n";
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(out, 1);
      dup2(out, 2);
      execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), nullptr);
      // Reached only when exec fails. _exit skips the exit handlers and stream buffers inherited
      // from the test program, and the parent sees the child end and tries again.
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // the port was taken meanwhile
      // Setting pid_ only after a successful connect is what ends the outer loop and marks the
      // start as complete.
      if (Accepts(port_)) {
        pid_ = pid;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0) throw std::runtime_error("tinyproxy did not start (is it installed?)");
}

Tinyproxy::~Tinyproxy() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string Tinyproxy::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> Tinyproxy::Connects() const {
  std::ifstream in(log_);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Skipping three characters drops "): ", so a line ending in "): CONNECT localhost:4443
    // HTTP/1.1" yields the text from "CONNECT" on.
    const auto at = line.find("): CONNECT ");
    if (at != std::string::npos) lines.push_back(line.substr(at + 3));
  }
  return lines;
}

}  // namespace rostermark::testing
