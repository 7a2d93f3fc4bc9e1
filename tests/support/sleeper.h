// A running copy of /bin/sleep at a given path, for tests that end processes by the path of
// their executable. Killed and reaped on destruction.
#pragma once

#include <sys/types.h>

#include <string>

namespace rostermark::testing {

class Sleeper {
 public:
  // Copies /bin/sleep to program (creating its folders) and starts it for 30 seconds.
  explicit Sleeper(const std::string& program);
  ~Sleeper();
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  // Waits (up to two seconds) until the child executes `program`, not the test's own image.
  bool WaitUntilExecuting(const std::string& program) const;
  // True when the child ended by SIGKILL (waits up to two seconds for it).
  bool WasKilled();
  // True while the child runs (one that has ended is reaped).
  bool Running();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace rostermark::testing
