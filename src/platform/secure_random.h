// Unpredictable numbers from the kernel's cryptographic random source (getrandom), one system
// call each. Safe on any thread; throws Exception when the source fails.
#pragma once

#include <cstdint>

namespace rostermark::platform {

// A uniformly distributed number in [0, bound). REQUIRES: bound > 0.
std::uint32_t SecureRandomBelow(std::uint32_t bound);
std::uint64_t SecureRandomBelow64(std::uint64_t bound);

}  // namespace rostermark::platform
