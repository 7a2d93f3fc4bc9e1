#include "platform/secure_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace rostermark::platform {
namespace {

TEST(SecureRandom, NumbersStayBelowTheBoundAndDoNotRepeat) {
  constexpr std::uint64_t kBound = 1000000ULL * 1000000ULL * 1000000ULL;
  std::set<std::uint64_t> seen;
  // More than one thread pool's worth of bytes, so refills are crossed.
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t value = SecureRandomBelow64(kBound);
    EXPECT_LT(value, kBound);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(SecureRandomBelow(7), 7u);
}

}  // namespace
}  // namespace rostermark::platform
