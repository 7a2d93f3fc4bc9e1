// The running process's own environment variables, as UTF-8 texts (on Windows, the wide
// environment block, whose names match without regard to letter case). For host_variables.cpp,
// the one reader of the environment. Any thread, while no other thread changes the environment.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rostermark::platform {

// The value of the variable; "" when it is unset.
std::string EnvironmentVariable(const char* name);

// Every variable, name and value, in the environment's order.
std::vector<std::pair<std::string, std::string>> EnvironmentVariables();

}  // namespace rostermark::platform
