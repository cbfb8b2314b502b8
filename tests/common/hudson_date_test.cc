/*
 * Checks the two steps from stored text to a time value: parsing length-prefixed time and date
 * fields into numbers, and turning such numbers into a local timestamp. Parsing is strict and
 * reports -1, while MakeTime has no error result and falls back to a default date or to midnight.
 * The tests build raw fields with Field and expected timestamps with Local, then run tables of
 * good and bad input through both functions.
 */
#include "common/hudson_date.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_system.h"

namespace morvo {
namespace {

// A length-prefixed field of `size` bytes holding `text` (the length byte
// may be given apart to test lying lengths).
std::vector<std::uint8_t> Field(const std::string& text, std::size_t size, int length = -1) {
  std::vector<std::uint8_t> f(size, 0);
  f[0] = static_cast<std::uint8_t>(length < 0 ? text.size() : static_cast<std::size_t>(length));
  // Text that doesn't fit is cut at size - 1 characters. With size 9, "01-01-2026" is stored as
  // "01-01-20", and the given length 8 makes the parser read year 20.
  for (std::size_t i = 0; i < text.size() && i + 1 < size; ++i)
    f[i + 1] = static_cast<std::uint8_t>(text[i]);
  return f;
}

TEST(HudsonDate, ParseFields) {
  struct Case { const char* what; std::string time; int timeLength; std::string date; int dateLength;
                int result; HudsonDateTime expected; };
  const Case cases[] = {
      {"usual", "12:34", -1, "03-27-95", -1, 0, {12, 34, 3, 27, 95}},
      {"any separators, short numbers", "1.2", -1, "1/2/3", -1, 0, {1, 2, 1, 2, 3}},
      {"blanks before numbers", " 9: 5", -1, " 1- 2- 3", -1, 0, {9, 5, 1, 2, 3}},
      {"four-digit year cut by the length", "00:00", -1, "01-01-2026", 8, 0, {0, 0, 1, 1, 20}},
      {"time length above 5", "12:34", 6, "03-27-95", -1, -1, {}},
      {"date length above 8", "12:34", -1, "03-27-95", 9, -1, {}},
      {"length cuts a number off", "12:34", 3, "03-27-95", -1, -1, {}},
      {"letters", "ab:cd", -1, "03-27-95", -1, -1, {}},
      {"missing year", "12:34", -1, "03-27", -1, -1, {}},
      {"empty", "", -1, "", -1, -1, {}},
      {"sign refused", "-1:00", -1, "03-27-95", -1, -1, {}},
      {"number too large", "99999", -1, "03-27-95", -1, -1, {}},
      {"high bytes", "\xB3\xB3:00", -1, "03-27-95", -1, -1, {}},
  };
  for (const Case& c : cases) {
    auto t = Field(c.time, 6, c.timeLength);
    auto d = Field(c.date, 9, c.dateLength);
    // The sevens are a marker: a refused field must leave the output untouched, even when the time
    // part was readable and only the date was bad.
    HudsonDateTime out{7, 7, 7, 7, 7};
    EXPECT_EQ(ParseHudsonDateTime(t, d, out), c.result) << c.what;
    HudsonDateTime want = c.result == 0 ? c.expected : HudsonDateTime{7, 7, 7, 7, 7};
    EXPECT_EQ(out.hour, want.hour) << c.what;
    EXPECT_EQ(out.minute, want.minute) << c.what;
    EXPECT_EQ(out.month, want.month) << c.what;
    EXPECT_EQ(out.day, want.day) << c.what;
    EXPECT_EQ(out.year, want.year) << c.what;
  }
}

TEST(HudsonDate, LengthBeyondTheFieldIsRefused) {
  // Length 5 is within the limit for a time, so only a comparison with the real size of the buffer
  // can refuse it.
  std::vector<std::uint8_t> t = {5, '1', '2'};  // claims 5 characters, holds 2
  std::vector<std::uint8_t> d = Field("03-27-95", 9);
  HudsonDateTime out;
  EXPECT_EQ(ParseHudsonDateTime(t, d, out), -1);
  EXPECT_EQ(ParseHudsonDateTime({}, d, out), -1);
}

// Builds expected values through the local time zone, so the table below holds wherever the tests
// run. tm counts years from 1900 and months from 0, and -1 leaves daylight saving to be worked
// out.
std::int64_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return plat::MakeLocalTime(t);
}

TEST(MakeTime, ValidityAndTwoDigitYears) {
  struct Case { unsigned y, mo, d, h, mi, s; std::int64_t expected; };
  // Years 80 to 99 mean 19xx and 0 to 79 mean 20xx; full years pass from 1980 to 2099. A bad year,
  // month or day gives 1 January 1980. A bad hour, minute or second keeps the date but drops the
  // whole time, so 10:60 becomes 00:00 and not 10:00.
  const Case cases[] = {
      {5, 13, 1, 0, 0, 0, Local(1980, 1, 1)},
      {5, 1, 1, 0, 0, 0, Local(2005, 1, 1)},
      {95, 6, 15, 0, 0, 0, Local(1995, 6, 15)},
      {79, 12, 31, 23, 59, 59, Local(2079, 12, 31, 23, 59, 59)},
      {80, 1, 1, 0, 0, 0, Local(1980, 1, 1)},
      {99, 1, 1, 0, 0, 0, Local(1999, 1, 1)},
      {0, 2, 29, 12, 0, 0, Local(2000, 2, 29, 12)},
      {1980, 1, 1, 0, 0, 1, Local(1980, 1, 1, 0, 0, 1)},
      {2099, 12, 31, 0, 0, 0, Local(2099, 12, 31)},
      {2100, 5, 5, 0, 0, 0, Local(1980, 1, 1)},
      {1979, 5, 5, 0, 0, 0, Local(1980, 1, 1)},
      {100, 5, 5, 0, 0, 0, Local(1980, 1, 1)},
      {26, 0, 5, 0, 0, 0, Local(1980, 1, 1)},
      {26, 5, 0, 0, 0, 0, Local(1980, 1, 1)},
      {26, 5, 32, 0, 0, 0, Local(1980, 1, 1)},
      {26, 5, 5, 24, 0, 0, Local(2026, 5, 5)},
      {26, 5, 5, 10, 60, 0, Local(2026, 5, 5)},
      {26, 5, 5, 10, 30, 60, Local(2026, 5, 5)},
      {26, 5, 5, 10, 30, 59, Local(2026, 5, 5, 10, 30, 59)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected)
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}

}  // namespace
}  // namespace morvo
