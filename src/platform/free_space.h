// Free space of the file system that holds a folder, as the service may use it.
// Any thread; no state.
#pragma once

#include <cstdint>
#include <string>

namespace rostermark::platform {

// Bytes available to unprivileged users on the file system holding folder (statvfs: available
// blocks times fragment size), or -1 when it cannot be queried.
std::int64_t FreeBytesOfFolder(const std::string& folder);

}  // namespace rostermark::platform
