// Command-line switches: "/X" sets bit X - 'A' of a 32-bit mask.
#pragma once

#include <cstdint>

namespace morvo {

// Takes the trailing switches off args[0, count) (args[0] is the command
// word, so at least one argument stays) and returns their mask. A two-
// character switch whose letter is not in `allowed` logs "Illegal switch:
// %s" as an error; any other argument starting with '/' shows "Illegal
// switch: " and the argument on the console and is ignored. After all
// switches are examined, any illegal letter ends the program with "Bad
// parameters", errorlevel 4. A non-switch argument stops the parsing, so
// switches before it stay among the arguments.
[[nodiscard]] std::uint32_t ParseSwitches(int& count, const char* const* args, std::uint32_t allowed);

// The bit of switch letter `letter` (either case).
[[nodiscard]] constexpr std::uint32_t SwitchBit(char letter) {
  const char up = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  return 1u << (up - 'A');
}

}  // namespace morvo
