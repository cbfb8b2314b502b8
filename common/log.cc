// The log service: console output, the log file in four styles, the
// AreaMgr log, the run time and the fatal path.
#include "common/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/config_record.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// Formats messages, shows them on the console and appends them to log files that are opened and
// closed for each write. OpenLog comes first: it takes the category mask from the configuration
// and writes the run's header, and until then only errors can reach the main log through
// LogMessage. LogMessage filters with MayLog, and a nonzero errorlevel makes it end the program
// through EndProgram. LogAreaMgr ignores the mask and writes to its own file, or to the main log
// when none is named. They share their state in gLog.
struct LogState {
  FatalHook fatalHook = nullptr;
  LogProgram program;
  std::uint16_t mask = 0;
  bool opened = false;        // OpenLog ran
  // A negative value means not taken yet; RunStartTime then reads the clock on first use.
  std::int64_t startTime = -1;
  unsigned areaMgrCalls = 0;
  char timeSeparator = ':';   // the country time separator, fixed on Linux
};
LogState gLog;

// The view points into the configuration field itself, so it follows later changes to gConfig and
// must not be kept across them.
std::string_view FixedText(const char* field, std::size_t size) {
  return std::string_view(field, FixedLength(field, size));
}
std::string_view LogName() { return FixedText(gConfig.logName, sizeof gConfig.logName); }
std::string_view AreaMgrLogName() {
  return FixedText(gConfig.areaMgrLogName, sizeof gConfig.areaMgrLogName);
}
unsigned Style() { return gConfig.logStyle <= 3 ? gConfig.logStyle : 0; }

// Cuts three letters out of one joined string: March, tm_mon 2, starts at offset 6. No NUL follows
// the three letters, which is why the formats print the result with %.3s.
std::string_view Month(const std::tm& t) {
  const int m = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  return std::string_view(kMonthNames + 3 * m, 3);
}
const char* Weekday(const std::tm& t) { return kWeekdayNames[t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0]; }
unsigned U(int v) { return static_cast<unsigned>(v); }

// Appends `data` to the file `name`; creates it only when `create`.
// Returns false when the file cannot be opened.
bool AppendToFile(std::string_view name, std::string_view data, bool create) {
  // An empty name stands for a log that is not configured, so callers need not test for it.
  if (name.empty()) return false;
  plat::DosFile f;
  unsigned flags = plat::kOpenWrite | plat::kOpenAppend | (create ? plat::kOpenCreate : 0u);
  if (plat::DosFile::Open(name, flags, plat::Share::DenyNone, f) != plat::kDosOk) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  (void)f.Write(std::span<const std::uint8_t>(bytes, data.size()));
  (void)f.Close();
  return true;
}

// The header written in front of a run (or of the AreaMgr log), `suffix`
// after the header text in style 0 only.
std::string RunHeader(unsigned style, std::string_view headerText, std::string_view suffix) {
  const std::int64_t start = RunStartTime();
  std::string out;
  switch (style) {
    case 0: {
      const std::tm t = plat::LocalTime(start);
      char buf[64];
      std::snprintf(buf, sizeof buf, "\n----------  %s %2u %.3s %2.2u, ", Weekday(t), U(t.tm_mday),
                    Month(t).data(), U(t.tm_year));
      out = buf;
      out.append(headerText);
      out.append(suffix);
      out.push_back('\n');
      break;
    }
    case 1:
      // In style 1 a line of 50 asterisks separates runs, and it is written even without a header
      // text.
      out = FormatLogLine(1, plat::Now(), std::string(50, '*'));
      if (!headerText.empty()) out += FormatLogLine(1, plat::Now(), headerText);
      break;
    case 2:
      if (!headerText.empty()) out = FormatLogLine(2, plat::Now(), headerText);
      break;
    default:
      out = "\n";
      if (!headerText.empty()) out += FormatLogLine(3, plat::Now(), headerText);
      break;
  }
  return out;
}

