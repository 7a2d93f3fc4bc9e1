// Running a program detached from the caller's terminal and signals: standard input, output and
// error on /dev/null, a session of its own, the default signal dispositions and an empty signal
// mask (the service thread blocks the control signals; a server started by a script must not
// inherit that). No shell. Any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace rostermark::platform {

// Starts argv[0] (a full path) with argv. Returns the child's pid, or -errno when it could not
// be started. The caller reaps it.
pid_t SpawnDetached(const std::vector<std::string>& argv);

// Runs argv to its end and returns its exit status (128 + signal for a killed child); -1 when
// it could not be started; -2 when it ran longer than timeout, in which case its session is
// killed and reaped before returning.
int RunDetached(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace rostermark::platform
