/*
 * Builds the two inputs for running a console tool: environment entries holding the fixed user
 * sysdba with the caller's password, and an argument vector with the tool's path first, then the
 * arguments in order.
 */
#include "firebird/tool_command.h"

#include <utility>

namespace rostermark {

std::vector<platform::EnvironmentEntry> ToolEnvironment(std::string password) {
  return {{"ISC_USER", "sysdba"}, {"ISC_PASSWORD", std::move(password)}};
}

std::vector<std::string> ToolCommand(const FirebirdInstallation& installation, const char* tool,
                                     std::initializer_list<std::string> arguments) {
  std::vector<std::string> command;
  command.reserve(arguments.size() + 1);
  command.push_back(ToolPath(installation, tool));
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace rostermark
