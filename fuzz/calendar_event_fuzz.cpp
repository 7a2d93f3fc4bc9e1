// Feeds arbitrary bytes to the calendar event: the first byte picks a time zone, the next eight
// the time to search after, the rest is the event's text. A refusal (Exception) is an answer; a
// crash, a hang, or a next time that is not later than the one before is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "jobs/calendar_event.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  static const char* const kZones[] = {"UTC", "Europe/Berlin", "America/New_York",
                                       "Australia/Lord_Howe"};
  setenv("TZ", kZones[data[0] % 4], 1);
  tzset();
  std::int64_t after = 0;
  std::memcpy(&after, data + 1, sizeof after);
  const std::string_view text(reinterpret_cast<const char*>(data + 9), size - 9);
  try {
    const auto event = rostermark::jobs::CalendarEvent::Parse(text);
    std::optional<std::chrono::sys_seconds> at{std::chrono::seconds(after)};
    for (int i = 0; i < 4 && at; ++i) {
      const auto next = event.Next(*at);
      if (next && *next <= *at) std::abort();
      at = next;
    }
  } catch (const rostermark::Exception&) {
  }
  return 0;
}
