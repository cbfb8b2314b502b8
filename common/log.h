// The one way out for messages: the console and the log file.
#pragma once

#include <cstdint>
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

// Shows `text` on the console (unless kLogOnlyToLog) and appends it to the
// log when `category` passes the log mask. `text` is data, never a format:
// control characters in it are shown escaped. With errorlevel 0 it returns;
// any other errorlevel ends the program with it after "Exiting with
// errorlevel %u" (the fatal path also runs the registered fatal hook).
void LogMessage(std::string_view text, std::uint16_t category, int errorlevel = 0);

// A routine run on the fatal path of LogMessage before the program ends
// (the tosser saves its duplicate database there). nullptr removes it.
using FatalHook = void (*)();
void SetFatalHook(FatalHook hook);

}  // namespace morvo
