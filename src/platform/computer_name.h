// The local computer's short (NetBIOS-style) name. Any thread; no state.
#pragma once

#include <string>

namespace rostermark::platform {

// The host name up to its first full stop, at most 255 characters; empty when it cannot be read.
std::string GetLocalComputerName();

}  // namespace rostermark::platform
