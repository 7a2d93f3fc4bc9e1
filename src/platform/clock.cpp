/*
 * Moves a calendar date-time by turning it into one count of seconds since 1970-01-01, adding the
 * offset, and splitting the sum back into days and time of day.
 */
#include "platform/clock.h"

#include <chrono>

namespace rostermark::platform {

LocalDateTime AddSeconds(const LocalDateTime& value, long long seconds) {
  using namespace std::chrono;
  constexpr long long kDay = 86400;
  const sys_days date{year{value.year} / value.month / value.day};
  long long total = date.time_since_epoch().count() * kDay + value.hour * 3600LL +
                    value.minute * 60LL + value.second + seconds;
  long long days = total / kDay;
  long long rest = total % kDay;
  // Division truncates toward zero, so a sum before 1970 can leave a negative rest. One second
  // before 1970-01-01 00:00:00 gives rest -1, corrected to 86399 on day -1.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  const year_month_day moved{sys_days{std::chrono::days{days}}};
  return LocalDateTime{static_cast<int>(moved.year()),
                       static_cast<int>(static_cast<unsigned>(moved.month())),
                       static_cast<int>(static_cast<unsigned>(moved.day())),
                       static_cast<int>(rest / 3600),
                       static_cast<int>(rest / 60 % 60),
                       static_cast<int>(rest % 60),
                       value.millisecond};
}

}  // namespace rostermark::platform
