/*
 * Finds the running program through the link /proc/self/exe; a failed read becomes an Exception
 * with the system's message.
 */
#include "platform/program_path.h"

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

}  // namespace rostermark::platform
