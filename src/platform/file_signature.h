// What a file looked like when it was read: its device, inode, size, modification and change
// times. Two signatures differ when the file was replaced, rewritten or touched in between, so
// a reader that keeps the last signature can skip a reading of an unchanged file. Pure apart
// from the stat; any thread.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace rostermark::platform {

struct FileSignature {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileSignature& other) const;
};

// The file's signature now; nothing when it cannot be stat'ed (missing, no access).
std::optional<FileSignature> SignatureOf(const std::string& path);

}  // namespace rostermark::platform
