/*
 * Runs the program under test as a real child process and lets a test signal it, wait for it and
 * read what it printed. The constructor puts a copy of the program in the test's folder and spawns
 * it with stdout and stderr redirected to files, which the readers load afresh on each call. Wait
 * and Running both reap the child and record that in exited_, which the destructor consults before
 * it kills. The event-log helpers parse the stderr file, since the child is told to log there. A
 * separate function picks a TCP port on the loopback address.
 */
#include "support/child_program.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/program_folder.h"

extern char** environ;

namespace rostermark::testing {

ChildProgram::ChildProgram(const std::string& folder, const std::vector<std::string>& args,
                           const std::vector<std::string>& extra_env) {
  // Children of one folder may run at once (the service and a command line beside it): the
  // program is replaced by a rename, which leaves a running copy alone, and each child has
  // output files of its own.
  static std::atomic<int> children{0};
  // The pid keeps test processes that share a folder apart, the counter keeps children of one
  // process apart.
  const std::string own = std::to_string(getpid()) + "-" + std::to_string(++children);
  const std::string program = folder + "/RostermarkMonitorService";
  std::filesystem::copy_file(RM_PROGRAM_FILE, program + "." + own,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(program + "." + own, program);
  out_path_ = folder + "/child-" + own + ".stdout";
  err_path_ = folder + "/child-" + own + ".stderr";

  std::vector<std::string> arg_text{program};
  arg_text.insert(arg_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of arg_text, so the list must be complete first: a later insert
  // could reallocate and leave the pointers dangling. The same holds for envp and env_text.
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.emplace_back("ROSTERMARK_EVENTLOG=stderr");
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The child starts with no signal blocked, whatever the test thread has.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without this flag posix_spawn ignores the mask set above and the child inherits the caller's.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

// A reaped pid may already belong to another process, hence the check of exited_ before the kill.
// The waitpid leaves no zombie behind.
ChildProgram::~ChildProgram() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ChildProgram::Signal(int signal_number) const { kill(pid_, signal_number); }

// Returns the exit code, or -1 both on timeout and when a signal ended the child; Running tells
// the two apart afterwards. The status can be collected only once, so a Wait after the child was
// reaped polls until its timeout and gives -1.
int ChildProgram::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

// Reaps a child that has ended, and its exit code is dropped here.
bool ChildProgram::Running() {
  if (exited_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

std::string ChildProgram::Stdout() const { return ReadFile(out_path_); }
std::string ChildProgram::Stderr() const { return ReadFile(err_path_); }

// Keeps the first field and everything after the second tab: "4\tx\tdone" becomes "4 done". Lines
// with fewer than two tabs are other output and are skipped.
std::vector<std::string> ChildProgram::EventLines() const {
  std::vector<std::string> lines;
  std::istringstream in(Stderr());
  std::string line;
  while (std::getline(in, line)) {
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    lines.push_back(line.substr(0, tab1) + " " + line.substr(tab2 + 1));
  }
  return lines;
}

// Each pass rereads the whole file, so an event logged before the call counts too. The line must
// match exactly, in the form EventLines gives.
bool ChildProgram::WaitForEvent(const std::string& wanted,
                                std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& line : EventLines()) {
      if (line == wanted) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, which makes the kernel choose a free one; getsockname then reads it
  // back. Closing the socket gives up the port, so it is not reserved for the caller.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t length = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace rostermark::testing
