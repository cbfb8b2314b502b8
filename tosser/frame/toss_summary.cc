// The Toss Summary writer.
#include "tosser/frame/toss_summary.h"

#include <cstdio>
#include <ctime>

#include "common/log.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

const char kRule[] = "-----  --------------------------------------------------  -----  -----\n";

// Formats one piece through a 256-byte buffer. snprintf returns the length the full text would
// have had, so a result of 256 or more means the text was cut and just the 255 characters in the
// buffer are appended; a negative result appends nothing.
void Append(std::string& out, const char* format, auto... values) {
  char buf[256];
  const int n = std::snprintf(buf, sizeof buf, format, values...);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

}  // namespace

std::string FormatTossSummary(const TossSummary& summary, const RunCounters& stats,
                              unsigned badBoard, std::int64_t start) {
  const std::tm t = plat::LocalTime(start);
  // Month and weekday are used as offsets into the name tables, so a value out of range falls back
  // to the first name instead of reading outside them. March has tm_mon 2, giving offset 6 and the
  // three characters from there.
  const int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  const int wday = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
  std::string out;
  Append(out, "\n----------  %s %2u %.3s %2.2u %u:%02u, %s - Toss Summary\n\n\n",
         kWeekdayNames[wday], static_cast<unsigned>(t.tm_mday), kMonthNames + 3 * month,
         static_cast<unsigned>(t.tm_year), static_cast<unsigned>(t.tm_hour),
         static_cast<unsigned>(t.tm_min), kTosserEdition);
  out += "Board  Area name                                           #Msgs  Dupes\n";
  out += kRule;
  // Counts the rows printed, not the areas loaded: with bad messages, one area that received mail
  // and one without any counts, the totals row starts with 2.
  unsigned lines = 0;
  if (stats.baseBad != 0) {
    Append(out, "%5u  Bad messages                                        %5u\n", badBoard,
           static_cast<unsigned>(stats.baseBad));
    ++lines;
  }
  for (const SummaryArea& a : summary.areas) {
    if (a.messages == 0 && a.dupes == 0) continue;
    // The %-50s below pads short tags but does not shorten long ones, so the cut keeps the count
    // columns aligned.
    const std::string tag = a.tag.substr(0, 50);
    if (a.board != 0) {
      Append(out, "%5u  %-50s  %5u  %5u\n", static_cast<unsigned>(a.board), tag.c_str(),
             static_cast<unsigned>(a.messages), static_cast<unsigned>(a.dupes));
    } else {
      Append(out, "%5s  %-50s  %5u  %5u\n", a.hasJam ? "JAM" : "None", tag.c_str(),
             static_cast<unsigned>(a.messages), static_cast<unsigned>(a.dupes));
    }
    ++lines;
  }
  out += kRule;
  // The sums come from the run counters and not from adding up the rows above; bad messages are
  // part of the message total because they have a row of their own.
  Append(out, "%5u                                                      %5u  %5u\n", lines,
         static_cast<unsigned>(stats.baseEchomail + stats.baseBad),
         static_cast<unsigned>(stats.baseDupes));
  // The heading waits for the first node with something to report, so a table without rows leaves
  // no trace in the text.
  bool first = true;
  for (const SummaryNode& n : summary.nodes) {
    if (n.received == 0 && n.dupes == 0 && n.securityViolations == 0) continue;
    if (first) {
      out += "\n\nReceived from node        #Msgs  Dupes  Sec V\n"
             "------------------------  -----  -----  -----\n";
      first = false;
    }
    Append(out, "%-24s  %5u  %5u  %5u\n", FormatAddress(n.address),
           static_cast<unsigned>(n.received), static_cast<unsigned>(n.dupes),
           static_cast<unsigned>(n.securityViolations));
  }
  first = true;
  for (const SummaryNode& n : summary.nodes) {
    if (n.sent == 0) continue;
    if (first) {
      out += "\n\nSent to node              #Msgs\n------------------------  -----\n";
      first = false;
    }
    Append(out, "%-24s  %5u\n", FormatAddress(n.address), static_cast<unsigned>(n.sent));
  }
  out += "\n\n\n";
  return out;
}

// The file is opened before the text is built, so a path that cannot be opened costs no
// formatting.
bool WriteTossSummary(std::string_view path, const TossSummary& summary, const RunCounters& stats,
                      unsigned badBoard, std::int64_t start) {
  if (path.empty()) return false;
  plat::DosFile f;
  if (plat::DosFile::Open(path, plat::kOpenWrite | plat::kOpenAppend | plat::kOpenCreate,
                          plat::Share::DenyNone, f) != plat::kDosOk)
    return false;
  const std::string text = FormatTossSummary(summary, stats, badBoard, start);
  const bool ok = f.Write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Close stands first in the condition so that it runs even after a failed write.
  return f.Close() == plat::kDosOk && ok;
}

}  // namespace morvo
