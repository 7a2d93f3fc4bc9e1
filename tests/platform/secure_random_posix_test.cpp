#include "platform/secure_random.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace rostermark::platform {
namespace {

// The bytes drawn ahead are the parent's: a forked child that drew from them would hand out the
// parent's next number.
TEST(SecureRandom, AForkedChildDoesNotRepeatItsParentsNumbers) {
  SecureRandomBelow64(UINT64_MAX);  // the pool now holds bytes for the numbers that follow
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::uint64_t value = SecureRandomBelow64(UINT64_MAX);
    const bool written = write(fds[1], &value, sizeof(value)) == sizeof(value);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  std::uint64_t from_child = 0;
  ASSERT_EQ(read(fds[0], &from_child, sizeof(from_child)),
            static_cast<ssize_t>(sizeof(from_child)));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_NE(SecureRandomBelow64(UINT64_MAX), from_child);
}

}  // namespace
}  // namespace rostermark::platform
