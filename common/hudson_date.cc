// Hudson header date and time texts, and local date/time to seconds.
#include "common/hudson_date.h"

#include <ctime>

#include "platform/dos_system.h"

namespace morvo {
namespace {

// Turns the counted time and date texts of a Hudson header into numbers, and separately turns
// numbers into seconds since 1970. ParseHudsonDateTime checks only lengths and digits through
// ReadNumbers; ranges are left to MakeTime, which replaces bad values instead of failing.
bool IsSpace(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads numbers separated by exactly one character of any kind from the
// `length` characters at `text`, as "%hu%*c%hu..." would, unsigned and
// bounded. True when all `count` numbers were read.
bool ReadNumbers(const std::uint8_t* text, std::size_t length, std::uint16_t* values,
                 int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // A NUL cannot serve as separator, so a text cut short by one fails here.
      if (pos >= length || text[pos] == 0) return false;  // the separator
      ++pos;
    }
    while (pos < length && IsSpace(text[pos])) ++pos;
    std::uint32_t v = 0;
    std::size_t start = pos;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
      v = v * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      // Testing after each digit keeps v at 655359 or less, so the 32-bit sum cannot wrap however
      // many digits follow.
      if (v > 0xFFFF) return false;
      ++pos;
    }
    if (pos == start) return false;
    values[i] = static_cast<std::uint16_t>(v);
  }
  return true;
}

}  // namespace

int ParseHudsonDateTime(std::span<const std::uint8_t> timeField,
                        std::span<const std::uint8_t> dateField, HudsonDateTime& out) {
  if (timeField.empty() || dateField.empty()) return -1;
  std::size_t timeLength = timeField[0], dateLength = dateField[0];
  // The length byte itself takes one place: "14:05" has length 5 and needs a field of at least 6
  // bytes.
  if (timeLength > 5 || timeLength + 1 > timeField.size()) return -1;
  if (dateLength > 8 || dateLength + 1 > dateField.size()) return -1;
  std::uint16_t t[2], d[3];
  if (!ReadNumbers(timeField.data() + 1, timeLength, t, 2)) return -1;
  if (!ReadNumbers(dateField.data() + 1, dateLength, d, 3)) return -1;
  // Both texts have been read by now, so a bad date cannot leave `out` half filled.
  out.hour = t[0];
  out.minute = t[1];
  out.month = d[0];
  out.day = d[1];
  out.year = d[2];
  return 0;
}

std::int64_t MakeTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second) {
  bool dateValid = (year < 100 || (year >= 1980 && year <= 2099)) && month >= 1 && month <= 12 &&
                   day >= 1 && day <= 31;
  if (!dateValid) {
    year = 1980;
    month = 1;
    day = 1;
  } else if (year < 100) {
    year += year >= 80 ? 1900 : 2000;
  }
  // The time is judged apart from the date, so 25:10 on a valid day becomes midnight of that same
  // day.
  if (hour >= 24 || minute >= 60 || second >= 60) hour = minute = second = 0;
  std::tm local{};
  local.tm_year = static_cast<int>(year) - 1900;
  local.tm_mon = static_cast<int>(month) - 1;
  local.tm_mday = static_cast<int>(day);
  local.tm_hour = static_cast<int>(hour);
  local.tm_min = static_cast<int>(minute);
  local.tm_sec = static_cast<int>(second);
  // By the C convention, a negative value means it is not known whether daylight saving time
  // applies.
  local.tm_isdst = -1;
  return plat::MakeLocalTime(local);
}

}  // namespace morvo
