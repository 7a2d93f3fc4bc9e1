/*
 * Checks which moment a calendar event text yields next and how a faulty text is refused. A case
 * switches the process's time zone, parses the event, asks for the first match after a given
 * moment and compares the result as local text with its offset. The zone is shared state of the
 * whole process, so it has to be set before times are computed or shown, and the fixture restores
 * it after the test. A last test asks systemd-analyze for the same events and expects equal times,
 * mostly around clock changes.
 */
#include "jobs/calendar_event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace rostermark::jobs {
namespace {

using std::chrono::sys_seconds;

// Sets the process's time zone for one test and puts the earlier one back.
class CalendarEventTest : public ::testing::Test {
 protected:
  // The value is copied into a string because the later setenv calls may invalidate the pointer
  // getenv returned.
  CalendarEventTest() {
    if (const char* old = std::getenv("TZ")) saved_ = old;
  }
  // Runs after a failed assertion too, so a test that stops early cannot leave its zone to the
  // next one.
  ~CalendarEventTest() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // A variable that was unset is removed again. Setting it to an empty text would not be the
      // same, as that selects UTC instead of the system's zone.
      unsetenv("TZ");
    }
    tzset();
  }
  // tzset makes the C library read the changed variable. localtime_r is not required to do so
  // itself, so without this call Shown could still print in the previous zone.
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which the destructor tells apart from a TZ set to an empty
  // text.
  std::optional<std::string> saved_;
};

// "2026-03-29 03:30:00 +0200": a wall time with its offset from UTC.
sys_seconds At(const std::string& text) {
  // Zeroed first, because sscanf fills just six of the fields and timegm reads the structure.
  std::tm fields{};
  int offset = 0;
  // All seven numbers have to be found. A mistyped table entry is reported here with its text, but
  // the test goes on with whatever was read.
  EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d %d", &fields.tm_year, &fields.tm_mon,
                        &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &offset),
            7)
      << text;
  // tm counts years from 1900 and months from 0, so 2026-03 becomes 126 and 2.
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  // The offset is read as one number, +0200 as 200, giving 2 * 3600 + 0 * 60 = 7200 seconds.
  // Division and remainder both keep the sign, so -0330 gives -3 hours and -30 minutes. timegm
  // takes the wall time as UTC whatever the zone is, and subtracting the offset turns 03:30 +0200
  // into 01:30 UTC.
  const int offset_seconds = (offset / 100) * 3600 + (offset % 100) * 60;
  return sys_seconds(std::chrono::seconds(timegm(&fields) - offset_seconds));
}

