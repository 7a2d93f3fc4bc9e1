/*
 * Tests the calendar arithmetic and ordering of LocalDateTime, a date and time without a zone, and
 * checks that the real host's clock gives local time. AddSeconds is given fixed dates, while the
 * clock reading is caught between two calls of the C library.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/env.h"

namespace rostermark::platform {
namespace {

TEST(AddSeconds, CalendarArithmetic) {
  struct Case {
    LocalDateTime from;
    long long seconds;
    LocalDateTime to;
  };
  // Milliseconds pass through untouched while seconds carry up to the year. 50000 seconds are
  // 13:53:20, so 14:03:07 becomes 27:56:27, which is 3:56:27 the next day. 2000 is a leap year and
  // 1900 is not, as a century year must divide by 400.
  const Case cases[] = {
      {{2024, 6, 21, 14, 3, 7, 250}, 0, {2024, 6, 21, 14, 3, 7, 250}},
      {{2024, 1, 31, 23, 59, 59, 999}, 1, {2024, 2, 1, 0, 0, 0, 999}},
      {{2023, 12, 31, 23, 59, 30, 0}, 45, {2024, 1, 1, 0, 0, 15, 0}},
      {{2024, 1, 1, 0, 0, 15, 0}, -45, {2023, 12, 31, 23, 59, 30, 0}},
      {{2024, 2, 28, 12, 0, 0, 0}, 86400, {2024, 2, 29, 12, 0, 0, 0}},
      {{2023, 2, 28, 12, 0, 0, 0}, 86400, {2023, 3, 1, 12, 0, 0, 0}},
      {{2000, 2, 28, 0, 0, 0, 0}, 86400, {2000, 2, 29, 0, 0, 0, 0}},
      {{1900, 2, 28, 0, 0, 0, 0}, 86400, {1900, 3, 1, 0, 0, 0, 0}},
      {{2024, 3, 1, 0, 0, 0, 0}, -1, {2024, 2, 29, 23, 59, 59, 0}},
      {{2024, 6, 21, 14, 3, 7, 0}, 50000, {2024, 6, 22, 3, 56, 27, 0}},
      {{2024, 6, 21, 14, 3, 7, 0}, -50000, {2024, 6, 21, 0, 9, 47, 0}},
      {{2024, 1, 1, 0, 0, 0, 0}, 366LL * 86400, {2025, 1, 1, 0, 0, 0, 0}},
      // Daylight-saving changes do not exist for naive values.
      {{2024, 3, 31, 1, 30, 0, 0}, 3600, {2024, 3, 31, 2, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddSeconds(c.from, c.seconds), c.to)
        << c.from.year << "-" << c.from.month << "-" << c.from.day << " + " << c.seconds;
  }
}

TEST(LocalDateTime, OrdersByDateThenTime) {
  const LocalDateTime base{2024, 6, 21, 14, 3, 7, 500};
  EXPECT_LT(base, (LocalDateTime{2024, 6, 21, 14, 3, 7, 501}));
  // The later month wins although its time of day is smaller.
  EXPECT_LT(base, (LocalDateTime{2024, 7, 1, 0, 0, 0, 0}));
  EXPECT_GT(base, (LocalDateTime{2023, 12, 31, 23, 59, 59, 999}));
  EXPECT_EQ(base, AddSeconds(base, 0));
}

TEST(Now, TheRealHostReadsLocalTime) {
  const std::time_t before = std::time(nullptr);
  const LocalDateTime now = RealEnv().Now();
  const std::time_t after = std::time(nullptr);
  // std::localtime, as localtime_r is POSIX only; nothing else here reads the clock meanwhile.
  const std::tm low = *std::localtime(&before);
  // low is a copy, not a pointer, as this call may overwrite the buffer that the first one
  // returned.
  const std::tm high = *std::localtime(&after);
  // std::time counts whole seconds, so the bounds run from millisecond 0 to 999. tm counts years
  // from 1900 and months from 0.
  const LocalDateTime lo{
      low.tm_year + 1900, low.tm_mon + 1, low.tm_mday, low.tm_hour, low.tm_min, low.tm_sec, 0};
  const LocalDateTime hi{high.tm_year + 1900, high.tm_mon + 1, high.tm_mday, high.tm_hour,
                         high.tm_min,         high.tm_sec,     999};
  EXPECT_LE(lo, now);
  EXPECT_LE(now, hi);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

}  // namespace
}  // namespace rostermark::platform
