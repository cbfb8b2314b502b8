// The screens of the framework driver, a test program that shows a menu
// of every field type and each dialog. The same screens run in-process on
// the memory backend and in the real program on a terminal, so tests can
// compare the two cell for cell.
#pragma once

#include <cstdint>

namespace morvo::testing {

struct DriverOptions {
  int screenMode = 0;          // InitScreen mode: 0 automatic, 1 monochrome, 2 colour
  unsigned colorSet = 0;       // ApplyColorSet
  bool clock = true;           // the header clock
  std::int64_t fixedTime = -1; // the clock's time (seconds since the epoch); -1 the real one
};

// Sets the driver's data, the own addresses and group names of gConfig,
// the hooks and the screen to their starting state (a blank framework
// screen; the backend is left as it is).
void ResetDriver(const DriverOptions& options);

// Draws the background and runs the driver's main menu until Esc.
// Returns the result of the main menu (1 when anything was changed).
int RunDriver(const DriverOptions& options);

}  // namespace morvo::testing
