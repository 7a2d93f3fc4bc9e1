#include "platform/secure_random.h"

#include <array>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/random_source.h"

namespace rostermark::platform {
namespace {

// Bytes drawn from the random source ahead of need, so that most numbers cost no system call. Each
// thread has its own; a forked child forgets the forking thread's, so it never repeats numbers
// its parent hands out.
struct Pool {
  std::array<unsigned char, 256> bytes;
  std::size_t left = 0;  // unused bytes, at the end of `bytes`
};
thread_local Pool t_pool;

void ForgetPoolInChild() { t_pool.left = 0; }

void Take(void* out, std::size_t size) {
  static std::once_flag registered;
  std::call_once(registered, [] { CallInForkedChildren(&ForgetPoolInChild); });
  if (t_pool.left < size) {
    FillFromRandomSource(t_pool.bytes.data(), t_pool.bytes.size());
    t_pool.left = t_pool.bytes.size();
  }
  std::memcpy(out, t_pool.bytes.data() + t_pool.bytes.size() - t_pool.left, size);
  // Handed out bytes are not kept.
  std::memset(t_pool.bytes.data() + t_pool.bytes.size() - t_pool.left, 0, size);
  t_pool.left -= size;
}

template <class T>
T RandomBelow(T bound) {
  // Rejection sampling: drop the top values that would favour small results.
  constexpr T kMax = std::numeric_limits<T>::max();
  const T limit = kMax - (kMax % bound);
  for (;;) {
    T value = 0;
    Take(&value, sizeof(value));
    if (value < limit) return value % bound;
  }
}

}  // namespace

std::uint32_t SecureRandomBelow(std::uint32_t bound) { return RandomBelow(bound); }

std::uint64_t SecureRandomBelow64(std::uint64_t bound) { return RandomBelow(bound); }

}  // namespace rostermark::platform
