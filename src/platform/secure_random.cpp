#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace rostermark::platform {

std::uint32_t SecureRandomBelow(std::uint32_t bound) {
  // Rejection sampling: drop the top values that would favour small results.
  const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
  for (;;) {
    std::uint32_t value = 0;
    const ssize_t got = getrandom(&value, sizeof(value), 0);
    if (got != static_cast<ssize_t>(sizeof(value))) {
      if (got < 0 && errno == EINTR) continue;
      throw Exception(std::string("The random source failed: ") + std::strerror(errno));
    }
    if (value < limit) return value % bound;
  }
}

}  // namespace rostermark::platform
