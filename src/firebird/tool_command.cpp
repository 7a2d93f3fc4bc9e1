#include "firebird/tool_command.h"

#include <utility>

namespace rostermark {

std::vector<platform::EnvironmentEntry> ToolEnvironment(std::string password) {
  return {{"ISC_USER", "sysdba"}, {"ISC_PASSWORD", std::move(password)}};
}

std::string ToolProgram(const FirebirdInstallation& installation, const char* tool) {
  return "\"" + ToolPath(installation, tool) + "\"";
}

}  // namespace rostermark
