#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

extern char** environ;

namespace rostermark::platform {

namespace {

// RAII for the spawn attribute objects.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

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
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
  UniqueFd write_end(pipe_fds[1]);
  output_ = UniqueFd(pipe_fds[0]);
  // A larger pipe lets a fast writer run ahead of our reads; failure is harmless.
  fcntl(write_end.get(), F_SETPIPE_SZ, 1 << 20);

  int status = 0;
  {
    SpawnAttributes attributes;
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attributes.get(), 0);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergeEnvironment(environment);
    std::vector<char*> arg_pointers = Pointers(args);
    std::vector<char*> env_pointers = Pointers(env);
    const bool search = program.find('/') == std::string::npos;
    status = search ? posix_spawnp(&pid_, program.c_str(), actions.get(), attributes.get(),
                                   arg_pointers.data(), env_pointers.data())
                    : posix_spawn(&pid_, program.c_str(), actions.get(), attributes.get(),
                                  arg_pointers.data(), env_pointers.data());
  }
  // Only the child holds the write end now, so the pipe reports end-of-file once the child and
  // its descendants are gone.
  write_end.Close();
  if (status != 0) {
    pid_ = -1;
    output_.Close();
    return status;
  }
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
