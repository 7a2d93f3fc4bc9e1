// Unpredictable numbers from the host's cryptographic random source (platform/random_source.h:
// getrandom on Linux, BCryptGenRandom on Windows), drawn a few hundred bytes at a time per
// thread, so that most numbers cost no system call. Safe on any thread and across fork (a child
// never repeats its parent's numbers); throws Exception when the source fails.
#pragma once

#include <cstdint>

namespace rostermark::platform {

// A uniformly distributed number in [0, bound). REQUIRES: bound > 0.
std::uint32_t SecureRandomBelow(std::uint32_t bound);
std::uint64_t SecureRandomBelow64(std::uint64_t bound);

}  // namespace rostermark::platform
