/*
 * Reads the C library's environment and copies its texts into strings, so that results outlast
 * later changes to it.
 */
#include "platform/process_environment.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace rostermark::platform {

std::string EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::pair<std::string, std::string>> EnvironmentVariables() {
  std::vector<std::pair<std::string, std::string>> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    // Only the first '=' separates: "A=b=c" gives the name A and the value "b=c".
    if (eq == nullptr) continue;
    variables.emplace_back(std::string(*entry, static_cast<std::size_t>(eq - *entry)), eq + 1);
  }
  return variables;
}

}  // namespace rostermark::platform
