// Dates of Hudson message headers: the time ("HH:MM") and date
// ("MM-DD-YY") texts, each stored as a length byte and its characters, and
// the conversion of a date and time to seconds since 1970.
#pragma once

#include <cstdint>
#include <span>

namespace morvo {

struct HudsonDateTime {
  std::uint16_t hour = 0, minute = 0;
  std::uint16_t month = 0, day = 0, year = 0;  // year as written, usually two digits
};

// Reads the header's time field (length byte, at most 5 characters: hour,
// any one character, minute) and date field (length byte, at most 8
// characters: month, any one character, day, any one character, year).
// Each number is optional blanks and decimal digits up to 65535. Returns 0
// and fills `out`, or -1 (out unchanged) when a length is above 5 or 8 or
// beyond the field, or a text does not yield all its numbers.
[[nodiscard]] int ParseHudsonDateTime(std::span<const std::uint8_t> timeField,
                                      std::span<const std::uint8_t> dateField,
                                      HudsonDateTime& out);

// Seconds since 1970 of a local date and time. The date is valid with a
// year below 100 (80-99 are 1980-1999, 0-79 are 2000-2079) or from 1980 to
// 2099, a month from 1 to 12 and a day from 1 to 31; otherwise it becomes
// 1 January 1980. The time is valid with hour < 24, minute < 60 and
// second < 60; otherwise it becomes 00:00:00.
[[nodiscard]] std::int64_t MakeTime(unsigned year, unsigned month, unsigned day, unsigned hour,
                                    unsigned minute, unsigned second);

}  // namespace morvo
