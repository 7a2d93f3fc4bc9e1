// A child process whose standard output and standard error share one pipe to the parent.
//
// The stand-in for creating a process with pipes: vfork and exec, never a shell. Standard input is
// /dev/null, so a tool that asks a question reads end-of-file instead of its own output. The
// child inherits the parent's environment with the given entries set on top of it (this is how
// secrets reach a tool: never through its arguments). No other descriptor of the parent reaches
// the child.
//
// The child leads a process group of its own, so that ending it ends whatever it started too.
// One object belongs to one thread. The destructor kills (SIGKILL) the child's process group and
// reaps a child that has not been waited for and closes every descriptor, so no path leaks a
// process or a handle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace rostermark::platform {

struct EnvironmentEntry {
  std::string name;
  std::string value;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `argv` (argv[0] included). A program without '/' is searched in the PATH
  // the child gets (the process's own unless `environment` sets one), as exec would.
  // Returns 0, or the errno of the failure (2 for a missing program file); then nothing runs.
  // REQUIRES: not started before.
  int Start(const std::string& program, const std::vector<std::string>& argv,
            const std::vector<EnvironmentEntry>& environment);

  // Reads at most `capacity` bytes of the child's output into `buffer`: what one read of the
  // pipe returns. Blocks until output arrives or the child has ended; the end of the child is
  // noticed at once (a descriptor of the process is polled beside the pipe), and what it wrote
  // before ending is still delivered. Returns 0 when the child has ended and its output is all
  // read (output that descendants write later is not waited for). Once the deadline has passed,
  // the child's process group is killed (SIGKILL) and TimedOut() turns true.
  std::size_t Read(char* buffer, std::size_t capacity);

  // The moment after which Read ends the child; none by default.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  bool TimedOut() const { return timed_out_; }

  // Waits for the child to end and returns its exit status, or 128 + the signal number when a
  // signal ended it. May be called once.
  int Wait();

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  UniqueFd output_;      // read end of the pipe (non-blocking)
  UniqueFd process_fd_;  // pidfd of the child, or none where the kernel has none
  bool ended_ = false;   // the child has ended: drain what is left, then stop
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool timed_out_ = false;
};

}  // namespace rostermark::platform
