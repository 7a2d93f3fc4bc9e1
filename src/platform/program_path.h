// The program's own file path and folder, fixed at start-up.
//
// REQUIRES: SetProgramPath is called once, before any other thread starts; afterwards the
// values are only read (from any thread). Tests set a path inside a temporary folder.
#pragma once

#include <string>
#include <vector>

namespace rostermark::platform {

// Full path of the running executable, from /proc/self/exe. Throws Exception when unreadable.
std::string ResolveOwnExecutable();

void SetProgramPath(std::string full_path);

// The full path set above (empty until it is set).
const std::string& ProgramPath();

// The folder of ProgramPath(), without a trailing '/'.
std::string ProgramFolder();

// path with its extension (after the last '.' of the file-name part) replaced by new_ext
// (".ini"), or new_ext appended when the file name has no extension.
std::string ChangeFileExt(const std::string& path, const std::string& new_ext);

}  // namespace rostermark::platform

namespace rostermark::platform {

// The program's command-line parameters (argv[1..]), set once at start-up like the path.
void SetCommandLine(std::vector<std::string> params);
const std::vector<std::string>& CommandLine();

}  // namespace rostermark::platform
