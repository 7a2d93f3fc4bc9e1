// The computer's name as Windows programs know it (NetBIOS name): the host name up to its
// first full stop. Empty when the host name cannot be read. Safe on any thread.
#pragma once

#include <string>

namespace rostermark::platform {

std::string ComputerName();

}  // namespace rostermark::platform
