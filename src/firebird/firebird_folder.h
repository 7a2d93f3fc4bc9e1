// Where the Firebird installation lies: the registry's entries, else the program-files folder,
// else the layouts a Linux host has (the official archive under the program-files folder,
// Debian's packages). Looked up afresh on every call; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace rostermark {

inline constexpr char kFirebirdInstancesKey[] =
    "SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
// Our own key, written by /install for an installation that the instances key cannot describe
// (tools and configuration in separate folders): values "Layout" ("tree" or "debian"), "Root",
// "Bin" and "Config".
inline constexpr char kFirebirdLayoutKey[] = "SOFTWARE\\Rostermark\\Monitor\\Firebird";

struct FirebirdInstallation {
  std::string layout;       // "tree" (one folder holds it all) or "debian" (packages)
  std::string root;         // the server's root folder, ending with '/'
  std::string bin;          // the console tools' folder, ending with '/'
  std::string config;       // the folder of databases.conf / aliases.conf, ending with '/'
  bool shared_bin = false;  // bin is a system folder that other programs share (/usr/bin)
  // The values of the configuration files' $(name) macros, as the server itself sets them.
  std::vector<std::pair<std::string, std::string>> macros;
  // Where bin is shared: the server's own programs, the only ones KillTasks may end there.
  std::vector<std::string> server_programs;
};

// The installation, first found of:
//  1. the instances key's "Firebird 2.5" (or, when that is empty, "DefaultInstance"), when it
//     contains "Firebird_2_5" in exactly that case and names an existing folder (the 32-bit view
//     below SOFTWARE\WOW6432Node counts when the plain key is missing): a tree;
//  2. our own layout key (kFirebirdLayoutKey) when its "Bin" folder exists;
//  3. "<program files>/Firebird/Firebird_2_5/" when it exists: a tree;
//  4. "<program files>/firebird/" (the official archive's /opt/firebird) with a "bin/" folder;
//  5. Debian's packages below the system root (ROSTERMARK_SYSTEM_ROOT, else "/"):
//     "usr/bin/gbak" and "etc/firebird/<version>/" holding databases.conf or aliases.conf (the
//     highest version), tools in the shared "usr/bin/", the server programs
//     "usr/sbin/firebird" and "usr/sbin/fbguard".
// Throws Exception "A Firebird database server does not appear to be registered in <key>"
// otherwise, and the registry's own Exception for a value that is not a string.
// The registry file, the program-files folder and the system root are env's variables.
FirebirdInstallation FindFirebirdInstallation(const platform::Env& env);

// The installation folder of a tree installation, ending with '/': its "bin/" holds Firebird's
// programs only. Throws like FindFirebirdInstallation, and with the same message when the tools
// lie in a shared system folder (no folder then holds Firebird's programs alone).
std::string GetFirebirdFolder(const platform::Env& env);

// The path of a console tool ("gbak", "gfix", "gstat", "isql"): "<bin><tool>", or, where that does
// not exist and Debian's name for it does, that: "<bin>fb<tool without its g>" for a g-tool
// (gstat is "fbstat"), "<bin><tool>-fb" for the others ("isql-fb").
std::string ToolPath(const FirebirdInstallation& installation, std::string_view tool);

// The text of a registry file that names the installation under kFirebirdLayoutKey.
std::string RegistryTextFor(const FirebirdInstallation& installation);

// Records the installation found in the registry file (platform/registry_file.h), so that the
// service keeps using it even when another appears later; an existing registry file is left as
// it stands. Returns the event log text that tells what was done. Never throws.
std::string RecordFirebirdInstallation(const platform::Env& env);

}  // namespace rostermark
