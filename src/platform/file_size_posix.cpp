/*
 * Takes the size from stat, folding an empty path, a failed call and a folder into -1.
 */
#include "platform/file_size.h"

#include <sys/stat.h>

namespace rostermark::platform {

std::int64_t GetFileSize64(const std::string& path) {
  struct stat entry {};
  if (path.empty() || stat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode)) return -1;
  return static_cast<std::int64_t>(entry.st_size);
}

}  // namespace rostermark::platform
