/*
 * Checks the formatting of dates and times by Windows-style pictures, at three levels.
 * FormatPicture expands one picture, FormatGeneralDateTime joins the short date and long time
 * pictures of a LocaleFormats, and ReadLocaleFormats fills such a pair from an INI file. A default
 * LocaleFormats holds the US pictures, which the later tests rely on.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

TEST(FormatPicture, WindowsPictureElements) {
  struct Case {
    const char* picture;
    LocalDateTime value;
    const char* expected;
  };
  const LocalDateTime afternoon{2024, 6, 21, 14, 3, 7, 999};  // a Friday
  const LocalDateTime morning{2009, 1, 5, 9, 8, 2, 0};        // a Monday
  // On the 12-hour clock hour 0 is 12 AM, hour 12 is 12 PM and 23 is 11 PM. A run longer than the
  // longest element acts like that element, so ddddd gives the full day name. Quoted text is
  // copied, a doubled quote gives one quote, and an unclosed quote runs to the end of the picture.
  const Case cases[] = {
      {"M/d/yyyy", afternoon, "6/21/2024"},
      {"MM/dd/yy", morning, "01/05/09"},
      {"d.M.y", morning, "5.1.9"},
      {"dd.MM.yyyy HH:mm:ss", afternoon, "21.06.2024 14:03:07"},
      {"dd.MM.yyyy HH:mm:ss", morning, "05.01.2009 09:08:02"},
      {"h:mm:ss tt", afternoon, "2:03:07 PM"},
      {"hh:m:s t", morning, "09:8:2 A"},
      {"H:mm", morning, "9:08"},
      {"h tt", {2024, 1, 1, 0, 30, 0, 0}, "12 AM"},
      {"h tt", {2024, 1, 1, 12, 30, 0, 0}, "12 PM"},
      {"h tt", {2024, 1, 1, 23, 0, 0, 0}, "11 PM"},
      {"ddd, d MMM yyyy", afternoon, "Fri, 21 Jun 2024"},
      {"dddd d MMMM", morning, "Monday 5 January"},
      {"ddddd MMMMM yyyyy", morning, "Monday January 2009"},
      {"yyyy-MM-dd'T'HH", afternoon, "2024-06-21T14"},
      {"'dd' d 'o''clock' h''", afternoon, "dd 21 o'clock 2'"},
      {"d 'unterminated dd", afternoon, "21 unterminated dd"},
      {"yyyy", {987, 3, 4, 0, 0, 0, 0}, "0987"},
      {"[x]", afternoon, "[x]"},
      {"", afternoon, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPicture(c.picture, c.value), c.expected) << c.picture;
  }
}

TEST(FormatGeneralDateTime, DateAloneAtMidnightElseDateAndTime) {
  const LocaleFormats us;
  const LocaleFormats german{"dd.MM.yyyy", "HH:mm:ss"};
  // Milliseconds do not count towards the time: half a second past midnight still gives the date
  // alone, and a full second brings the time in.
  EXPECT_EQ(FormatGeneralDateTime(us, {2024, 6, 21, 0, 0, 0, 500}), "6/21/2024");
  EXPECT_EQ(FormatGeneralDateTime(us, {2024, 6, 21, 0, 0, 1, 0}), "6/21/2024 12:00:01 AM");
  EXPECT_EQ(FormatGeneralDateTime(us, {2024, 6, 21, 14, 3, 7, 0}), "6/21/2024 2:03:07 PM");
  EXPECT_EQ(FormatGeneralDateTime(german, {2024, 6, 21, 14, 3, 7, 0}), "21.06.2024 14:03:07");
  EXPECT_EQ(FormatGeneralDateTime(german, {2024, 6, 21, 0, 0, 0, 0}), "21.06.2024");
}

TEST(ReadLocaleFormats, ReadsLocaleSectionKeepingDefaultsForMissingOrEmptyKeys) {
  testing::ProgramFolder folder(false);
  const std::string path = folder.Folder() + "/locale.ini";
  const LocaleFormats defaults;
  EXPECT_EQ(ReadLocaleFormats(path).short_date, "M/d/yyyy");
  EXPECT_EQ(ReadLocaleFormats(path).long_time, "h:mm:ss tt");

  // An empty key keeps the default, since an empty picture would format every time as nothing.
  folder.WriteFile("locale.ini", "[locale]\nShortDateFormat=dd.MM.yyyy\nLongTimeFormat=\n");
  LocaleFormats read = ReadLocaleFormats(path);
  EXPECT_EQ(read.short_date, "dd.MM.yyyy");
  EXPECT_EQ(read.long_time, defaults.long_time);

  // This text lacks the short date, which has to return to its default: nothing carries over from
  // the previous read.
  folder.WriteFile("locale.ini", "[Locale]\nlongtimeformat=\"HH:mm:ss\"\n");
  read = ReadLocaleFormats(path);
  EXPECT_EQ(read.short_date, defaults.short_date);
  EXPECT_EQ(read.long_time, "HH:mm:ss");
}

}  // namespace
}  // namespace rostermark::platform
