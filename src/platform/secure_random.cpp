#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/error.h"

namespace rostermark::platform {
namespace {

template <class T>
T RandomBelow(T bound) {
  // Rejection sampling: drop the top values that would favour small results.
  constexpr T kMax = std::numeric_limits<T>::max();
  const T limit = kMax - (kMax % bound);
  for (;;) {
    T value = 0;
    const ssize_t got = getrandom(&value, sizeof(value), 0);
    if (got != static_cast<ssize_t>(sizeof(value))) {
      if (got < 0 && errno == EINTR) continue;
      throw Exception(std::string("The random source failed: ") + std::strerror(errno));
    }
    if (value < limit) return value % bound;
  }
}

}  // namespace

std::uint32_t SecureRandomBelow(std::uint32_t bound) { return RandomBelow(bound); }

std::uint64_t SecureRandomBelow64(std::uint64_t bound) { return RandomBelow(bound); }

}  // namespace rostermark::platform
