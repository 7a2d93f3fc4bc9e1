/*
 * Takes the name from gethostname, leaving the buffer's last byte zero so the text is always
 * terminated.
 */
#include "platform/computer_name.h"

#include <unistd.h>

namespace rostermark::platform {

std::string GetLocalComputerName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return "";
  std::string name(buffer);
  const auto dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace rostermark::platform
