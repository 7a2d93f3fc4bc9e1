#include "platform/host_variables.h"

#include <cstdlib>
#include <cstring>

#include "platform/text.h"

extern char** environ;

namespace rostermark::platform {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string HostVariables::Proxy(const std::string& name) const {
  const auto found = proxies.find(name);
  return found != proxies.end() ? found->second : std::string();
}

HostVariables ReadHostVariables() {
  HostVariables variables;
  variables.event_log = Variable("ROSTERMARK_EVENTLOG");
  variables.registry = Variable("ROSTERMARK_REGISTRY");
  variables.system_root = Variable("ROSTERMARK_SYSTEM_ROOT");
  variables.service_manager = Variable("ROSTERMARK_SERVICE_MANAGER");
  variables.init_dir = Variable("ROSTERMARK_INIT_DIR");
  variables.unit_dir = Variable("ROSTERMARK_UNIT_DIR");
  variables.program_files = Variable("ProgramFiles");
  // The proxy variables are named after the protocol asked for, so every "*_proxy" is kept.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (eq == nullptr || eq[1] == '\0') continue;
    const std::string name(*entry, static_cast<std::size_t>(eq - *entry));
    if (text::ToLowerAscii(name).ends_with("_proxy")) variables.proxies[name] = eq + 1;
  }
  return variables;
}

}  // namespace rostermark::platform
