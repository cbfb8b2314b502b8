// The stored-message header codec, the date text and the FLAGS kludge.
#include "common/stored_message.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_names.h"

namespace morvo {

// Reads through the offsets in smh. EncodeStoredHeader has to name the same fields, or a header
// read and written back loses one.
void DecodeStoredHeader(Bytes b, StoredHeader& h) {
  GetBytes(b, smh::fromName, h.fromName);
  GetBytes(b, smh::toName, h.toName);
  GetBytes(b, smh::subject, h.subject);
  GetBytes(b, smh::dateText, h.dateText);
  h.timesRead = GetWord(b, smh::timesRead.off);
  h.destNode = GetWord(b, smh::destNode.off);
  h.origNode = GetWord(b, smh::origNode.off);
  h.cost = GetWord(b, smh::cost.off);
  h.origNet = GetWord(b, smh::origNet.off);
  h.destNet = GetWord(b, smh::destNet.off);
  h.dateWritten = GetWord(b, smh::dateWritten.off);
  h.timeWritten = GetWord(b, smh::timeWritten.off);
  h.dateArrived = GetDword(b, smh::dateArrived.off);
  h.replyTo = GetWord(b, smh::replyTo.off);
  h.attribute = GetWord(b, smh::attribute.off);
  h.nextReply = GetWord(b, smh::nextReply.off);
}

void EncodeStoredHeader(const StoredHeader& h, MutableBytes b) {
  PutBytes(b, smh::fromName, h.fromName);
  PutBytes(b, smh::toName, h.toName);
  PutBytes(b, smh::subject, h.subject);
  PutBytes(b, smh::dateText, h.dateText);
  PutWord(b, smh::timesRead.off, h.timesRead);
  PutWord(b, smh::destNode.off, h.destNode);
  PutWord(b, smh::origNode.off, h.origNode);
  PutWord(b, smh::cost.off, h.cost);
  PutWord(b, smh::origNet.off, h.origNet);
  PutWord(b, smh::destNet.off, h.destNet);
  PutWord(b, smh::dateWritten.off, h.dateWritten);
  PutWord(b, smh::timeWritten.off, h.timeWritten);
  PutDword(b, smh::dateArrived.off, h.dateArrived);
  PutWord(b, smh::replyTo.off, h.replyTo);
  PutWord(b, smh::attribute.off, h.attribute);
  PutWord(b, smh::nextReply.off, h.nextReply);
}

namespace {

// Three letters per month with nothing between, so month m starts at (m - 1) * 3: March at 6.
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr char kMonthUpper[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the date text with the few conversions the two forms use,
// each as the C library's scanf would read them, but unsigned and bounded.
struct DateScanner {
  std::string_view s;
  std::size_t at = 0;

  void SkipBlanks() {
    while (at < s.size() && IsBlank(s[at])) ++at;
  }
  // Blanks, then one or more digits; the value saturates at 65535.
  bool Number(std::uint16_t& out) {
    SkipBlanks();
    if (at >= s.size() || !IsDigit(s[at])) return false;
    unsigned value = 0;
    while (at < s.size() && IsDigit(s[at])) {
      value = value * 10 + static_cast<unsigned>(s[at] - '0');
      // Capping after each digit keeps `value` from overflowing however many follow: 70000 ends as
      // 65535.
      if (value > 0xFFFF) value = 0xFFFF;
      ++at;
    }
    out = static_cast<std::uint16_t>(value);
    return true;
  }
  // Skips no blanks first, so "12 :30" fails at the colon, while "12: 30" reads because Number
  // skips them.
  bool Literal(char c) {
    if (at >= s.size() || s[at] != c) return false;
    ++at;
    return true;
  }
  // Blanks, then a word of non-blank characters.
  bool Word(std::string_view& out) {
    SkipBlanks();
    const std::size_t start = at;
    while (at < s.size() && !IsBlank(s[at])) ++at;
    out = s.substr(start, at - start);
    return at > start;
  }
};

// "%hd-%hd-%hd %hd:%hd:%hd": the number of values read.
int ScanDashForm(std::string_view text, std::uint16_t (&v)[6]) {
  // Entries of `v` from the failing value on keep what the caller put there: "15-03-1995 13:45"
  // returns 5 with v[5] untouched.
  DateScanner d{text};
  int n = 0;
  if (!d.Number(v[0])) return n;
  ++n;
  if (!d.Literal('-') || !d.Number(v[1])) return n;
  ++n;
  if (!d.Literal('-') || !d.Number(v[2])) return n;
  ++n;
  if (!d.Number(v[3])) return n;
  ++n;
  if (!d.Literal(':') || !d.Number(v[4])) return n;
  ++n;
  if (!d.Literal(':') || !d.Number(v[5])) return n;
  return n + 1;
}

// The month (1-12) whose name in the upper-case list begins with `word`
// upper-cased, looked up only where a name begins; 0 when none.
std::uint16_t MonthOf(std::string_view word) {
  constexpr std::size_t kListLength = sizeof kMonthUpper - 1;
  for (std::size_t pos = 0; pos < kListLength; pos += 3) {
    if (word.size() > kListLength - pos) break;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i)
      same = plat::FoldCase(static_cast<unsigned char>(word[i])) ==
             static_cast<unsigned char>(kMonthUpper[pos + i]);
    // MAR lies at 6, giving 6 / 3 + 1 = 3. A shortened word takes the first name that fits, so
    // "Ju" gives 6.
    if (same) return static_cast<std::uint16_t>(pos / 3 + 1);
  }
  return 0;
}

// "%hd %s %hd %hd:%hd:%hd": the number of values read; v[1] is the month.
int ScanNameForm(std::string_view text, std::uint16_t (&v)[6]) {
  DateScanner d{text};
  int n = 0;
  if (!d.Number(v[0])) return n;
  ++n;
  std::string_view word;
  if (!d.Word(word)) return n;
  // An unknown name stores 0 and still counts as a value read; the range check in ParseStoredDate
  // then makes it January.
  v[1] = MonthOf(word);
  ++n;
  if (!d.Number(v[2])) return n;
  ++n;
  if (!d.Number(v[3])) return n;
  ++n;
  if (!d.Literal(':') || !d.Number(v[4])) return n;
  ++n;
  if (!d.Literal(':') || !d.Number(v[5])) return n;
  return n + 1;
}

// Replaces rather than clamps: as ParseStoredDate calls it, hour 24 becomes 0, not 23.
std::uint16_t InRange(std::uint16_t value, std::uint16_t low, std::uint16_t high,
                      std::uint16_t replacement) {
  return value >= low && value <= high ? value : replacement;
}

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

}  // namespace

// The text takes 19 characters and the NUL, such as "15 Mar 95  13:45:31". A month outside 1-12
// prints as Jan, which keeps the pointer inside kMonthNames.
void FormatStoredDate(const StoredDate& date, char (&out)[20]) {
  const unsigned month = date.month >= 1 && date.month <= 12 ? date.month : 1u;
  // Each field is cut to two digits so the text always fits its 20 bytes.
  std::snprintf(out, sizeof out, "%02u %.3s %02u  %02u:%02u:%02u", date.day % 100u,
                kMonthNames + (month - 1) * 3, date.year % 100u, date.hour % 100u,
                date.minute % 100u, date.second % 100u);
}

// Day in bits 0-4, month in 5-8, years since 1980 in 9-15: 15 March 1995 gives 15 + 96 + 7680 =
// 7791. Earlier years give 0.
std::uint16_t PackDosDate(const StoredDate& date) {
  if (date.year < 1980) return 0;
  return static_cast<std::uint16_t>((date.day & 0x1F) | ((date.month & 0x0F) << 5) |
                                    (((date.year - 1980) & 0x7F) << 9));
}

// Seconds are halved to fit five bits, so an odd one is lost: 13:45:31 gives 15 + 1440 + 26624 =
// 28079, which stands for 13:45:30.
std::uint16_t PackDosTime(const StoredDate& date) {
  return static_cast<std::uint16_t>(((date.second / 2) & 0x1F) | ((date.minute & 0x3F) << 5) |
                                    ((date.hour & 0x1F) << 11));
}

// Tries the dash form, then the name form, and fills `out` even when it returns false. Five values
// are enough for either; missing seconds stay 0.
bool ParseStoredDate(std::string_view text, StoredDate& out) {
  bool digit = false;
  for (std::size_t i = 0; i < 3 && i < text.size(); ++i) digit = digit || IsDigit(text[i]);
  // Without a digit in the first three characters the text is taken to open with a weekday: "Mon
  // 1 Jan 86 02:34" goes on as " 1 Jan 86 02:34".
  if (!digit) text.remove_prefix(text.size() < 4 ? text.size() : 4);

  std::uint16_t v[6] = {};
  bool parsed = true;
  std::uint16_t year = 0;
  if (ScanDashForm(text, v) >= 5) {
    year = v[2];
  } else {
    std::uint16_t w[6] = {};
    if (ScanNameForm(text, w) >= 5) {
      std::memcpy(v, w, sizeof v);
      // Short years turn at 80: 79 gives 2079, 80 gives 1980 and 100 gives 2000.
      year = static_cast<std::uint16_t>(w[2] < 80 ? w[2] + 2000u : w[2] + 1900u);
      // Above 63635 the sum no longer fits 16 bits; 0xFFFF fails the range check below and ends as
      // 1980.
      if (w[2] > 0xFFFF - 1900) year = 0xFFFF;
    } else {
      parsed = false;
      v[0] = 1;
      v[1] = 1;
      v[3] = v[4] = v[5] = 0;
      // InRange turns this into 1980, so an unreadable text yields 1 January 1980, 00:00:00.
      year = 80;
    }
  }
  out.year = InRange(year, 1980, 2099, 1980);
  out.month = InRange(v[1], 1, 12, 1);
  out.day = InRange(v[0], 1, 31, 1);
  out.hour = InRange(v[3], 0, 23, 0);
  out.minute = InRange(v[4], 0, 59, 0);
  out.second = InRange(v[5], 0, 59, 0);
  return parsed;
}

unsigned ReadFlagsKludge(const char* text) {
  unsigned bits = 0;
  for (const char* p = std::strstr(text, "\x01" "FLAGS "); p != nullptr;
       p = std::strstr(p + 1, "\x01" "FLAGS ")) {
    const char* end = std::strchr(p, '\r');
    // A FLAGS line without its closing CR adds no bits and ends the scan.
    if (end == nullptr) break;
    const std::string_view line(p, static_cast<std::size_t>(end - p));
    // The names are found anywhere in the line, in upper case only, and bits add up over several
    // lines: DIR and IMM give 0x03.
    if (Contains(line, "DIR")) bits |= 0x01;
    if (Contains(line, "IMM")) bits |= 0x02;
    if (Contains(line, "FRQ")) bits |= 0x04;
    if (Contains(line, "LOK")) bits |= 0x80;
  }
  return bits;
}

// Takes the digits before the dot and ignores what follows it: "12.MSG" gives 12. `number` is
// written only on success.
bool ParseStoredMessageName(std::string_view name, std::uint32_t& number) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < name.size() && IsDigit(name[i]); ++i) {
    value = value * 10 + static_cast<unsigned>(name[i] - '0');
    // Tested after each digit, so the 64-bit `value` can't wrap however long the name is.
    if (value > 0xFFFFFFFFu) return false;
  }
  if (i == 0 || i >= name.size() || name[i] != '.' || value == 0) return false;
  number = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace morvo