// Decides whether a message goes to the log file. Category 0 never does; others pass when they
// share a bit with the mask, are errors, or the mask has its top bit set. With mask 0x0003,
// category 0x0002 passes. Programs with onlyAfterHeader hold back even errors until OpenLog has
// run and left a nonzero mask.
bool MayLog(std::uint16_t category) {
  if (category == 0) return false;
  if (gLog.program.onlyAfterHeader && (!gLog.opened || gLog.mask == 0)) return false;
  return (category & gLog.mask) != 0 || (category & kLogError) != 0 || (gLog.mask & 0x8000) != 0;
}

// The hook runs while the console is still in the program's state; restoring comes after it.
// std::exit does not destroy the callers' local objects, so cleanup that matters belongs in the
// hook.
[[noreturn]] void EndProgram(int errorlevel, bool runHook) {
  if (runHook && gLog.fatalHook != nullptr) gLog.fatalHook();
  plat::RestoreConsole();
  std::exit(errorlevel);
}

// Leading new lines of a text (the system's texts use them to start on a
// fresh line) are shown as new lines and kept out of the log line; every
// other control character is data.
std::string_view TakeLeadingNewLines(std::string_view text, bool show) {
  while (!text.empty() && text.front() == '\n') {
    if (show) plat::NewLine();
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

void SetFatalHook(FatalHook hook) { gLog.fatalHook = hook; }
void SetLogProgram(const LogProgram& program) { gLog.program = program; }
std::uint16_t LogMask() { return gLog.mask; }

std::int64_t RunStartTime() {
  if (gLog.startTime < 0) gLog.startTime = plat::Now();
  return gLog.startTime;
}

// Clears the run's state but keeps the hook and the program description, which were set by
// separate calls. The start time goes back to -1 and is taken afresh.
void ResetLogForTest() {
  const FatalHook hook = gLog.fatalHook;
  const LogProgram program = gLog.program;
  gLog = LogState{};
  gLog.fatalHook = hook;
  gLog.program = program;
}

std::string FormatLogLine(unsigned style, std::int64_t when, std::string_view text) {
  const std::tm t = plat::LocalTime(when);
  char prefix[64];
  switch (style) {
    case 0:
      std::snprintf(prefix, sizeof prefix, "  %2u%c%02u%c%02u  ", U(t.tm_hour), gLog.timeSeparator,
                    U(t.tm_min), gLog.timeSeparator, U(t.tm_sec));
      break;
    case 1:
      std::snprintf(prefix, sizeof prefix, "%02u-%.3s-%02u %02u:%02u  ", U(t.tm_mday),
                    Month(t).data(), U(t.tm_year), U(t.tm_hour), U(t.tm_min));
      break;
    case 2:
      std::snprintf(prefix, sizeof prefix, "%02u/%02u/%02u %02u:%02u  ", U(t.tm_mon + 1),
                    U(t.tm_mday), U(t.tm_year), U(t.tm_hour), U(t.tm_min));
      break;
    default:
      std::snprintf(prefix, sizeof prefix, "> %02u %.3s %02u %02u:%02u:%02u %s", U(t.tm_mday),
                    Month(t).data(), U(t.tm_year), U(t.tm_hour), U(t.tm_min), U(t.tm_sec),
                    gLog.program.binkleyTag);
      break;
  }
  std::string line = prefix;
  // Control characters are escaped here, so a text containing a new line cannot start a false
  // entry in the log.
  plat::Cp437ToUtf8(text, /*escapeControls=*/true, line);
  line.push_back('\n');
  return line;
}

std::string LogHeaderText(std::string_view command, std::uint32_t switchMask) {
  std::string text = gLog.program.edition;
  text += " - ";
  text.append(command);
  // Bit 0 stands for A and bit 25 for Z: a mask of 5 has bits 0 and 2 set and gives " /A /C".
  for (unsigned bit = 0; bit < 26; ++bit) {
    if ((switchMask >> bit) & 1u) {
      text += " /";
      text.push_back(static_cast<char>('A' + bit));
    }
  }
  return text;
}

void OpenLog(std::string_view command, std::uint32_t switchMask) {
  // Set before RunHeader runs, because the style 0 header takes its date from this value.
  gLog.startTime = plat::Now();
  gLog.opened = true;
  // Starting again from 0 makes the next LogAreaMgr call write a new header for this run.
  gLog.areaMgrCalls = 0;
  gLog.mask = LogName().empty() ? 0 : gConfig.logInfo;
  if (gLog.mask == 0) return;
  gLog.timeSeparator = ':';
  // Writing the header also creates the file; later messages are appended without the create flag.
  // When it fails, clearing the mask stops ordinary messages from trying the file again.
  if (!AppendToFile(LogName(), RunHeader(Style(), LogHeaderText(command, switchMask), ""), true)) {
    plat::PrintText("WARNING: Can't open log file\n\n");
    gLog.mask = 0;
  }
}

void LogMessage(std::string_view text, std::uint16_t category, int errorlevel) {
  text = TakeLeadingNewLines(text, (category & kLogOnlyToLog) == 0);
  if ((category & kLogOnlyToLog) == 0) {
    plat::PrintData(text);
    plat::NewLine();
  }
  char exiting[48];
  std::snprintf(exiting, sizeof exiting, "Exiting with errorlevel %u",
                static_cast<unsigned>(errorlevel));
  if (MayLog(category)) {
    // The message and the exit line are gathered in `lines` and appended together. The exit line
    // is shown on the console even when kLogOnlyToLog kept the message itself off it.
    std::string lines = FormatLogLine(Style(), plat::Now(), text);
    if (errorlevel != 0) {
      plat::PrintText(exiting);
      plat::NewLine();
      lines += FormatLogLine(Style(), plat::Now(), exiting);
      if (gLog.program.exitLineNewline) {
        plat::NewLine();
        lines += '\n';
      }
    }
    (void)AppendToFile(LogName(), lines, false);
    if (errorlevel != 0) EndProgram(errorlevel, true);
    return;
  }
  if (errorlevel == 0) return;
  plat::PrintText(exiting);
  plat::NewLine();
  if (gLog.program.exitLineNewline) plat::NewLine();
  // Reached when the message was not logged. Category 0 ends the program without the fatal hook;
  // any other category still runs it.
  EndProgram(errorlevel, category != 0);
}

void LogAreaMgr(std::string_view text) {
  text = TakeLeadingNewLines(text, true);
  plat::PrintData(text);
  plat::NewLine();
  const std::string_view amName = AreaMgrLogName();
  const std::string_view logName = LogName();
  const unsigned style = Style();
  const std::string line = FormatLogLine(style, plat::Now(), text);
  if (!amName.empty()) {
    ++gLog.areaMgrCalls;
    // The paths are resolved before comparing, so two spellings of one file count as the same and
    // no second header lands in the main log.
    const bool sameAsLog =
        !logName.empty() && plat::ResolvePath(amName) == plat::ResolvePath(logName);
    if (gLog.areaMgrCalls == 1 && !sameAsLog) {
      std::string suffix = " - AreaMgr";
      // Only style 0 names the AreaMgr in its header. With empty texts, style 1 gives the asterisk
      // line, style 2 nothing and style 3 a blank line.
      std::string header = style == 0 ? RunHeader(0, gLog.program.edition, suffix)
                                      : RunHeader(style, "", "");
      (void)AppendToFile(amName, header + line, true);
      return;
    }
    (void)AppendToFile(amName, line, false);
    return;
  }
  (void)AppendToFile(logName, line, false);
}

void LogActiveTime() {
  plat::StartNewLine();
  std::int64_t seconds = plat::Now() - RunStartTime();
  // The clock may have been set back during the run; a negative span would turn into a huge number
  // in the unsigned casts.
  if (seconds < 0) seconds = 0;
  char buf[48];
  // Minutes are not carried into hours: 125 seconds show as " 2:05" and 3725 as "62:05".
  std::snprintf(buf, sizeof buf, "Active: %2u:%02u", static_cast<unsigned>(seconds / 60),
                static_cast<unsigned>(seconds % 60));
  LogMessage(buf, kLogStatistics, 0);
}

}  // namespace morvo
