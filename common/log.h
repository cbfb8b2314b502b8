// The one way out for messages: the console and the log file. Four log
// styles, a run header, categories checked against the log mask (errors
// always logged), the AreaMgr log, the run time, and the fatal path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvo {

// Log categories: bits 0-13 match the switches of the log mask.
enum LogCategory : std::uint16_t {
  kLogInbound = 0x0001,         // "Inbound activities"
  kLogOutbound = 0x0002,        // "Outbound activities"
  kLogPacketInfo = 0x0004,      // "Inbound packet info"
  kLogExtendedInfo = 0x0008,    // "Extended info"
  kLogUnexpectedPwd = 0x0010,   // "Unexpected pwd"
  kLogMoveSentRcvd = 0x0020,    // "Moving Sent/Rcvd mail"
  kLogStatistics = 0x0040,      // "Morvo statistics"
  kLogPackRouting = 0x0080,     // "Pack routing"
  kLogMessageBase = 0x0100,     // "Message base info"
  kLogOutboundEcho = 0x0200,    // "Outbound echomail"
  kLogNetmailImport = 0x0400,   // "Netmail import"
  kLogNetmailExport = 0x0800,   // "Netmail export"
  kLogProgramExec = 0x2000,     // "Program execution"
  kLogOnlyToLog = 0x4000,       // not shown on the console
  kLogError = 0x8000,           // an error: always logged
};

// The tosser's edition string, in headers, tear lines and Via lines.
inline constexpr char kTosserEdition[] = "MorvoX 1.02";

// Shows `text` on the console (unless kLogOnlyToLog) and appends it to the
// log when `category` passes the log mask. `text` is data, never a format:
// control characters in it are shown escaped, but for leading new lines,
// which start new console lines and stay out of the log line. With errorlevel 0 it returns;
// any other errorlevel ends the program with it after "Exiting with
// errorlevel %u" (the fatal path also runs the registered fatal hook).
void LogMessage(std::string_view text, std::uint16_t category, int errorlevel = 0);

// A routine run on the fatal path of LogMessage before the program ends
// (the tosser saves its duplicate database there). nullptr removes it.
using FatalHook = void (*)();
void SetFatalHook(FatalHook hook);

// What differs between the programs that share the log: the edition string
// of the headers, the tag of style 3 (9 characters incl. its blanks:
// "MORVO  " for the tosser, "KELPIN " for the maintenance tool), whether
// lines are logged only after OpenLog ran with a non-empty mask, and
// whether "Exiting with errorlevel %u" is followed by an empty line (the
// maintenance tool's form).
struct LogProgram {
  const char* edition = kTosserEdition;
  const char* binkleyTag = "MORVO  ";
  bool onlyAfterHeader = false;
  bool exitLineNewline = false;
};
void SetLogProgram(const LogProgram& program);

// Starts the run's log: records the start time, takes the log file name,
// style and mask from gConfig (an empty name makes the mask 0), and appends
// the run header of the style to the log file (created when missing).
// `command` is "TOSS", "SCAN", ...; every set bit of `switchMask` adds
// " /X" (A = bit 0). When the file cannot be opened it shows
// "WARNING: Can't open log file\n\n" and logs nothing more (errors still
// try the file by name).
void OpenLog(std::string_view command, std::uint32_t switchMask);

// The text of the run header: "<edition> - <command>" then " /X" per switch.
[[nodiscard]] std::string LogHeaderText(std::string_view command, std::uint32_t switchMask);

// Formats one log line of `style` (0-3) for local time `t` and `text`,
// ending in '\n', text converted for the log (code page 437 to UTF-8,
// control characters escaped).
[[nodiscard]] std::string FormatLogLine(unsigned style, std::int64_t t, std::string_view text);

// Shows `text` and writes it to the AreaMgr log (or the log file when no
// AreaMgr log is configured), whatever the log mask says. The first call
// writes the AreaMgr log's own header when it is not the log file itself.
void LogAreaMgr(std::string_view text);

// Starts a new console line and logs "Active: %2u:%02u" (minutes, seconds
// since the run's start) as statistics.
void LogActiveTime();

// The run's start time (seconds since the epoch), recorded by OpenLog; the
// time of the first call when OpenLog has not run.
[[nodiscard]] std::int64_t RunStartTime();

// The log mask in effect (0 before OpenLog, or when logging is off).
[[nodiscard]] std::uint16_t LogMask();

// Tests: forgets the run's log state (mask, start time, AreaMgr count).
void ResetLogForTest();

// Month and weekday names of the log formats.
inline constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
inline constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace morvo
