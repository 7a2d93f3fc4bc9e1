/*
 * Caches the last parsed file and returns it by value, copied under the lock so that no concurrent
 * Read replaces it midway.
 */
#include "platform/watched_ini_file.h"

namespace rostermark::platform {

IniFile WatchedIniFile::Read(const std::string& path) {
  const std::optional<FileSignature> signature = SignatureOf(path);
  std::lock_guard lock(mu_);
  if (!read_ || path != read_path_ || !signature || !read_signature_ ||
      !(*signature == *read_signature_)) {
    read_.emplace(path);
    read_path_ = path;
    read_signature_ = signature;
  }
  return *read_;
}

}  // namespace rostermark::platform