// Prints in the zone set by UseZone and includes the offset. In the repeated autumn hour the
// offset is the sole difference between the two passes: 02:30 +0200 is the first, 02:30 +0100 the
// second.
std::string Shown(std::optional<sys_seconds> at) {
  if (!at) return "never";
  const std::time_t t = at->time_since_epoch().count();
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

// One row of the table below. Both times carry an offset, and `expected` must be written exactly
// as Shown prints it, with the offset in force in that zone at that moment.
struct NextCase {
  const char* zone;
  const char* event;
  const char* after;
  const char* expected;  // "never" when the event does not occur again
};

// Strictly after means that a start lying on a match gives the following one: 02:30 daily from
// 02:30:00 gives the next day, from 02:29:59 the same day. Weekday and date must both match, so
// "Mon *-*-01..07" is the first Monday of a month: from 17 December 2026 it skips the 21st and
// 28th and gives 4 January 2027. The search ends with the year 2199, and 29 February has to bridge
// 2096 to 2104, as 2100 is no leap year.
TEST_F(CalendarEventTest, NextIsTheFirstMatchStrictlyAfter) {
  const NextCase cases[] = {
      {"UTC", "*-*-* 02:30", "2026-12-17 04:55:00 +0000", "2026-12-18 02:30:00 +0000"},
      {"UTC", "*-*-* 02:30", "2026-12-18 02:30:00 +0000", "2026-12-19 02:30:00 +0000"},
      {"UTC", "*-*-* 02:30", "2026-12-18 02:29:59 +0000", "2026-12-18 02:30:00 +0000"},
      {"UTC", "*:0/15", "2026-12-17 04:55:00 +0000", "2026-12-17 05:00:00 +0000"},
      {"UTC", "*:*:0/5", "2026-12-17 04:55:03 +0000", "2026-12-17 04:55:05 +0000"},
      {"UTC", "*:7,37", "2026-12-17 23:40:00 +0000", "2026-12-18 00:07:00 +0000"},
      {"UTC", "*-*-* 9..17/2:00", "2026-12-17 10:00:00 +0000", "2026-12-17 11:00:00 +0000"},
      {"UTC", "*-*-* 9..17/2:00", "2026-12-17 17:00:00 +0000", "2026-12-18 09:00:00 +0000"},
      {"UTC", "*-*-31 12:00", "2026-04-01 00:00:00 +0000", "2026-05-31 12:00:00 +0000"},
      {"UTC", "*-*-31 12:00", "2026-12-31 12:00:00 +0000", "2027-01-31 12:00:00 +0000"},
      {"UTC", "*-02-29 00:00", "2026-01-01 00:00:00 +0000", "2028-02-29 00:00:00 +0000"},
      {"UTC", "*-02-29 00:00", "2096-03-01 00:00:00 +0000", "2104-02-29 00:00:00 +0000"},
      {"UTC", "*-12-31 23:59:59", "2026-12-31 23:59:59 +0000", "2027-12-31 23:59:59 +0000"},
      {"UTC", "Mon..Fri 08:00", "2026-12-18 09:00:00 +0000", "2026-12-21 08:00:00 +0000"},
      {"UTC", "Sat,Sun *-*-* 10:00", "2026-12-17 00:00:00 +0000", "2026-12-19 10:00:00 +0000"},
      {"UTC", "Mon,Wed..Thu 06:00", "2026-12-17 07:00:00 +0000", "2026-12-21 06:00:00 +0000"},
      {"UTC", "Mon *-*-01..07 03:00", "2026-12-17 00:00:00 +0000", "2027-01-04 03:00:00 +0000"},
      {"UTC", "Fri *-*-13", "2026-12-17 00:00:00 +0000", "2027-08-13 00:00:00 +0000"},
      {"UTC", "12-25 18:00", "2026-12-25 18:00:00 +0000", "2027-12-25 18:00:00 +0000"},
      {"UTC", "2027-*-* 00:00/30", "2026-12-17 00:00:00 +0000", "2027-01-01 00:00:00 +0000"},
      {"UTC", "minutely", "2026-12-17 04:55:30 +0000", "2026-12-17 04:56:00 +0000"},
      {"UTC", "hourly", "2026-12-17 04:55:30 +0000", "2026-12-17 05:00:00 +0000"},
      {"UTC", "daily", "2026-12-17 04:55:30 +0000", "2026-12-18 00:00:00 +0000"},
      {"UTC", "weekly", "2026-12-17 04:55:30 +0000", "2026-12-21 00:00:00 +0000"},
      {"UTC", "monthly", "2026-12-17 04:55:30 +0000", "2027-01-01 00:00:00 +0000"},
      {"UTC", "quarterly", "2026-12-17 04:55:30 +0000", "2027-01-01 00:00:00 +0000"},
      {"UTC", "2199-12-31 23:59:59", "2199-12-31 23:59:58 +0000", "2199-12-31 23:59:59 +0000"},
      {"UTC", "2199-12-31 23:59:59", "2199-12-31 23:59:59 +0000", "never"},
      {"UTC", "2020-01-01", "2026-12-17 00:00:00 +0000", "never"},
      {"UTC", "*-02-30", "2026-12-17 00:00:00 +0000", "never"},
      {"UTC", "2100-02-29", "2026-12-17 00:00:00 +0000", "never"},
      {"UTC", "Mon 2026-12-17", "2026-12-01 00:00:00 +0000", "never"},
      {"UTC", "daily", "2300-01-01 00:00:00 +0000", "never"},
      {"UTC", "daily", "1960-06-01 00:00:00 +0000", "1970-01-01 00:00:00 +0000"},
      // The hour skipped in spring: 02:30 does not exist on 29 March in Berlin.
      {"Europe/Berlin", "*-*-* 02:30", "2026-03-28 12:00:00 +0100", "2026-03-30 02:30:00 +0200"},
      {"Europe/Berlin", "*:*:*", "2026-03-29 01:59:59 +0100", "2026-03-29 03:00:00 +0200"},
      {"Europe/Berlin", "*:0/20", "2026-03-29 01:40:00 +0100", "2026-03-29 03:00:00 +0200"},
      // The hour repeated in autumn runs once, at its first pass.
      {"Europe/Berlin", "*-*-* 02:30", "2026-10-24 12:00:00 +0200", "2026-10-25 02:30:00 +0200"},
      {"Europe/Berlin", "*-*-* 02:30", "2026-10-25 02:30:00 +0200", "2026-10-26 02:30:00 +0100"},
      {"Europe/Berlin", "*:0/20", "2026-10-25 02:40:00 +0200", "2026-10-25 03:00:00 +0100"},
      {"Europe/Berlin", "*:*:*", "2026-10-25 02:59:59 +0100", "2026-10-25 03:00:00 +0100"},
      // Started inside the second pass (the service came up then), it runs there.
      {"Europe/Berlin", "*:0/20", "2026-10-25 02:10:00 +0100", "2026-10-25 02:20:00 +0100"},
      {"Europe/Berlin", "*:*:*", "2026-10-25 02:59:59 +0200", "2026-10-25 03:00:00 +0100"},
      {"Europe/Berlin", "daily", "2026-10-24 12:00:00 +0200", "2026-10-25 00:00:00 +0200"},
      {"Europe/Berlin", "hourly", "2026-10-25 01:00:00 +0200", "2026-10-25 02:00:00 +0200"},
      {"Europe/Berlin", "hourly", "2026-10-25 02:00:00 +0200", "2026-10-25 03:00:00 +0100"},
  };
  // The zone comes first in each round, since Next takes no zone argument and Shown reads the
  // process's zone as well.
  for (const NextCase& c : cases) {
    UseZone(c.zone);
    const CalendarEvent event = CalendarEvent::Parse(c.event);
    EXPECT_EQ(Shown(event.Next(At(c.after))), c.expected)
        << c.zone << " \"" << c.event << "\" after " << c.after;
  }
}

// The expected text may be just a part of the message, so some rows leave out the quoted event at
// its end. The last two rows show that a word out of place is reported before a bad number: with
// "night" added, the faulty minute "30;every" is not the one named.
TEST_F(CalendarEventTest, RefusedTextsNameWhatIsWrong) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "the calendar event is empty"},
      {"   ", "the calendar event is empty"},
      {"25:00", "hour 25 is outside 0..23 in \"25:00\""},
      {"*:60", "minute 60 is outside 0..59 in \"*:60\""},
      {"*:*:61", "second 61 is outside 0..59 in \"*:*:61\""},
      {"*-13-01", "month 13 is outside 1..12 in \"*-13-01\""},
      {"*-*-32 00:00", "day 32 is outside 1..31 in \"*-*-32 00:00\""},
      {"*-0-1", "month 0 is outside 1..12 in \"*-0-1\""},
      {"1969-01-01", "year 1969 is outside 1970..2199 in \"1969-01-01\""},
      {"2200-01-01", "year 2200 is outside 1970..2199 in \"2200-01-01\""},
      {"Mon..Fox 02:00", "\"Fox\" is not a weekday (Mon, Tue, ... or Monday, ...) in"},
      {"Mo 02:00", "\"Mo\" is not a weekday"},
      {"Fri..Mon", "weekday range Fri..Mon runs backwards in \"Fri..Mon\""},
      {"*:10..5", "minute range 10..5 runs backwards in \"*:10..5\""},
      {"*:0/0", "minute repetition \"/0\" is not a whole number above 0 in \"*:0/0\""},
      {"*:0/x", "minute repetition \"/x\" is not a whole number above 0"},
      {"*:ab", "minute \"ab\" is not a number, a range a..b, a repetition a/b or * in \"*:ab\""},
      {"*:,5", "minute \"\" is not a number"},
      {"*:99999", "minute \"99999\" is not a number"},
      {"02:30 daily",
       "\"daily\" is not in place; write [weekdays] [year-month-day] "
       "[hour:minute[:second]] in \"02:30 daily\""},
      {"*-*-* 02:30 UTC", "\"UTC\" is not in place"},
      {"weekly 02:30", "\"02:30\" follows the shorthand \"weekly\", which stands alone in"},
      {"02:30 *-*-*", "\"*-*-*\" is not in place"},
      {"*-*-* 1:2:3:4", "time \"1:2:3:4\" is not hour:minute[:second] in"},
      {"1-2-3-4", "date \"1-2-3-4\" is not year-month-day in"},
      {"02:30;every night", "\"night\" is not in place"},
      {"02:30;every", "minute \"30;every\" is not a number"},
  };
  for (const auto& c : cases) {
    try {
      CalendarEvent::Parse(c.text);
      // Without this line a text that parses would pass the test unnoticed.
      ADD_FAILURE() << "accepted \"" << c.text << "\"";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find(c.message), std::string::npos)
          << "\"" << c.text << "\" gave: " << error.Message();
    }
  }
}

