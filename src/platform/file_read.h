// Reading whole files through POSIX descriptors, without exceptions from the C++ streams.
//
// ReadAll reads from the current
// position to the end, retrying interrupted reads. Safe on any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace rostermark::platform {

// Appends everything left in fd to out. Returns 0, or the errno of the read that failed.
int ReadAll(int fd, std::string& out);

// The whole content of the file at path, or nothing when it cannot be opened or read (a folder
// included).
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace rostermark::platform
