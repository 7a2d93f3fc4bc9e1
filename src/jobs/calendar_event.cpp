#include "jobs/calendar_event.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <vector>

#include "jobs/in_quotes.h"
#include "platform/error.h"
#include "platform/text.h"

namespace rostermark::jobs {

namespace {

struct Shorthand {
  std::string_view name;
  std::string_view meaning;
};

// systemd.time(7), "Calendar Events".
constexpr Shorthand kShorthands[] = {
    {"minutely", "*-*-* *:*:00"},
    {"hourly", "*-*-* *:00:00"},
    {"daily", "*-*-* 00:00:00"},
    {"monthly", "*-*-01 00:00:00"},
    {"weekly", "Mon *-*-* 00:00:00"},
    {"yearly", "*-01-01 00:00:00"},
    {"annually", "*-01-01 00:00:00"},
    {"quarterly", "*-01,04,07,10-01 00:00:00"},
    {"semiannually", "*-01,07-01 00:00:00"},
};

constexpr std::string_view kWeekdayNames[] = {"monday", "tuesday",  "wednesday", "thursday",
                                              "friday", "saturday", "sunday"};

struct Field {
  const char* name;
  int least;
  int most;
  int offset;  // subtracted before a value is stored
};

constexpr Field kYear{"year", CalendarEvent::kFirstYear, CalendarEvent::kLastYear,
                      CalendarEvent::kFirstYear};
constexpr Field kMonth{"month", 1, 12, 0};
constexpr Field kDay{"day", 1, 31, 0};
constexpr Field kHour{"hour", 0, 23, 0};
constexpr Field kMinute{"minute", 0, 59, 0};
constexpr Field kSecond{"second", 0, 59, 0};

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Parses one event text; each error names the event as the administrator wrote it.
class Parser {
 public:
  explicit Parser(std::string_view whole) : whole_(whole) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception(what + " in \"" + std::string(whole_) + "\"");
  }

  int Number(std::string_view digits, const Field& field) const {
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      Fail(std::string(field.name) + " \"" + std::string(digits) +
           "\" is not a number, a range a..b, a repetition a/b or *");
    }
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    if (value < field.least || value > field.most) {
      Fail(std::string(field.name) + " " + std::to_string(value) + " is outside " +
           std::to_string(field.least) + ".." + std::to_string(field.most));
    }
    return value;
  }

  // One comma-separated item: "*", "a", "a..b", with an optional "/step".
  void Item(std::string_view item, const Field& field, CalendarEvent::Values& values) const {
    int step = 0;
    if (const auto slash = item.find('/'); slash != std::string_view::npos) {
      const std::string_view repeat = item.substr(slash + 1);
      if (repeat.empty() || repeat.size() > 4 ||
          !std::all_of(repeat.begin(), repeat.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoi(std::string(repeat)) == 0) {
        Fail(std::string(field.name) + " repetition \"/" + std::string(repeat) +
             "\" is not a whole number above 0");
      }
      step = std::stoi(std::string(repeat));
      item = item.substr(0, slash);
    }
    int first = field.least;
    int last = field.most;
    if (item != "*") {
      const auto dots = item.find("..");
      first = Number(item.substr(0, dots), field);
      if (dots != std::string_view::npos) {
        last = Number(item.substr(dots + 2), field);
        if (last < first) {
          Fail(std::string(field.name) + " range " + std::string(item) + " runs backwards");
        }
      } else if (step == 0) {
        last = first;
      }
    }
    for (int value = first; value <= last; value += std::max(step, 1)) {
      values.Add(value - field.offset);
    }
  }

  CalendarEvent::Values Values(std::string_view text, const Field& field) const {
    CalendarEvent::Values values;
    for (const std::string_view item : Split(text, ',')) Item(item, field, values);
    return values;
  }

  int Weekday(std::string_view name) const {
    const std::string lower = text::ToLowerAscii(name);
    for (int day = 0; day < 7; ++day) {
      if (lower.size() >= 3 && kWeekdayNames[day].starts_with(lower) &&
          (lower.size() == 3 || lower == kWeekdayNames[day])) {
        return day;
      }
    }
    Fail(InQuotes(name) + " is not a weekday (Mon, Tue, ... or Monday, ...)");
  }

  std::uint8_t Weekdays(std::string_view text) const {
    std::uint8_t bits = 0;
    for (const std::string_view item : Split(text, ',')) {
      auto dots = item.find("..");
      std::size_t skip = 2;
      if (dots == std::string_view::npos) {
        dots = item.find('-');
        skip = 1;
      }
      const int first = Weekday(item.substr(0, dots));
      const int last = dots == std::string_view::npos ? first : Weekday(item.substr(dots + skip));
      if (last < first) Fail("weekday range " + std::string(item) + " runs backwards");
      for (int day = first; day <= last; ++day) bits |= 1u << day;
    }
    return bits;
  }

 private:
  std::string_view whole_;
};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = static_cast<int>(year - era * 400);
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

// A local wall-clock time: a calendar date and a time of day, with no zone.
struct CalendarEvent::Wall {
  int year, month, day, hour, minute, second;

