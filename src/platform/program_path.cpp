/*
 * Works on the text of a path alone, without asking the file system, so the path need not exist.
 */
#include "platform/program_path.h"

#include <string_view>

namespace rostermark::platform {

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ChangeFileExt(const std::string& path, const std::string& new_ext) {
  const auto slash = path.find_last_of(kPathSeparators);
  const auto dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "/a.b/c" with ".ini" becomes
  // "/a.b/c.ini".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + new_ext;
  }
  return path.substr(0, dot) + new_ext;
}

}  // namespace rostermark::platform
