// The settings accessors: the service's own INI file, and where the sibling utility's INI file
// lies (both where platform/file_locations.h puts them).
//
// Every accessor reads the files of the host it is given: env.Files() (platform/env.h).
//
// Settings file: env.Files().settings; section "Settings"
// with "PortNumber", "LocalNumber", "CustomPassword" and "ServiceWaitSeconds"; section "Services"
// mapping service names to local units; section "Locale" with the date and time
// formats. The file is read again whenever it has changed (another file, size, modification or
// change time), and only then, so an edit counts from the next access on while an unchanged
// file costs an access no reading. A missing file reads as defaults, and so does anything that
// platform::IniFile does not read (a FIFO, a file over its size bound). The system never writes
// these files. Safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/ini_file.h"
#include "platform/locale_format.h"

namespace rostermark {

inline constexpr std::int32_t kDefaultPortNumber = 8080;
inline constexpr std::int32_t kDefaultServiceWaitSeconds = 120;
inline constexpr char SysdbaIniFileName[] = "RostermarkUtils_.ini";

// The settings file's full path.
std::string GetSettingsFileName(const platform::Env& env);

// The settings file's reader as of now (read again only when the file has changed).
platform::IniFile OpenSettingsFile(const platform::Env& env);

// "PortNumber": "0x"/"0X" or "$" hexadecimal, or decimal, with an optional sign; 8080 when
// absent or not a number.
std::int32_t GetPortNumber(const platform::Env& env);

// "FirebirdPort": the local Firebird server's TCP port when the administrator overrides the one
// the installation's firebird.conf names; nothing when absent, not a number or outside 1..65535.
std::optional<std::int32_t> GetFirebirdPort(const platform::Env& env);

// "LocalNumber". Throws Exception "LocalNumber not specifed in <settings path>" when it is
// absent or empty.
std::string GetLocalNumber(const platform::Env& env);

// "CustomPassword"; empty when absent.
std::string GetCustomPassword(const platform::Env& env);

// The start-up warning for a CustomPassword in a settings file that users other than its
// owner can read ("CustomPassword in <path> is readable by ..."), or empty when there is none
// (no such password, or the file is readable by its owner only).
std::string ExposedCustomPasswordWarning(const platform::Env& env);

// The kinds of tool run, each with a time limit of its own.
enum class ToolRun {
  kBackup,       // each gbak run of a backup: "BackupTimeoutSeconds", default 86400
  kMaintenance,  // gfix -sweep and -validate: "MaintenanceTimeoutSeconds", default 86400
  kHeader,       // gstat -header: "HeaderTimeoutSeconds", default 60
  kSwitch,       // the other gfix runs: "ToolTimeoutSeconds", default 600
};

// The time limit of a kind of tool run (section "Settings"); the default when the key is
// absent, not a number or below 1.
std::chrono::seconds GetToolTimeLimit(const platform::Env& env, ToolRun run);

// "MaxSessions": the most REST sessions held at once; 100000 when absent, not a number or
// below 1.
std::int32_t GetMaxSessions(const platform::Env& env);

// The limits on the HTTP server's connections (section "Settings"), each its default when the
// key is absent, not a number or below 1.
struct ConnectionSettings {
  std::int32_t max_connections;          // "MaxConnections", default 16384
  std::int32_t max_per_address;          // "MaxConnectionsPerAddress", default 512
  std::chrono::seconds header_deadline;  // "RequestHeaderTimeoutSeconds", default 20
};
ConnectionSettings GetConnectionSettings(const platform::Env& env);

// The folder of the sibling utility's settings file, env.Files().sibling: beside the program, the
// program folder followed by "/../"; for the package, "/opt/".
std::string SysdbaIniFolder(const platform::Env& env);

// The sibling utility's settings file: SysdbaIniFolder(env) without its trailing '/', a '/', and
// SysdbaIniFileName ("<program folder>/../RostermarkUtils_.ini"); empty for a host that knows
// none of the program's files (empty Files()).
std::string SysdbaIniPath(const platform::Env& env);

// "ServiceWaitSeconds": how long the service controller lets a service stay in a pending state
// before it gives up; kDefaultServiceWaitSeconds when absent or below 1.
std::int32_t GetServiceWaitSeconds(const platform::Env& env);

// The local unit or init-script name of a service: the value of the service's name in section
// "Services" ("FirebirdServerFirebird 2.5=firebird3.0"), else the name as it stands.
std::string GetServiceUnitName(const platform::Env& env, const std::string& service_name);

// The date and time formats of section "Locale".
platform::LocaleFormats GetLocaleFormats(const platform::Env& env);

// "SupportCAFile": a PEM file of further certificates trusted for the support server (a private
// support server's own CA); empty when absent.
std::string GetSupportCAFile(const platform::Env& env);

// "SupportTimeoutSeconds": how long the HTTP client waits for data each time; 90 when absent or
// not a positive number.
std::int32_t GetSupportTimeoutSeconds(const platform::Env& env);

// The support endpoint, from the secrets file (platform/secrets_file.h): "SupportHost" (a host,
// optionally with ":port"), "SupportUser" and "SupportPassword". None has a built-in value; a
// missing one throws Exception "<key> not specified in <secrets path>", as does an unusable
// secrets file.
struct SupportAccount {
  std::string host;
  std::string user;
  std::string password;
};
SupportAccount GetSupportAccount(const platform::Env& env);

}  // namespace rostermark
