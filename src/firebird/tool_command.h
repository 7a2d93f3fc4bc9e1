// Pieces of the console tools' argument lists shared by the engine's operations (private to
// firebird/). Pure functions; any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "firebird/firebird_folder.h"
#include "platform/child_process.h"

namespace rostermark {

// The environment that hands the administrator password to a tool, so that no command line
// carries it.
std::vector<platform::EnvironmentEntry> ToolEnvironment(std::string password);

// The argument list that runs a tool of the installation: its path (ToolPath) and then
// arguments, each one argument of the tool as it stands.
std::vector<std::string> ToolCommand(const FirebirdInstallation& installation, const char* tool,
                                     std::initializer_list<std::string> arguments);

}  // namespace rostermark
