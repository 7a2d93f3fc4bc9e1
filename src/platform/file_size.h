// The size of a file from its directory entry, without opening it, so that it can be read while
// another process (the database server) holds the file open. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace rostermark::platform {

// The full 64-bit size of the file at path (links followed), or -1 when there is no such entry
// or it is a folder.
std::int64_t GetFileSize64(const std::string& path);

}  // namespace rostermark::platform
