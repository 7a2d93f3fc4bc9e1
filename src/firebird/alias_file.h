// Database aliases of the local server: "databases.conf" (Firebird 3 and later) and
// "aliases.conf" (2.5) in the installation's configuration folder, lines of the form
// "alias = path", "#" starting a comment line, "{ ... }" blocks of per-database settings skipped,
// "$(name)" macros expanded as the server expands them ("$(dir_secDb)/security3.fdb"). Read
// afresh on every call; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "firebird/firebird_folder.h"

namespace rostermark {

// The path the alias stands for. The files are read in the order databases.conf, aliases.conf
// (those that exist). Lines are cleaned first: tabs removed, blanks and control characters
// trimmed, comment lines and blocks dropped, blanks next to '=' removed. The first line whose
// name (before its first '=') equals the alias without regard to letter case gives the value,
// trimmed, its macros expanded. Throws Exception "Unable to find alias <alias> in <file>" (the
// first file read; the alias cut to about 1 KB) when that is empty or no line matches, and "Cannot
// open file \"<file>\". <reason>" when neither file can be read (<file> = the aliases.conf path).
std::string GetAliasPath(const FirebirdInstallation& installation, std::string_view alias);

// The same for a tree installation in firebird_folder (ending with '/').
std::string GetAliasPath(const std::string& firebird_folder, std::string_view alias);

// Every alias with its path, in file order (first line of each name only, names compared
// without regard to letter case), cleaned and expanded as GetAliasPath does; lines with an empty
// value are left out. Throws Exception like GetAliasPath when no file can be read.
std::vector<std::pair<std::string, std::string>> ReadAliases(
    const FirebirdInstallation& installation);
std::vector<std::pair<std::string, std::string>> ReadAliases(const std::string& firebird_folder);

// message with the paths of the alias files of the installation found now cut down to their
// names ("databases.conf", "aliases.conf"): for answers to callers who need not learn where the
// server is installed. The message as it is when no installation is found.
std::string WithoutAliasFilePaths(const platform::Env& env, std::string message);

// text with each "$(name)" whose name is a macro of the installation (letter case ignored)
// replaced by its value; "$(this)" is the configuration folder without its trailing '/'. An
// unknown macro stays as written.
std::string ExpandMacros(const FirebirdInstallation& installation, std::string_view text);

}  // namespace rostermark
