// The program's own file path and folder, and the places of its files, fixed at start-up.
//
// REQUIRES: SetProgramPath is called once, before any other thread starts; afterwards the
// values are only read (from any thread). Tests set a path inside a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "platform/file_locations.h"

namespace rostermark::platform {

// Full path of the running executable, from /proc/self/exe. Throws Exception when unreadable.
std::string ResolveOwnExecutable();

// Sets the program's path and, from it, the places of its files (LocateFiles).
void SetProgramPath(std::string full_path);

// The full path set above (empty until it is set).
const std::string& ProgramPath();

// Where the program's files live (platform/file_locations.h): the only way the program learns
// it. Every member is empty until SetProgramPath.
const FileLocations& Files();

// The folder of ProgramPath(), without a trailing '/'.
std::string ProgramFolder();

// The folder of a file's path, without a trailing '/': "/" for a file in the root, "." for a
// bare file name.
std::string FolderOfPath(const std::string& path);

// path with its extension (after the last '.' of the file-name part) replaced by new_ext
// (".ini"), or new_ext appended when the file name has no extension.
std::string ChangeFileExt(const std::string& path, const std::string& new_ext);

}  // namespace rostermark::platform

namespace rostermark::platform {

// The program's command-line parameters (argv[1..]), set once at start-up like the path.
void SetCommandLine(std::vector<std::string> params);
const std::vector<std::string>& CommandLine();

}  // namespace rostermark::platform
