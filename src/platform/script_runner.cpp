/*
 * Starts a program in a session of its own with posix_spawn and, in RunDetached, waits for it with
 * a time limit. The limit rests on a pidfd, which poll can watch for the child's end; waitpid then
 * collects the exit status. SpawnDetached reports a failed start as a negative errno, which
 * RunDetached turns into -1.
 */
#include "platform/script_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/unique_fd.h"

extern char** environ;

namespace rostermark::platform {
namespace {

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137, the way a shell reports it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

pid_t SpawnDetached(const std::vector<std::string>& argv) {
  // The pointers lead into argv's own strings, so argv must stay unchanged until the spawn
  // returns.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Signals the caller ignores would stay ignored across exec; this puts them back to their
  // defaults.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno; negated, it cannot pass for a
  // pid: ENOENT (2) becomes -2.
  return rc == 0 ? pid : -rc;
}

int RunDetached(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  const pid_t pid = SpawnDetached(argv);
  if (pid <= 0) return -1;
  UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  // The descriptor turns readable when the child ends but does not reap it, so the status is still
  // there for waitpid below.
  if (process.valid()) {
    pollfd ready{process.get(), POLLIN, 0};
    int rc;
    do {
      rc = poll(&ready, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      kill(-pid, SIGKILL);  // the child leads its own session
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -2;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitStatus(status);
}

}  // namespace rostermark::platform
