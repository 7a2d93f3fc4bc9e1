#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

extern char** environ;

namespace rostermark::platform {

namespace {

// The program file that exec should run: program itself when it holds a '/', else the first
// executable of that name in the PATH of the child's environment (entries "NAME=value"), or in
// "/bin:/usr/bin" when it has none; empty when there is none.
std::string ResolveProgram(const std::string& program, const std::vector<std::string>& env) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return program;
  std::string_view rest = "/bin:/usr/bin";
  for (const std::string& entry : env) {
    if (entry.starts_with("PATH=")) rest = std::string_view(entry).substr(5);
  }
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    std::string candidate(folder.empty() ? std::string_view(".") : folder);
    candidate.push_back('/');
    candidate.append(program);
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// The parent's environment with `extra` set on top of it.
std::vector<std::string> MergeEnvironment(const std::vector<EnvironmentEntry>& extra) {
  std::set<std::string> overridden;
  for (const auto& entry : extra) overridden.insert(entry.name);
  std::vector<std::string> merged;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name =
        eq ? std::string(*e, static_cast<std::size_t>(eq - *e)) : std::string(*e);
    if (overridden.count(name) == 0) merged.emplace_back(*e);
  }
  for (const auto& entry : extra) merged.push_back(entry.name + "=" + entry.value);
  return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

int ChildProcess::Start(const std::string& program, const std::vector<std::string>& argv,
                        const std::vector<EnvironmentEntry>& environment) {
  if (argv.empty()) return EINVAL;
  std::vector<std::string> env = MergeEnvironment(environment);
  const std::string path = ResolveProgram(program, env);
  if (path.empty()) return ENOENT;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
  UniqueFd write_end(pipe_fds[1]);
  output_ = UniqueFd(pipe_fds[0]);
  // A larger pipe lets a fast writer run ahead of our reads; failure is harmless.
  fcntl(write_end.get(), F_SETPIPE_SZ, 1 << 20);
  // The child reports a failed exec through this pipe; it closes unread when the exec succeeds.
  int error_fds[2];
  if (pipe2(error_fds, O_CLOEXEC) != 0) return errno;
  UniqueFd error_read(error_fds[0]);
  UniqueFd error_write(error_fds[1]);
  const UniqueFd null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_input.valid()) return errno;

  // Everything the child uses is made before the fork: after it, the child only makes system
  // calls until exec.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<char*> env_pointers = Pointers(env);
  const pid_t parent = getpid();
  sigset_t all, previous, none;
  sigfillset(&all);
  sigemptyset(&none);
  // No signal handler may run in the child while it shares the parent's memory.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = vfork();
  if (pid == 0) {
    // The child dies with the service, even when the service is killed outright; it leads a
    // process group of its own, so ending the group ends what it starts.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the service is already gone
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    if (dup2(null_input.get(), 0) < 0 || dup2(write_end.get(), 1) < 0 ||
        dup2(write_end.get(), 2) < 0) {
      const int error = errno;
      (void)!write(error_write.get(), &error, sizeof(error));
      _exit(127);
    }
    // Keep only the three standard descriptors and the error pipe, moved to 3 (closed by the
    // exec).
    int report = error_write.get();
    if (report != 3 && dup3(report, 3, O_CLOEXEC) == 3) report = 3;
    if (report == 3) close_range(4, ~0U, 0);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path.c_str(), arg_pointers.data(), env_pointers.data());
    const int error = errno;
    (void)!write(report, &error, sizeof(error));
    _exit(127);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Only the child holds the write ends now, so the output pipe reports end-of-file once the
  // child and its descendants are gone.
  write_end.Close();
  error_write.Close();
  if (pid < 0) {
    output_.Close();
    return fork_error;
  }
  int exec_error = 0;
  ssize_t n;
  while ((n = read(error_read.get(), &exec_error, sizeof(exec_error))) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof(exec_error))) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    output_.Close();
    return exec_error;
  }
  pid_ = pid;
  fcntl(output_.get(), F_SETFL, fcntl(output_.get(), F_GETFL) | O_NONBLOCK);
  process_fd_ = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  return 0;
}

std::size_t ChildProcess::Read(char* buffer, std::size_t capacity) {
  if (!output_.valid()) return 0;
  while (true) {
    const ssize_t n = read(output_.get(), buffer, capacity);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return 0;  // every writer has closed the pipe
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return 0;
    if (ended_) return 0;  // the child has ended and the pipe is drained
    pollfd fds[2] = {{output_.get(), POLLIN, 0}, {process_fd_.get(), POLLIN, 0}};
    const int count = process_fd_.valid() ? 2 : 1;
    int wait_ms = -1;
    if (!timed_out_ && deadline_ != std::chrono::steady_clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // Past its time: the child and everything it started end now; what they wrote is
        // still read.
        timed_out_ = true;
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        continue;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    if (poll(fds, count, wait_ms) < 0 && errno != EINTR) return 0;
    if (count == 2 && (fds[1].revents & POLLIN) != 0) ended_ = true;
  }
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  output_.Close();
  process_fd_.Close();
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace rostermark::platform
