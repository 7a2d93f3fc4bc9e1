// The locale's date and time formats and the formatting of local date-times with them.
//
// Formats come from section "Locale" of an INI file (keys "ShortDateFormat" and
// "LongTimeFormat"), in the Windows picture syntax; a missing or empty key keeps its default.
// Picture elements: d dd ddd dddd (day, two digits, short and full English day name), M MM MMM
// MMMM (month likewise), y yy yyyy (year in two digits without and with a leading zero, full
// year), h hh (12-hour clock), H HH (24-hour clock), m mm, s ss, t tt ("A"/"P", "AM"/"PM");
// text in single quotes is literal ('' gives one quotation mark); every other character stands
// for itself. Longer runs of a letter count as its longest form. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/ini_file.h"

namespace rostermark::platform {

struct LocaleFormats {
  std::string short_date = "M/d/yyyy";
  std::string long_time = "h:mm:ss tt";
};

// The formats in section "Locale" of the INI file at ini_path, or of one already read
// (defaults when absent).
LocaleFormats ReadLocaleFormats(const std::string& ini_path);
LocaleFormats ReadLocaleFormats(const IniFile& ini);

std::string FormatPicture(std::string_view picture, const LocalDateTime& value);

// The short date, then, unless hour, minute and second are all zero, a blank and the long time
// (milliseconds are not shown). At midnight: the date alone.
std::string FormatGeneralDateTime(const LocaleFormats& formats, const LocalDateTime& value);

}  // namespace rostermark::platform
