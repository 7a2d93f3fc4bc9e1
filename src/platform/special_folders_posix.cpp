/*
 * Finds the program-files folder from the caller's variables, without reading the environment
 * itself.
 */
#include "platform/special_folders.h"

#include "platform/error.h"

namespace rostermark::platform {

std::string GetSpecialFolderPath(const HostVariables& variables, int csidl) {
  if (csidl != kCsidlProgramFiles) throw Exception("The system cannot find the path specified");
  // An empty value falls back to /opt; below, a lone "/" keeps its slash.
  std::string folder = !variables.program_files.empty() ? variables.program_files : "/opt";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace rostermark::platform
