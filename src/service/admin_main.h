// The composition of the administrator's verbs (admin_command.h): reads the settings, the
// journal's place and the secrets the way the service does, runs the verb, and returns the
// program's exit code. The maintenance verbs prove themselves with a client ID made from the
// secrets file's salts for the current second, as a remote caller must: whoever cannot read
// the secrets file cannot run them (exit code 1 with the keys' reason).
// Makes the real host first (platform::RealEnv, which learns the program's path) and sets the
// command line itself. Runs with the signals as the shell gave them
// (an interrupt ends a verb at once). REQUIRES: called on the main thread, first.
#pragma once

#include <string>
#include <vector>

namespace rostermark {

// params: argv[1..] of a verb line (IsAdminCommandLine). A command-line mistake prints its
// reason and the usage text to standard error and gives kAdminBadUsage.
int RunAdminCommand(const std::vector<std::string>& params);

}  // namespace rostermark
