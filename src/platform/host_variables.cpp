/*
 * Copies the process environment into one plain value, which lookups then use in its place. Named
 * variables are fetched one by one, the proxy variables by scanning the whole environment.
 */
#include "platform/host_variables.h"

#include <utility>

#include "platform/process_environment.h"
#include "platform/text.h"

namespace rostermark::platform {

// The match respects letter case, so a caller that accepts both spellings must ask twice.
std::string HostVariables::Proxy(const std::string& name) const {
  const auto found = proxies.find(name);
  return found != proxies.end() ? found->second : std::string();
}

HostVariables ReadHostVariables() {
  HostVariables variables;
  variables.event_log = EnvironmentVariable("ROSTERMARK_EVENTLOG");
  variables.registry = EnvironmentVariable("ROSTERMARK_REGISTRY");
  variables.system_root = EnvironmentVariable("ROSTERMARK_SYSTEM_ROOT");
  variables.service_manager = EnvironmentVariable("ROSTERMARK_SERVICE_MANAGER");
  variables.init_dir = EnvironmentVariable("ROSTERMARK_INIT_DIR");
  variables.unit_dir = EnvironmentVariable("ROSTERMARK_UNIT_DIR");
  variables.program_files = EnvironmentVariable("ProgramFiles");
  // The proxy variables are named after the protocol asked for, so every "*_proxy" is kept.
  for (auto& [name, value] : EnvironmentVariables()) {
    // Only the test uses the lower-case copy; the map key keeps the original spelling, so
    // "HTTPS_PROXY" and "https_proxy" stay separate entries.
    if (!value.empty() && text::ToLowerAscii(name).ends_with("_proxy")) {
      variables.proxies[name] = std::move(value);
    }
  }
  return variables;
}

}  // namespace rostermark::platform
