#include "firebird/tool_command.h"

#include <utility>

namespace rostermark {

std::vector<platform::EnvironmentEntry> ToolEnvironment(std::string password) {
  return {{"ISC_USER", "sysdba"}, {"ISC_PASSWORD", std::move(password)}};
}

std::string ToolProgram(const FirebirdInstallation& installation, const char* tool) {
  // Appended rather than prefixed: GCC 12 at -O3 flags "\"" + string with a false -Wrestrict.
  std::string quoted = "\"";
  quoted += ToolPath(installation, tool);
  quoted += '"';
  return quoted;
}

}  // namespace rostermark