  std::int64_t Seconds() const {
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  }
  static Wall FromSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
      rest += 86400;
      --days;
    }
    // civil_from_days
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int day_of_era = static_cast<int>(days - era * 146097);
    const int year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int shifted_month = (5 * day_of_year + 2) / 153;
    const int day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const int month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const int year = static_cast<int>(year_of_era + era * 400) + (month <= 2);
    return {year,
            month,
            day,
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
  }
  int Weekday() const {  // 0 Monday .. 6 Sunday; 1970-01-01 was a Thursday
    return static_cast<int>(((DaysFromCivil(year, month, day) % 7) + 10) % 7);
  }
  void StartOfYear(int new_year) { *this = {new_year, 1, 1, 0, 0, 0}; }
  void NextMonth() {
    if (++month > 12) StartOfYear(year + 1);
    day = 1;
    hour = minute = second = 0;
  }
  void NextDay() {
    if (++day > DaysInMonth(year, month)) return NextMonth();
    hour = minute = second = 0;
  }
  void NextHour() {
    if (++hour > 23) return NextDay();
    minute = second = 0;
  }
  void NextMinute() {
    if (++minute > 59) return NextHour();
    second = 0;
  }
};

int CalendarEvent::Values::NextFrom(int from) const {
  for (int word = std::max(from, 0) / 64; word < 4; ++word) {
    std::uint64_t bits = words_[word];
    if (word == from / 64 && from > 0) bits &= ~std::uint64_t{0} << (from % 64);
    if (bits != 0) return word * 64 + std::countr_zero(bits);
  }
  return -1;
}

CalendarEvent CalendarEvent::Parse(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  const Parser parser(trimmed);
  if (trimmed.empty()) throw Exception("the calendar event is empty");
  std::string_view spec = trimmed;
  for (const Shorthand& shorthand : kShorthands) {
    if (text::EqualsIgnoreCase(trimmed, shorthand.name)) spec = shorthand.meaning;
  }
  std::vector<std::string_view> parts;
  for (std::string_view rest = spec; !rest.empty();) {
    const auto start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \t");
    parts.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }

  for (const Shorthand& shorthand : kShorthands) {
    if (parts.size() > 1 && text::EqualsIgnoreCase(parts[0], shorthand.name)) {
      parser.Fail(InQuotes(parts[1]) + " follows the shorthand " + InQuotes(parts[0]) +
                  ", which stands alone");
    }
  }
  CalendarEvent event;
  event.text_ = std::string(trimmed);
  std::size_t next = 0;
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (next < parts.size() && is_alpha(parts[next].front())) {
    event.weekdays_ = parser.Weekdays(parts[next++]);
  }
  std::string_view date = "*-*-*";
  if (next < parts.size() && parts[next].find(':') == std::string_view::npos &&
      parts[next].find('-') != std::string_view::npos) {
    date = parts[next++];
  }
  std::string_view time = "00:00:00";
  if (next < parts.size() && parts[next].find(':') != std::string_view::npos) {
    time = parts[next++];
  }
  if (next < parts.size()) {
    parser.Fail(InQuotes(parts[next]) +
                " is not in place; write [weekdays] [year-month-day] [hour:minute[:second]]");
  }

  const std::vector<std::string_view> date_fields = Split(date, '-');
  if (date_fields.size() != 2 && date_fields.size() != 3) {
    parser.Fail("date \"" + std::string(date) + "\" is not year-month-day");
  }
  const bool has_year = date_fields.size() == 3;
  event.years_ = parser.Values(has_year ? date_fields[0] : "*", kYear);
  event.months_ = parser.Values(date_fields[has_year ? 1 : 0], kMonth);
  event.days_ = parser.Values(date_fields[has_year ? 2 : 1], kDay);

  const std::vector<std::string_view> time_fields = Split(time, ':');
  if (time_fields.size() != 2 && time_fields.size() != 3) {
    parser.Fail("time \"" + std::string(time) + "\" is not hour:minute[:second]");
  }
  event.hours_ = parser.Values(time_fields[0], kHour);
  event.minutes_ = parser.Values(time_fields[1], kMinute);
  event.seconds_ = parser.Values(time_fields.size() == 3 ? time_fields[2] : "0", kSecond);
  return event;
}

