// Reading whole files through file descriptors (POSIX ones; on Windows the C runtime's, opened
// in binary mode from UTF-8 paths), without exceptions from the C++ streams.
//
// ReadAll reads from the current position to the end, retrying interrupted reads. Safe on any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace rostermark::platform {

// Appends everything left in fd to out. Returns 0, or the errno of the read that failed.
int ReadAll(int fd, std::string& out);

// A descriptor open for reading on path iff path is a regular file itself: not a link (even to
// a regular file), FIFO, device or folder. Opened without blocking (a FIFO put in its place
// meanwhile cannot hang the caller), then switched back to blocking reads. Invalid otherwise,
// with errno telling why (ELOOP for a link, EINVAL for anything else that is not a regular file).
UniqueFd OpenRegularFile(const std::string& path);

// The whole content of the file at path, or nothing when it cannot be opened or read (a folder
// included).
std::optional<std::string> ReadFileBytes(const std::string& path);

// The whole content of path when it is a regular file (links followed) of at most max_bytes;
// nothing otherwise (missing, unreadable, a folder, larger). A FIFO in the file's place is not
// waited on.
std::optional<std::string> ReadRegularFileBytes(const std::string& path, std::int64_t max_bytes);

}  // namespace rostermark::platform
