/*
 * Fills LocalDateTime from GetLocalTime, whose SYSTEMTIME fields already use the same ranges, with
 * months from 1.
 */
#include "platform/clock.h"

#include <windows.h>

namespace rostermark::platform {

LocalDateTime LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalDateTime{now.wYear,   now.wMonth,  now.wDay,         now.wHour,
                       now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace rostermark::platform
