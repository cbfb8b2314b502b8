// morvo-uidriver: the framework driver on the terminal, for tests.
//   morvo-uidriver [--mono] [--colour] [--colours N] [--no-clock]
//                  [--fixed-time SECONDS] [--pid-file PATH]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_system.h"
#include "platform/terminal/terminal_screen.h"
#include "setup/ui/screen.h"
#include "testing/ui_driver/driver_screens.h"

int main(int argc, char** argv) {
  morvo::testing::DriverOptions options;
  const char* pidFile = nullptr;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--mono") {
      options.screenMode = 1;
    } else if (arg == "--colour") {
      options.screenMode = 2;
    } else if (arg == "--no-clock") {
      options.clock = false;
    } else if (arg == "--colours" && k + 1 < argc) {
      // An option that takes a value matches only when an argument follows it, so a trailing
      // "--colours" falls through to the unknown-argument branch and ends with status 2.
      options.colorSet = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
    } else if (arg == "--fixed-time" && k + 1 < argc) {
      options.fixedTime = std::strtoll(argv[++k], nullptr, 10);
    } else if (arg == "--pid-file" && k + 1 < argc) {
      pidFile = argv[++k];
    } else {
      std::fprintf(stderr, "morvo-uidriver: unknown argument %s\n", argv[k]);
      return 2;
    }
  }
  morvo::plat::TerminalScreen terminal;
  const int started = terminal.Start();
  if (started != morvo::plat::kTerminalStarted) {
    std::fprintf(stderr, "%s\n", morvo::plat::TerminalStartMessage(started));
    return 3;
  }
  // Written after Start has succeeded, so a failed start (status 3) leaves no new pid file behind.
  // A file that can't be opened is passed over.
  if (pidFile != nullptr) {
    if (std::FILE* f = std::fopen(pidFile, "w")) {
      std::fprintf(f, "%d\n", morvo::plat::ProcessId());
      std::fclose(f);
    }
  }
  // The backend has to be in place first, because ResetDriver sets the screen's state but leaves
  // the backend as it finds it.
  morvo::ui::SetScreenBackend(&terminal);
  morvo::testing::ResetDriver(options);
  const int changed = morvo::testing::RunDriver(options);
  morvo::ui::RestoreScreen(24);
  morvo::ui::PresentScreen();
  // Stop comes before the printf, so the result line is written once the screen is no longer in
  // use.
  terminal.Stop();
  std::printf("driver ended, changed %d\n", changed);
  return 0;
}