// 17 December 2026 is a Thursday, so "Weekly" gives Monday the 21st at midnight. Text() drops the
// outer spaces but keeps the letter case as written.
TEST_F(CalendarEventTest, WeekdayNamesAndShorthandsIgnoreLetterCase) {
  UseZone("UTC");
  const sys_seconds after = At("2026-12-17 00:00:00 +0000");
  EXPECT_EQ(CalendarEvent::Parse("monday..FRIDAY 07:00").Next(after),
            CalendarEvent::Parse("Mon..Fri 07:00").Next(after));
  EXPECT_EQ(CalendarEvent::Parse("  Weekly ").Next(after), At("2026-12-21 00:00:00 +0000"));
  EXPECT_EQ(CalendarEvent::Parse("  Weekly ").Text(), "Weekly");
}

// The first three times systemd-analyze lists for each event after `after`, in UTC; none for an
// event it says never elapses. One run for all events, as the tool takes many.
std::vector<std::vector<sys_seconds>> SystemdTimes(const std::vector<const char*>& events,
                                                   sys_seconds after) {
  // The base time is passed as seconds since 1970, which does not depend on the zone the tool runs
  // in. The three iterations match the three results the caller collects.
  std::string command = "systemd-analyze calendar --iterations=3 --base-time=@" +
                        std::to_string(after.time_since_epoch().count());
  // The single quotes keep the shell from expanding * and from splitting an event at its spaces.
  // An event holding a single quote itself would break the command.
  for (const char* event : events) command += std::string(" '") + event + "'";
  // The child process inherits TZ, so UseZone has to come before this call. Error output is merged
  // into the same stream, and lines before the first event are skipped below.
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // Per event: the "(in UTC)" lines, shown where the zone is not UTC, else the local ones.
  std::vector<std::vector<std::string>> utc_lines, local_lines;
  char line[512];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    // This line opens the block of one event. Both lists grow together, so one index finds the
    // same event in either.
    if (text.find("Original form:") != std::string::npos) {
      utc_lines.emplace_back();
      local_lines.emplace_back();
    } else if (utc_lines.empty()) {
      continue;
    } else if (const auto at = text.find("(in UTC): "); at != std::string::npos) {
      // The marker "(in UTC): " is 10 characters long, so the rest of the line starts with the
      // weekday.
      utc_lines.back().push_back(text.substr(at + 10));
    } else if (text.find("Next elapse: ") != std::string::npos ||
               text.find("Iter. #") != std::string::npos) {
      // Cuts after the first ": ", which works for "Next elapse: " and for a numbered line such as
      // "Iter. #2: " alike.
      local_lines.back().push_back(text.substr(text.find(": ") + 2));
    }
  }
  if (pipe != nullptr) pclose(pipe);
  std::vector<std::vector<sys_seconds>> all;
  for (std::size_t event = 0; event < utc_lines.size(); ++event) {
    all.emplace_back();
    // Local lines serve only when no UTC line was shown. Under another zone that leaves just
    // "never", which is skipped and gives an empty list for the event, so a local wall time is not
    // misread as UTC.
    for (const std::string& shown :
         utc_lines[event].empty() ? local_lines[event] : utc_lines[event]) {
      // "Fri 2026-12-18 01:30:00 UTC", or "never"
      if (shown.starts_with("never")) continue;
      // Skips the weekday up to the first space, takes the 19 characters of "2026-12-18 01:30:00"
      // and adds a zero offset for At.
      all.back().push_back(At(shown.substr(shown.find(' ') + 1, 19) + " +0000"));
    }
  }
  return all;
}

