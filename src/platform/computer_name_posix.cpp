/*
 * Shortens the gethostname result to its first label; the spare zero byte in the buffer guarantees
 * a terminator.
 */
#include "platform/computer_name.h"

#include <unistd.h>

namespace rostermark::platform {

std::string ComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  std::string host(name);
  if (const auto dot = host.find('.'); dot != std::string::npos) host.resize(dot);
  return host;
}

}  // namespace rostermark::platform
