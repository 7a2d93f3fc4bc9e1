// What a file looked like when it was read: its device, inode, size, modification and change
// times. Two signatures differ when the file was replaced, rewritten or touched in between, so
// a reader that keeps the last signature can skip a reading of an unchanged file. On Windows the
// device is the volume's serial number, the inode the file's index on it, and the change time
// its creation time (a file put in another's place is a new file there). Pure apart from the
// stat; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rostermark::platform {

struct FileSignature {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // since the system's epoch, in nanoseconds
  std::int64_t changed_ns = 0;
  bool operator==(const FileSignature& other) const = default;
};

// The file's signature now; nothing when it cannot be stat'ed (missing, no access).
std::optional<FileSignature> SignatureOf(const std::string& path);

}  // namespace rostermark::platform
