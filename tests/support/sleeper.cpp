/*
 * Starts a copy of /bin/sleep under a chosen path and follows it as a child process. pid_ is the
 * shared state: it is positive while there is a child to reap and -1 once it has been collected or
 * when it could not be started.
 */
#include "support/sleeper.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "servicectl/processes.h"

extern char** environ;

namespace rostermark::testing {

namespace fs = std::filesystem;

Sleeper::Sleeper(const std::string& program) {
  fs::create_directories(fs::path(program).parent_path());
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  char arg0[] = "sleep";
  char arg1[] = "30";
  // The first argument stays "sleep" whatever the path, so the child is recognised by its
  // executable and not by its command line.
  char* argv[] = {arg0, arg1, nullptr};
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
}

Sleeper::~Sleeper() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool Sleeper::WaitUntilExecuting(const std::string& program) const {
  // 200 rounds of 10 ms give the two seconds, plus the time the snapshots take.
  for (int i = 0; i < 200; ++i) {
    for (const auto& p : servicectl::SnapshotProcesses()) {
      if (p.pid == pid_ && p.executable == program) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool Sleeper::WasKilled() {
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      // Once reaped, the number may go to another process, so it is forgotten before the
      // destructor could signal it.
      pid_ = -1;
      return killed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool Sleeper::Running() {
  // A killed child stays a zombie, which a signal 0 still reaches, until it is reaped.
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

}  // namespace rostermark::testing
