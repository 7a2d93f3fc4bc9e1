#include "firebird/tool_command.h"

#include <utility>

namespace rostermark {

std::vector<platform::EnvironmentEntry> ToolEnvironment(std::string password) {
  return {{"ISC_USER", "sysdba"}, {"ISC_PASSWORD", std::move(password)}};
}

std::string ToolProgram(const std::string& folder, const char* tool) {
  return "\"" + folder + "bin/" + tool + "\"";
}

}  // namespace rostermark
