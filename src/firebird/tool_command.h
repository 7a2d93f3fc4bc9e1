// Pieces of the console tools' command lines shared by the engine's operations (private to
// firebird/). Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/child_process.h"

namespace rostermark {

// The environment that hands the administrator password to a tool, so that no command line
// carries it.
std::vector<platform::EnvironmentEntry> ToolEnvironment(std::string password);

// The quoted program path of a tool in the installation folder (ending with '/'):
// "\"<folder>bin/<tool>\"".
std::string ToolProgram(const std::string& folder, const char* tool);

}  // namespace rostermark