// Compares the first three times of every event from each start, so an error in chaining one
// result into the next shows too.
TEST_F(CalendarEventTest, AgreesWithSystemdAnalyze) {
  if (std::system("systemd-analyze --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  const std::vector<const char*> events = {"*-*-* 02:30",
                                           "*:0/15",
                                           "*:*:0/5",
                                           "Mon..Fri 08:00",
                                           "Sat,Sun 10:00",
                                           "Mon *-*-01..07 03:00",
                                           "*-*-31 12:00",
                                           "*-02-29 00:00",
                                           "Fri *-*-13",
                                           "*-*-* 9..17/2:00",
                                           "weekly",
                                           "monthly",
                                           "quarterly",
                                           "2020-01-01",
                                           "*-02-30",
                                           "Mon,Wed..Thu 06:00",
                                           "*-*-* 01..03:00/20",
                                           "12-25 18:00",
                                           "*:*:*",
                                           "hourly"};
  // Apart from the plain UTC start, these lie shortly before a clock change or inside a repeated
  // hour. Lord Howe shifts by half an hour only: at 02:00 +1100 the clock returns to 01:30, so
  // 01:40 comes twice there.
  const struct {
    const char* zone;
    const char* after;
  } starts[] = {
      {"UTC", "2026-12-17 04:55:00 +0000"},
      {"Europe/Berlin", "2026-03-29 01:59:00 +0100"},
      {"Europe/Berlin", "2026-10-25 01:50:00 +0200"},
      {"Europe/Berlin", "2026-10-25 02:10:00 +0100"},
      {"America/New_York", "2027-03-14 01:10:00 -0500"},
      {"Australia/Lord_Howe", "2027-04-04 01:40:00 +1100"},
  };
  for (const auto& start : starts) {
    UseZone(start.zone);
    const std::vector<std::vector<sys_seconds>> theirs = SystemdTimes(events, At(start.after));
    // Stops the test when the tool failed or its output was not understood, since theirs[i] below
    // would otherwise read past the end.
    ASSERT_EQ(theirs.size(), events.size()) << start.zone;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const CalendarEvent event = CalendarEvent::Parse(events[i]);
      // Each result becomes the start of the next search, which moves forward because Next is
      // strict. An event without a further match ends the loop early, so "*-02-30" leaves an empty
      // list, as SystemdTimes does.
      std::vector<sys_seconds> ours;
      std::optional<sys_seconds> at = At(start.after);
      while (ours.size() < 3 && (at = event.Next(*at))) ours.push_back(*at);
      EXPECT_EQ(ours, theirs[i]) << start.zone << " \"" << events[i] << "\" after " << start.after;
    }
  }
}

}  // namespace
}  // namespace rostermark::jobs
