/*
 * Finds the program-files folder from the process environment and refuses any other folder number.
 */
#include "platform/special_folders.h"

#include <cstdlib>

#include "platform/error.h"

namespace rostermark::platform {

std::string GetSpecialFolderPath(int csidl) {
  if (csidl != kCsidlProgramFiles) throw Exception("The system cannot find the path specified");
  const char* env = std::getenv("ProgramFiles");
  // A variable set to nothing counts as unset. "/srv/apps//" becomes "/srv/apps", while "/" stays.
  std::string folder = env != nullptr && *env != '\0' ? env : "/opt";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace rostermark::platform
