/*
 * Builds a file's signature from stat, which follows links and so describes the target.
 */
#include "platform/file_signature.h"

#include <sys/stat.h>

namespace rostermark::platform {
namespace {

std::int64_t Nanoseconds(const timespec& time) {
  // Widened before multiplying so the product is formed in 64 bits; 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

std::optional<FileSignature> SignatureOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileSignature{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino),
                       static_cast<std::int64_t>(info.st_size), Nanoseconds(info.st_mtim),
                       Nanoseconds(info.st_ctim)};
}

}  // namespace rostermark::platform
