// sarvekx: the start-up, the main menu loop and the leaving sequence
// (saving and AutoExport), on whatever screen backend is installed.
#pragma once

#include <string>
#include <vector>

#include "common/lock_file.h"

namespace morvo::setup {

struct SetupRun {
  std::vector<std::string> args;  // the command line after the program name; only the first counts
  std::string systemDir;          // ends in '/'
  int lockWaitMs = kLockWaitMs;   // how long another program's lock is waited for
};

struct SetupEnd {
  int errorlevel = 0;  // 0 a normal run or a refusal, 1 no memory for the screen or the node table
  std::string message;  // for the console once the screen is given back ("" none)
};

// The whole program on the installed screen backend: switches (/M, /C,
// /OS2, case-blind), MORVO.CFG read or made new and converted, MORVO.ARD,
// the screen, the lock (its wait in a window, Esc gives up), the version
// rule, the new areas of MORVO.BDE, the menus, and on leaving the
// question "Save changes ?", the saving and AutoExport. The lock is
// released before it returns. The screen is left restored (rows 4-24
// cleared) for the caller to present and give back.
[[nodiscard]] SetupEnd RunSetup(const SetupRun& run);

}  // namespace morvo::setup
