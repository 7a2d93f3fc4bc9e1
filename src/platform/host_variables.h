// HostVariables: every environment variable the program itself interprets, read once.
//
// The real host (platform/env.h) reads them when it is made, at start-up; afterwards nobody reads
// the process environment for a setting. Tests fill their own copy instead of changing the
// process's environment. An empty text means "not set" (an empty variable counts as unset, as it
// always did). Child processes still inherit the whole process environment (child_process.h).
// A plain value; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace rostermark::platform {

struct HostVariables {
  std::string event_log;        // ROSTERMARK_EVENTLOG: "stderr" sends the event log to stderr
  std::string registry;         // ROSTERMARK_REGISTRY: the registry stand-in file
  std::string system_root;      // ROSTERMARK_SYSTEM_ROOT: root of the Debian Firebird packages
  std::string service_manager;  // ROSTERMARK_SERVICE_MANAGER: "systemd" or "lsb", else detected
  std::string init_dir;         // ROSTERMARK_INIT_DIR: folder of the LSB init scripts
  std::string unit_dir;         // ROSTERMARK_UNIT_DIR: folder of the systemd unit files
  std::string program_files;    // ProgramFiles: the program-files folder stand-in
  // The proxy variables, by their name as set ("https_proxy", "HTTPS_PROXY", ...); only those
  // with a value.
  std::map<std::string, std::string> proxies;

  // The value of the proxy variable named exactly so; "" when it is not set.
  std::string Proxy(const std::string& name) const;
};

// The variables of the running process's environment. Called by the real host only.
HostVariables ReadHostVariables();

}  // namespace rostermark::platform
