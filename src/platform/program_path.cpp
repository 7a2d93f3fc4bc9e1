#include "platform/program_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/error.h"

namespace rostermark::platform {
std::string ResolveOwnExecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Exception("Cannot read the program's path: " + ec.message());
  return p.string();
}

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ChangeFileExt(const std::string& path, const std::string& new_ext) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + new_ext;
  }
  return path.substr(0, dot) + new_ext;
}

}  // namespace rostermark::platform
