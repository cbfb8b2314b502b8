// Netmail kludge line handling.
#include "common/kludges.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/config_record.h"
#include "common/own_address.h"
#include "common/text_lines.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// Keeps the control lines in a netmail's text and the addresses in its header in step.
// ResolveNetmailZones settles the zones and then runs NormalizePoints, which moves points from the
// text into the header and writes them back in one fixed form; FakenetPoints works towards the
// fakenet form instead. AddIntlIfMissing and AppendVia each add a line. The text is edited in
// place as a NUL-terminated string, within kTextRoom or the caller's `room`.
constexpr std::size_t kTextRoom = sizeof(MessageRecord::text);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the digits at p into `value`; false without a digit or when the
// number is above 65535. Advances p past the digits either way.
bool ReadWord(const char*& p, std::uint16_t& value) {
  std::uint32_t v = 0;
  const char* start = p;
  while (IsDigit(*p)) {
    // Adding stops once v passes 65535, so a long number cannot wrap round to a small valid one;
    // the loop still skips its remaining digits. For 700001, v stops at 70000 and the read fails.
    if (v <= 0xFFFF) v = v * 10 + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  if (p == start || v > 0xFFFF) return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}

// Reads "zone:net/node" after optional blanks, within the line.
bool ReadAddress3(const char*& p, NodeAddress& a) {
  while (IsBlank(*p)) ++p;
  if (!ReadWord(p, a.zone) || *p != ':') return false;
  ++p;
  if (!ReadWord(p, a.net) || *p != '/') return false;
  ++p;
  return ReadWord(p, a.node);
}

// The number after a FMPT or TOPT keyword (blanks skipped); 0 when there
// is none or it is too large.
std::uint16_t PointAfter(const char* p) {
  while (IsBlank(*p)) ++p;
  std::uint16_t value = 0;
  return ReadWord(p, value) ? value : 0;
}

// One side of NormalizePoints.
bool NormalizeOne(MessageRecord& m, const char* keyword, NodeAddress& address) {
  char* line = FindLine(m.text, keyword);
  if (line != nullptr) {
    // The number has to be read before the line is removed, since `line` points into the text
    // being edited.
    address.point = PointAfter(line + std::strlen(keyword));
    RemoveFirstLine(line);
  }
  (void)FakenetToPoint(address);
  if (address.point == 0) return true;
  char kludge[16];
  // The longest result is a 5-character keyword, a space, 5 digits and CR, 12 characters plus the
  // NUL.
  std::snprintf(kludge, sizeof kludge, "%s %u\r", keyword, unsigned{address.point});
  return InsertText(m.text, kTextRoom, kludge) != nullptr;
}

// One side of FakenetPoints.
void FakenetOne(MessageRecord& m, const char* keyword, NodeAddress& address) {
  char* line = FindLine(m.text, keyword);
  if (line != nullptr) address.point = PointAfter(line + std::strlen(keyword));
  // Without a successful conversion the line stays, so the point is still recorded in the text.
  if (PointToFakenet(address) >= 0 && line != nullptr) RemoveFirstLine(line);
}

}  // namespace

bool AddIntlIfMissing(MessageRecord& m) {
  if (FindLine(m.text, "\x01INTL") != nullptr) return true;
  char line[64];
  // Each address takes at most 17 characters, so the line needs at most 42 plus its NUL.
  std::snprintf(line, sizeof line, "\x01INTL %u:%u/%u %u:%u/%u\r", unsigned{m.destination.zone},
                unsigned{m.destination.net}, unsigned{m.destination.node}, unsigned{m.origin.zone},
                unsigned{m.origin.net}, unsigned{m.origin.node});
  return InsertText(m.text, kTextRoom, line) != nullptr;
}

bool ResolveNetmailZones(MessageRecord& m) {
  std::uint16_t zone = gConfig.akaList[0].address.zone;
  m.origin.zone = zone;
  m.destination.zone = zone;
  if (const char* msgid = FindLine(m.text, "\x01MSGID: ")) {
    const char* p = msgid + 8;
    std::uint16_t z = 0;
    if (ReadWord(p, z) && z != 0) {
      m.origin.zone = z;
      m.destination.zone = z;
    }
  }
  if (const char* intl = FindLine(m.text, "\x01INTL ")) {
    const char* p = intl + 6;
    NodeAddress a;
    // Net and node must match the header before the zone is believed. With destination 280/5 and
    // origin 100/7, "INTL 2:280/5 1:100/7" gives destination zone 2 and origin zone 1.
    if (ReadAddress3(p, a) && a.zone != 0 && a.net == m.destination.net &&
        a.node == m.destination.node)
      m.destination.zone = a.zone;
    // The second address begins at the first blank after the first one.
    const char* q = intl + 6;
    while (IsBlank(*q)) ++q;
    while (*q != '\0' && *q != ' ' && *q != kCr && *q != kLf) ++q;
    if (*q == ' ' && ReadAddress3(q, a) && a.zone != 0 && a.net == m.origin.net &&
        a.node == m.origin.node)
      m.origin.zone = a.zone;
  }
  return NormalizePoints(m);
}

bool NormalizePoints(MessageRecord& m) {
  // The literal is split because F is a hex digit and would otherwise be read as part of the \x01
  // escape.
  bool fromFits = NormalizeOne(m, "\x01" "FMPT", m.origin);
  bool toFits = NormalizeOne(m, "\x01TOPT", m.destination);
  // Both sides have already run, so a line that did not fit for the origin does not keep the
  // destination from being handled.
  return fromFits && toFits;
}

void FakenetPoints(MessageRecord& m) {
  FakenetOne(m, "\x01" "FMPT", m.origin);
  FakenetOne(m, "\x01TOPT", m.destination);
}

bool AppendVia(char* text, std::size_t room, int aka, std::int64_t runStart) {
  if (aka < 0 || aka >= static_cast<int>(kAkaCount)) return false;
  std::tm t = plat::LocalTime(runStart);
  unsigned year = static_cast<unsigned>(t.tm_year + 1900);
  if (year < 1980) year += 100;
  char line[96];
  int n = std::snprintf(line + 1, sizeof line - 1,
                        "\x01Via %s @%04u%02u%02u.%02u%02u%02u %s%s\r",
                        FormatAddress(gConfig.akaList[aka].address), year,
                        static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                        static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min),
                        static_cast<unsigned>(t.tm_sec), kViaProgram, kViaMark);
  std::size_t length = std::strlen(text);
  bool endsWithCr = length > 0 && (text[length - 1] == kCr ||
                                   (length > 1 && text[length - 1] == kLf && text[length - 2] == kCr));
  // The line was printed from line[1] on, leaving line[0] free for a CR when the text needs one
  // first.
  char* start = line + 1;
  std::size_t size = static_cast<std::size_t>(n);
  if (!endsWithCr) {
    line[0] = kCr;
    start = line;
    ++size;
  }
  // The extra 1 is for the NUL, which the copy below brings along. Nothing has been written yet,
  // so a refusal leaves the text as it was.
  if (length + size + 1 > room) return false;
  std::memcpy(text + length, start, size + 1);
  return true;
}

}  // namespace morvo
