// The tosser's start-up with the configuration: read and check MORVO.CFG,
// the Ctrl-Break handler, the lock, the log, the shared buffers and the
// handle limit, in this order.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvo {

// Reads SystemDirectory() + "Morvo.CFG" (case-blind) into gConfig and
// checks it. Returns only when the program may go on; every failure shows
// its message and ends the program (errorlevel 4; 2 without memory):
//   "Can't read Morvo.CFG\n" (missing, unreadable, shorter than 8192 bytes);
//   "ERROR: Morvo.CFG is not created by Sarvek 0.94 or later.\n" (and
//     "Running Sarvek will update the config files.\n" for version 0.36);
//   "Main nodenumber not defined in Sarvek";
//   "Not all required subdirectories are defined in Sarvek";
//   "The %s directory does not exist" (logged) then
//     "Please enter the required subdirectories first";
//   then the lock (lock_file.h), OpenLog(command, switchMask), and
//   "Not enough memory to initialize Morvo" (errorlevel 2).
void ReadConfig(std::string_view command, std::uint32_t switchMask);

}  // namespace morvo
