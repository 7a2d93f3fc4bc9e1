// A job's "When": a calendar event in the form administrators already write for systemd timers,
// and the next local time at which it occurs.
//
// Accepted text: "[weekdays] [date] [time]" with at least one part, or one of the shorthands
// minutely, hourly, daily, weekly, monthly, yearly (annually), quarterly, semiannually (as
// systemd.time(7) defines them). Weekdays: names (Mon or Monday, any letter case), lists
// "Mon,Fri" and ranges "Mon..Fri" (also lists of ranges). Date "Y-M-D" or "M-D" (any year);
// absent: every day. Time "HH:MM" or "HH:MM:SS" (seconds 0 when left out); absent: 00:00:00.
// Each number field is "*", a number, a range "a..b", a repetition "a/b" or "a..b/b" ("*/b"
// starts at the field's least value) or a list of these "a,b". Years run 1970..2199.
// Everything is local time; there is no time-zone suffix.
//
// Next follows systemd: a local time that does not exist (skipped by a daylight-saving change)
// does not occur; a local time shown twice (the hour repeated at the change back) occurs once:
// at its first instant, or at its second when the search starts inside the repeated hour. The
// search jumps field by field and stops at the end of kLastYear, so it is bounded whatever the
// event. Values are immutable; Next reads the process's time zone (TZ) and is safe on any
// thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rostermark::jobs {

class CalendarEvent {
 public:
  // The least and greatest year an event can name or occur in.
  static constexpr int kFirstYear = 1970;
  static constexpr int kLastYear = 2199;

  // Parses text. Throws Exception naming what is wrong and quoting the text, e.g.
  // "hour 25 is outside 0..23 in \"25:00\"".
  static CalendarEvent Parse(std::string_view text);

  // The first local time the event matches strictly after `after`, to the second; nothing when
  // it never occurs again before the end of kLastYear.
  std::optional<std::chrono::sys_seconds> Next(std::chrono::sys_seconds after) const;

  // The text it was parsed from.
  const std::string& Text() const { return text_; }

  // The values one field may take, as a set of small numbers.
  class Values {
   public:
    void Add(int value) { words_[value / 64] |= std::uint64_t{1} << (value % 64); }
    bool Empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
    // The least member >= from, or -1 when there is none.
    int NextFrom(int from) const;

   private:
    std::array<std::uint64_t, 4> words_{};
  };

 private:
  CalendarEvent() = default;

  struct Wall;
  bool FindWall(Wall& wall) const;

  std::string text_;
  std::uint8_t weekdays_ = 0x7F;  // bit 0 Monday .. bit 6 Sunday
  Values years_;                  // year - kFirstYear
  Values months_, days_, hours_, minutes_, seconds_;
};

}  // namespace rostermark::jobs
