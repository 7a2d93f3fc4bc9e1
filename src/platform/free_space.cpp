/*
 * Multiplies the available blocks by the fragment size and caps the product at the largest signed
 * 64-bit number.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

#include <limits>

namespace rostermark::platform {

std::int64_t FreeBytesOfFolder(const std::string& folder) {
  struct statvfs info {};
  if (folder.empty() || statvfs(folder.c_str(), &info) != 0) return -1;
  // Two 64-bit factors can need 128 bits; multiplied narrower, a huge product would wrap before
  // the cap is applied.
  const unsigned __int128 bytes =
      static_cast<unsigned __int128>(info.f_bavail) * static_cast<unsigned __int128>(info.f_frsize);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  return bytes > static_cast<unsigned __int128>(kMax) ? kMax : static_cast<std::int64_t>(bytes);
}

}  // namespace rostermark::platform
