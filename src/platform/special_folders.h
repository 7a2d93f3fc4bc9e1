// The shell's special folders. Only the program-files folder has a stand-in: ProgramFiles
// (HostVariables::program_files), else /opt. On Windows the shell answers for every folder
// (SHGetFolderPath). Any thread.
#pragma once

#include <string>

#include "platform/host_variables.h"

namespace rostermark::platform {

inline constexpr int kCsidlProgramFiles = 0x26;

// The path of the special folder (no trailing separator but a drive root's). Throws Exception "The
// system cannot find the path specified" for a folder without a stand-in.
std::string GetSpecialFolderPath(const HostVariables& variables, int csidl);

}  // namespace rostermark::platform
