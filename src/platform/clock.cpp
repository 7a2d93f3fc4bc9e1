#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace rostermark::platform {
LocalDateTime LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return LocalDateTime{local.tm_year + 1900,
                       local.tm_mon + 1,
                       local.tm_mday,
                       local.tm_hour,
                       local.tm_min,
                       local.tm_sec,
                       static_cast<int>(now.tv_nsec / 1000000)};
}

LocalDateTime AddSeconds(const LocalDateTime& value, long long seconds) {
  using namespace std::chrono;
  constexpr long long kDay = 86400;
  const sys_days date{year{value.year} / value.month / value.day};
  long long total = date.time_since_epoch().count() * kDay + value.hour * 3600LL +
                    value.minute * 60LL + value.second + seconds;
  long long days = total / kDay;
  long long rest = total % kDay;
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
