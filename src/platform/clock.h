// The local wall clock: naive date and time as the machine's local time shows it.
//
// Values carry no time zone and no daylight-saving flag; arithmetic on them is plain calendar
// arithmetic (a day is always 86400 seconds), like adding to a day-count date-time value.
// Safe on any thread. Code that reads the clock does so through its Env (platform/env.h), so
// that tests can fix it.
#pragma once

#include <compare>

namespace rostermark::platform {

struct LocalDateTime {
  int year = 1899;
  int month = 12;  // 1..12
  int day = 30;    // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

// The host's current local date and time to the millisecond (RealEnv().Now()).
LocalDateTime LocalNow();

// value moved by seconds (negative moves back), across month, year and leap-day boundaries;
// milliseconds are kept. REQUIRES: value holds a valid date.
LocalDateTime AddSeconds(const LocalDateTime& value, long long seconds);

}  // namespace rostermark::platform
