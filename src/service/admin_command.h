// The administrator's verbs: the command lines that run one maintenance call, or report the
// jobs and the archives, in this process and then exit. Pure functions.
//
//   backup <database> <destination>   validate <database>   sweep <database>
//   jobs                              info [<database>]
// "--json" may stand anywhere on the line. A line is a verb line iff its first parameter other
// than "--json" begins with neither "-" nor "/" (switch lines stay the service's); after the
// verb every other parameter is an argument, so paths that begin with "/" are arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rostermark {

enum class AdminVerb { kBackup, kValidate, kSweep, kJobs, kInfo };

struct AdminCommand {
  AdminVerb verb = AdminVerb::kJobs;
  std::vector<std::string> args;  // the arguments after the verb, "--json" left out
  bool json = false;
};

// True iff params (argv[1..]) is a verb line.
bool IsAdminCommandLine(const std::vector<std::string>& params);

// The command of a verb line. Throws Exception naming the mistake (an unknown verb, missing or
// extra arguments) when the line is not a usable one.
AdminCommand ParseAdminCommand(const std::vector<std::string>& params);

// The verbs' part of the usage text, ending with a line break.
std::string AdminUsageText();

// The exit codes of a verb: success, a failed call or report, a command-line mistake.
inline constexpr int kAdminSucceeded = 0;
inline constexpr int kAdminFailed = 1;
inline constexpr int kAdminBadUsage = 2;

}  // namespace rostermark
