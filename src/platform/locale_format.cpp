/*
 * Formats a local date and time by picture strings such as "dd.MM.yyyy", which can be overridden
 * in the "Locale" section of an INI file. ReadLocaleFormats collects the pictures, FormatPicture
 * expands one of them, and FormatGeneralDateTime joins the date and time results. Day and month
 * names are fixed English ones, whatever the pictures say.
 */
#include "platform/locale_format.h"

#include <array>
#include <chrono>

#include "platform/ini_file.h"

namespace rostermark::platform {
namespace {

// Sunday must come first: WeekDay returns 0 for Sunday to 6 for Saturday and is used as the index.
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Pads with zeros but never cuts: 7 with two digits gives "07", 123 stays "123".
void AppendNumber(std::string& out, int value, size_t min_digits) {
  const std::string digits = std::to_string(value);
  if (digits.size() < min_digits) out.append(min_digits - digits.size(), '0');
  out += digits;
}

// Names: the full name for runs of four or more, its first three letters for a run of three.
void AppendName(std::string& out, const char* name, size_t run) {
  out += run >= 4 ? std::string(name) : std::string(name, 3);
}

unsigned WeekDay(const LocalDateTime& value) {
  using namespace std::chrono;
  return weekday{sys_days{year{value.year} / value.month / value.day}}.c_encoding();
}

// A key that is present but empty counts as absent, so the built-in picture stays in force.
std::string ReadPicture(const IniFile& ini, const char* key, const std::string& fallback) {
  std::string picture = ini.ReadString("Locale", key, "");
  return picture.empty() ? fallback : picture;
}

}  // namespace

LocaleFormats ReadLocaleFormats(const std::string& ini_path) {
  return ReadLocaleFormats(IniFile(ini_path));
}

LocaleFormats ReadLocaleFormats(const IniFile& ini) {
  LocaleFormats formats;
  formats.short_date = ReadPicture(ini, "ShortDateFormat", formats.short_date);
  formats.long_time = ReadPicture(ini, "LongTimeFormat", formats.long_time);
  return formats;
}

// Walks the picture once, taking each run of the same letter as one field. Quotation marks switch
// literal text on and off, and an unclosed one makes the rest literal. At 15:00 "h 'o''clock'"
// gives "3 o'clock".
std::string FormatPicture(std::string_view picture, const LocalDateTime& value) {
  std::string out;
  bool quoted = false;
  size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    if (c == '\'') {
      // Tested before the toggle, so a doubled mark gives one mark both inside and outside quoted
      // text.
      if (i + 1 < picture.size() && picture[i + 1] == '\'') {
        out += '\'';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    // Letter case matters: 'M' is the month and 'm' the minute. Characters that are not field
    // letters are copied as they are.
    if (quoted || std::string_view("dMyhHmst").find(c) == std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    i += run;
    // For numeric fields a longer run adds no further zeros: "HHH" prints like "HH".
    const size_t width = run >= 2 ? 2 : 1;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = value.hour % 12 == 0 ? 12 : value.hour % 12;
    switch (c) {
      case 'd':
        if (run <= 2) {
          AppendNumber(out, value.day, width);
        } else {
          AppendName(out, kDayNames[WeekDay(value)], run);
        }
        break;
      case 'M':
        if (run <= 2) {
          // A month outside 1 to 12 adds nothing for a name, which keeps the array index in range;
          // as a number it is still printed.
          AppendNumber(out, value.month, width);
        } else if (value.month >= 1 && value.month <= 12) {
          AppendName(out, kMonthNames[value.month - 1], run);
        }
        break;
      case 'y':
        // For 2007, "y" gives "7", "yy" gives "07", and three or more letters give "2007".
        if (run <= 2) {
          AppendNumber(out, value.year % 100, width);
        } else {
          AppendNumber(out, value.year, 4);
        }
        break;
      case 'h':
        AppendNumber(out, hour12, width);
        break;
      case 'H':
        AppendNumber(out, value.hour, width);
        break;
      case 'm':
        AppendNumber(out, value.minute, width);
        break;
      case 's':
        AppendNumber(out, value.second, width);
        break;
      case 't':
        out += value.hour < 12 ? (run >= 2 ? "AM" : "A") : (run >= 2 ? "PM" : "P");
        break;
    }
  }
  return out;
}

std::string FormatGeneralDateTime(const LocaleFormats& formats, const LocalDateTime& value) {
  std::string out = FormatPicture(formats.short_date, value);
  // Exactly midnight prints the date alone, so a missing time part also stands for 00:00:00.
  if (value.hour != 0 || value.minute != 0 || value.second != 0) {
    out += ' ';
    out += FormatPicture(formats.long_time, value);
  }
  return out;
}

}  // namespace rostermark::platform
