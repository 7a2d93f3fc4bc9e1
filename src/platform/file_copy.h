// Copying a file so that the target name never shows a partial copy, and the CRC-32 of a file.
//
// The copy is written under a temporary name in the target's folder and given the target's name
// only when it is complete, without replacing an existing file; a process killed in between
// leaves at most the temporary file ("<target>.<random>"), never a short file under the target's
// name. Any thread; no state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace rostermark::platform {

// The size and CRC-32 (the ZIP polynomial) of a file's contents.
struct FileDigest {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Copies from to to (keeping the permission bits), failing when to already exists. Returns the
// digest of the bytes copied, or nothing when the copy failed; then no file named to was made
// and the temporary file is removed.
std::optional<FileDigest> CopyFileNoReplace(const std::string& from, const std::string& to);
// The same from the open file from_fd (read from its current position), the copy getting the
// permission bits mode, set on its descriptor before it has a name.
std::optional<FileDigest> CopyFileNoReplace(int from_fd, const std::string& to, mode_t mode);

// The digest of a file's contents, or nothing when it cannot be read.
std::optional<FileDigest> DigestFile(const std::string& path);

}  // namespace rostermark::platform
