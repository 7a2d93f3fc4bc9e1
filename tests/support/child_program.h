// The real service program run as a child process from a test's program folder, with its
// standard output and standard error captured in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace rostermark::testing {

class ChildProgram {
 public:
  // Copies the built program into folder (as "RostermarkMonitorService") and starts it with
  // the arguments; the event log goes to standard error (ROSTERMARK_EVENTLOG=stderr).
  ChildProgram(const std::string& folder, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env = {});
  ~ChildProgram();  // kills the child if it still runs
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal_number) const;
  // Waits for the exit; returns the exit code, or -1 on a timeout or a death by signal.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Running();

  std::string Stdout() const;
  std::string Stderr() const;
  // The messages of the debug lines ("level\tdate time\tmessage") written so far, in order,
  // each prefixed with its level and a blank ("4 Service Started").
  std::vector<std::string> EventLines() const;
  // Waits until an event line equal to `line` has been written; false on timeout.
  bool WaitForEvent(const std::string& line,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string out_path_;
  std::string err_path_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreePort();

}  // namespace rostermark::testing
