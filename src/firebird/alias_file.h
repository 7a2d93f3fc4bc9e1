// Database aliases of the local server: the file "aliases.conf" in the installation folder,
// lines of the form "alias = path", "#" starting a comment line. Read afresh on every call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rostermark {

// The path the alias stands for. Lines are cleaned first: tabs removed, blanks and control
// characters trimmed, comment lines dropped, blanks next to '=' removed. The first line whose
// name (before its first '=') equals the alias without regard to letter case gives the value,
// trimmed. Throws Exception "Unable to find alias <alias> in <file>" when that is empty or no
// line matches, and "Cannot open file \"<file>\". <reason>" when the file cannot be read.
// REQUIRES: firebird_folder ends with '/'.
std::string GetAliasPath(const std::string& firebird_folder, std::string_view alias);

// Every alias with its path, in file order (first line of each name only, names compared
// without regard to letter case), cleaned as GetAliasPath cleans them; lines with an empty
// value are left out. Throws Exception like GetAliasPath when the file cannot be read.
std::vector<std::pair<std::string, std::string>> ReadAliases(const std::string& firebird_folder);

}  // namespace rostermark
