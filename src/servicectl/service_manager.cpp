// Choosing the service manager's backend and telling the local machine from others.
#include "servicectl/service_manager.h"

#include <systemd/sd-daemon.h>

#include <string_view>

#include "platform/computer_name.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace rostermark::servicectl {
namespace {

// Each leading backslash is stripped before comparing, so \\HOST and HOST match alike and a name
// made only of backslashes counts as local. Names are compared as text and not resolved, so an
// alias of this computer is treated as remote.
bool IsLocalMachine(std::string_view machine) {
  while (machine.starts_with('\\')) machine.remove_prefix(1);
  return machine.empty() || text::EqualsIgnoreCase(machine, "localhost") ||
         machine == "127.0.0.1" || text::EqualsIgnoreCase(machine, platform::ComputerName());
}

std::string InitFolder(const platform::HostVariables& variables) {
  return !variables.init_dir.empty() ? variables.init_dir : "/etc/init.d";
}

}  // namespace

int OpenServiceManager(const platform::HostVariables& variables, const std::string& machine,
                       std::unique_ptr<ServiceManager>& manager) {
  if (!IsLocalMachine(machine)) return platform::kRpcServerUnavailable;
  const std::string_view backend = variables.service_manager;
  if (backend == "lsb") {
    manager = OpenLsbServiceManager(InitFolder(variables));
    return 0;
  }
  if (backend == "systemd") return OpenSystemdServiceManager(manager);
  // Reached for an empty or unrecognised setting. Here a bus that cannot be reached falls through
  // to the init scripts, whereas an explicit "systemd" hands its error to the caller.
  if (sd_booted() > 0 && OpenSystemdServiceManager(manager) == 0) return 0;
  manager = OpenLsbServiceManager(InitFolder(variables));
  return 0;
}

}  // namespace rostermark::servicectl
