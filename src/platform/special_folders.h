// The shell's special folders. Only the program-files folder has a stand-in: $ProgramFiles,
// else /opt. Read afresh on each call; any thread.
#pragma once

#include <string>

namespace rostermark::platform {

inline constexpr int kCsidlProgramFiles = 0x26;

// The path of the special folder (no trailing '/'). Throws Exception "The system cannot find the
// path specified" for a folder without a stand-in.
std::string GetSpecialFolderPath(int csidl);

}  // namespace rostermark::platform
