// The systemd unit of a service: writing, enabling, disabling and removing it.
// Called from the main thread only. Errors are returned as texts, never thrown.
#pragma once

#include <string>

#include "platform/file_locations.h"
#include "platform/host_variables.h"

namespace rostermark::servicectl {

// The folder of unit files: ROSTERMARK_UNIT_DIR (HostVariables::unit_dir), else
// /etc/systemd/system.
std::string UnitFolder(const platform::HostVariables& variables);

// The unit's text for the program whose files lie as files says: Description= the description
// (what the service is, in words), Documentation= the program's manual page (section 8),
// Type=notify, restarted on failure, reload as SIGUSR1 then SIGUSR2 (pause, continue), started
// at boot and also named <alias>.service (no alias when empty). Sandboxed with NoNewPrivileges,
// PrivateTmp and ProtectSystem=full (/usr, /boot and /etc read-only); the program file and a site
// of its own folder read-only too; its state folder writable: the systemd state directory when it
// lies in /var/lib (made at start, 0700), else named in ReadWritePaths= (a copy installed by
// hand writes beside itself, wherever that is). REQUIRES: the program and its state lie outside
// /tmp and /var/tmp (the service sees private ones).
std::string UnitFileText(const std::string& description, const std::string& alias,
                         const platform::FileLocations& files);

struct UnitOutcome {
  bool ok = false;
  std::string message;  // what a message box would have said
};

// Writes <folder>/<name>.service (the folder: UnitFolder) and, where systemd runs, reloads and
// enables it.
UnitOutcome InstallUnit(const platform::HostVariables& variables, const std::string& name,
                        const std::string& description, const std::string& alias,
                        const platform::FileLocations& files);
// Disables (where systemd runs) and removes the unit file.
UnitOutcome UninstallUnit(const platform::HostVariables& variables, const std::string& name);

// True iff systemd is the running init system.
bool SystemdRuns();

}  // namespace rostermark::servicectl
