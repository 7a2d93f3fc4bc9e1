// What the installation's own firebird.conf says about the local server: the TCP port it
// listens on and its security database. Read afresh on every call; any thread.
//
// firebird.conf lines are "Name = value"; '#' starts a comment wherever it stands; names are
// compared without regard to letter case; a value may be enclosed in double quotes. Only the
// first uncommented line of a name counts. A missing or unreadable file reads as all defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "firebird/firebird_folder.h"
#include "platform/env.h"

namespace rostermark {

// Firebird's own port when firebird.conf names none.
inline constexpr std::int32_t kFirebirdDefaultPort = 3050;

// The installation's firebird.conf: "<config>firebird.conf" (a tree installation keeps it in its
// folder, Debian's packages in /etc/firebird/<version>/).
std::string FirebirdConfPath(const FirebirdInstallation& installation);

// The value of a firebird.conf entry, trimmed and unquoted, or nullopt when no uncommented line
// names it (or the file cannot be read).
std::optional<std::string> ReadFirebirdConf(const FirebirdInstallation& installation,
                                            std::string_view name);

// The port the tools address the server on, and where it came from (for --check-config).
struct ServerPort {
  std::int32_t port;
  // "FirebirdPort in <settings>", "RemoteServicePort in <conf>" or "Firebird's default, no
  // RemoteServicePort in <conf>".
  std::string source;
};

// The "FirebirdPort" of env's settings when set to 1..65535; else firebird.conf's
// "RemoteServicePort" when it is a number in 1..65535; else kFirebirdDefaultPort.
ServerPort FirebirdServerPort(const platform::Env& env, const FirebirdInstallation& installation);

// True iff path is the server's security database: firebird.conf's "SecurityDatabase" (its
// macros expanded; an alias there is resolved through the alias files), else the file
// "security<N>.fdb" for any digit N in the installation's $(dir_secDb). Compared after both paths
// are made canonical where they exist.
bool IsSecurityDatabase(const FirebirdInstallation& installation, const std::string& path);

}  // namespace rostermark
