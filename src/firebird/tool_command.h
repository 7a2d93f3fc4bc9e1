// Pieces of the console tools' command lines shared by the engine's operations (private to
// firebird/). Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "firebird/firebird_folder.h"
#include "platform/child_process.h"

namespace rostermark {

// The environment that hands the administrator password to a tool, so that no command line
// carries it.
std::vector<platform::EnvironmentEntry> ToolEnvironment(std::string password);

// The quoted program path of a tool of the installation: "\"<ToolPath>\"".
std::string ToolProgram(const FirebirdInstallation& installation, const char* tool);

}  // namespace rostermark
