// The systemd unit of a service: writing, enabling, disabling and removing it.
// Called from the main thread only. Errors are returned as texts, never thrown.
#pragma once

#include <string>

namespace rostermark::platform {

// The folder of unit files: $ROSTERMARK_UNIT_DIR, else /etc/systemd/system.
std::string UnitFolder();

// The unit's text for a program path and description: Type=notify, restarted on failure,
// reload as SIGUSR1 then SIGUSR2 (pause, continue), and sandboxed with NoNewPrivileges,
// PrivateTmp and ProtectSystem=full. REQUIRES: the program lies outside /tmp and /var/tmp
// (the service sees private ones) and outside /usr, /boot and /etc when it writes beside
// itself (its journal, backup records and client script).
std::string UnitFileText(const std::string& description, const std::string& program_path);

struct UnitOutcome {
  bool ok = false;
  std::string message;  // what a message box would have said
};

// Writes <folder>/<name>.service and, where systemd runs, reloads and enables it.
UnitOutcome InstallUnit(const std::string& name, const std::string& description,
                        const std::string& program_path);
// Disables (where systemd runs) and removes the unit file.
UnitOutcome UninstallUnit(const std::string& name);

// True iff systemd is the running init system.
bool SystemdRuns();

}  // namespace rostermark::platform