// Moves wall to the first wall-clock time at or after it that every field matches; false when
// there is none before the end of kLastYear. Each round either matches or moves a field on, and
// the fields never move back, so this ends within a few rounds per year searched.
bool CalendarEvent::FindWall(Wall& wall) const {
  if (wall.year < kFirstYear) wall.StartOfYear(kFirstYear);
  for (;;) {
    if (wall.year > kLastYear) return false;
    const int year = years_.NextFrom(wall.year - kFirstYear);
    if (year < 0) return false;
    if (year + kFirstYear != wall.year) wall.StartOfYear(year + kFirstYear);
    const int month = months_.NextFrom(wall.month);
    if (month < 0) {
      wall.StartOfYear(wall.year + 1);
      continue;
    }
    if (month != wall.month) wall = {wall.year, month, 1, 0, 0, 0};
    const int day = days_.NextFrom(wall.day);
    if (day < 0 || day > DaysInMonth(wall.year, wall.month)) {
      wall.NextMonth();
      continue;
    }
    if (day != wall.day) wall = {wall.year, wall.month, day, 0, 0, 0};
    if ((weekdays_ & (1u << wall.Weekday())) == 0) {
      wall.NextDay();
      continue;
    }
    const int hour = hours_.NextFrom(wall.hour);
    if (hour < 0) {
      wall.NextDay();
      continue;
    }
    if (hour != wall.hour) wall = {wall.year, wall.month, wall.day, hour, 0, 0};
    const int minute = minutes_.NextFrom(wall.minute);
    if (minute < 0) {
      wall.NextHour();
      continue;
    }
    if (minute != wall.minute) wall.minute = minute, wall.second = 0;
    const int second = seconds_.NextFrom(wall.second);
    if (second < 0) {
      wall.NextMinute();
      continue;
    }
    wall.second = second;
    return true;
  }
}

namespace {

struct Instant {
  bool found = false;
  std::time_t at = 0;                // when found: the first instant after limit showing the wall
  bool skipped = false;              // the clock never shows the wall: it jumps over it
  std::time_t readings[2] = {0, 0};  // the instants tried, around the wall time
};

long OffsetAt(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  return local.tm_gmtoff;
}

// The first instant after limit at which the local clock shows wall (as seconds of the wall
// clock since 1970). Of the two at the change back, the earlier counts unless it has passed.
// A clock changes at most once a day, so the offsets from UTC in force a day before and a day
// after are all the offsets the wall time can be shown with; each counts when the clock shows
// it at the instant it gives. (mktime would do, but in a zone without daylight saving it
// searches years for the flag asked for: a hundred times slower.)
Instant Resolve(std::int64_t wall, std::time_t limit) {
  Instant instant;
  const long offsets[2] = {OffsetAt(wall - 86400), OffsetAt(wall + 86400)};
  bool shown = false;
  for (int i = 0; i < 2; ++i) {
    instant.readings[i] = wall - offsets[i];
    if (i == 1 && offsets[1] == offsets[0]) break;
    if (OffsetAt(instant.readings[i]) != offsets[i]) continue;
    shown = true;
    if (instant.readings[i] > limit && (!instant.found || instant.readings[i] < instant.at)) {
      instant.found = true;
      instant.at = instant.readings[i];
    }
  }
  instant.skipped = !shown;
  return instant;
}

template <typename WallT>
WallT WallAt(std::time_t at) {
  std::tm shown{};
  localtime_r(&at, &shown);
  return {shown.tm_year + 1900, shown.tm_mon + 1, shown.tm_mday,
          shown.tm_hour,        shown.tm_min,     shown.tm_sec};
}

// The seconds of the first wall time the clock shows after the skipped wall time `skipped`,
// found by halving over the day around the instants tried (the clock runs forward there); just
// after `skipped` when the clock does not bracket it.
template <typename WallT>
std::int64_t AfterSkipped(const WallT& skipped, const std::time_t (&readings)[2]) {
  const std::int64_t target = skipped.Seconds();
  std::time_t before = std::min(readings[0], readings[1]) - 86400;
  std::time_t after = std::max(readings[0], readings[1]) + 86400;
  if (WallAt<WallT>(before).Seconds() >= target || WallAt<WallT>(after).Seconds() <= target) {
    return target + 1;
  }
  while (after - before > 1) {
    const std::time_t middle = before + (after - before) / 2;
    (WallAt<WallT>(middle).Seconds() > target ? after : before) = middle;
  }
  return WallAt<WallT>(after).Seconds();
}

}  // namespace

std::optional<std::chrono::sys_seconds> CalendarEvent::Next(std::chrono::sys_seconds after) const {
  const std::time_t limit = after.time_since_epoch().count();
  // The search starts one second on from the wall time shown at `after`, not at the one shown a
  // second later: so after the last second of a repeated stretch's first pass it goes on
  // forward, and the stretch is not run again on its second pass.
  std::tm shown{};
  if (localtime_r(&limit, &shown) == nullptr) return std::nullopt;  // beyond the clock's years
  Wall wall = Wall::FromSeconds(WallAt<Wall>(limit).Seconds() + 1);
  // A round ends in a result or moves past wall times the clock skips or has shown already; a
  // zone changes its clock a few times a year, so few rounds are ever needed.
  for (int round = 0; round < 1000; ++round) {
    if (!FindWall(wall)) return std::nullopt;
    const Instant instant = Resolve(wall.Seconds(), limit);
    if (instant.found) return std::chrono::sys_seconds(std::chrono::seconds(instant.at));
    std::int64_t moved = wall.Seconds() + 1;
    if (instant.skipped) moved = std::max(moved, AfterSkipped(wall, instant.readings));
    wall = Wall::FromSeconds(moved);
  }
  return std::nullopt;
}

}  // namespace rostermark::jobs
