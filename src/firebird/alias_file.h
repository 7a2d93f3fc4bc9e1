// Database aliases of the local server: the file "aliases.conf" in the installation folder,
// lines of the form "alias = path", "#" starting a comment line. Read afresh on every call.
#pragma once

#include <string>
#include <string_view>

namespace rostermark {

// The path the alias stands for. Lines are cleaned first: tabs removed, blanks and control
// characters trimmed, comment lines dropped, blanks next to '=' removed. The first line whose
// name (before its first '=') equals the alias without regard to letter case gives the value,
// trimmed. Throws Exception "Unable to find alias <alias> in <file>" when that is empty or no
// line matches, and "Cannot open file \"<file>\". <reason>" when the file cannot be read.
// REQUIRES: firebird_folder ends with '/'.
std::string GetAliasPath(const std::string& firebird_folder, std::string_view alias);

}  // namespace rostermark
