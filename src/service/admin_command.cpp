/*
 * Recognises and parses the administrator's command line from the parameters alone, without
 * touching the host. A quick test on the first parameter other than "--json" tells a verb line
 * from a line of switches; parsing then separates the flag, the verb and the arguments, and checks
 * the verb and the argument count against one table. Mistakes surface as an Exception whose text
 * is meant for the user.
 */
#include "service/admin_command.h"

#include "platform/error.h"

namespace rostermark {
namespace {

constexpr char kJson[] = "--json";

struct VerbForm {
  const char* name;
  AdminVerb verb;
  std::size_t least;  // arguments
  std::size_t most;
};

// The usage text below spells out the same verbs and arguments by hand, so a change here needs one
// there.
constexpr VerbForm kVerbs[] = {{"backup", AdminVerb::kBackup, 2, 2},
                               {"validate", AdminVerb::kValidate, 1, 1},
                               {"sweep", AdminVerb::kSweep, 1, 1},
                               {"jobs", AdminVerb::kJobs, 0, 0},
                               {"info", AdminVerb::kInfo, 0, 1}};

}  // namespace

// Only the first parameter other than "--json" decides, and the verb need not be known: "bakup x"
// is a verb line, so its spelling is reported by ParseAdminCommand. An empty parameter, or
// "--json" alone, gives false.
bool IsAdminCommandLine(const std::vector<std::string>& params) {
  for (const std::string& param : params) {
    if (param == kJson) continue;
    return !param.empty() && param[0] != '-' && param[0] != '/';
  }
  return false;
}

AdminCommand ParseAdminCommand(const std::vector<std::string>& params) {
  AdminCommand command;
  std::optional<std::string> verb;
  for (const std::string& param : params) {
    // Tested before anything else, so the flag is never taken for a verb or an argument: "backup
    // --json db /dir" still has two arguments.
    if (param == kJson) {
      command.json = true;
    } else if (!verb) {
      verb = param;
    } else {
      command.args.push_back(param);
    }
  }
  if (!verb) throw Exception("no verb given");
  for (const VerbForm& form : kVerbs) {
    if (*verb != form.name) continue;
    command.verb = form.verb;
    // Counted only after the whole line is read. "info" takes none or one; "backup" needs exactly
    // two.
    if (command.args.size() < form.least) {
      throw Exception(std::string(form.name) + ": missing arguments");
    }
    if (command.args.size() > form.most) {
      throw Exception(std::string(form.name) + ": too many arguments");
    }
    return command;
  }
  std::string unknown = "unknown verb ";
  unknown += *verb;
  throw Exception(unknown);
}

std::string AdminUsageText() {
  return "Verbs, for the administrator on this host (run in this process, journaled like the\n"
         "service's own calls):\n"
         "\n"
         "  backup <database> <destination>  verified, zipped backup into the folder\n"
         "  validate <database>              validate the database\n"
         "  sweep <database>                 sweep the database\n"
         "  jobs                             the scheduled jobs: action, database, last and\n"
         "                                   next run; broken jobs with their error\n"
         "  info [<database>]                the archives of each database (or of one): name,\n"
         "                                   size, age, whether it verified\n"
         "  --json                           with any verb: one JSON document on stdout\n"
         "\n"
         "<database> is an alias or a path. Exit code 0 on success, 1 when the call fails,\n"
         "2 for a command-line mistake.\n";
}

}  // namespace rostermark
