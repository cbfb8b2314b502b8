// sarvekx: the setup program on the terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "common/run_paths.h"
#include "platform/dos_system.h"
#include "platform/terminal/terminal_screen.h"
#include "setup/setup_program.h"
#include "setup/ui/screen.h"

int main(int argc, char** argv) {
  using namespace morvo;
  SetRunDirectories(plat::OwnExecutableDirectory(), FindSystemDirectory(DefaultSystemDirectory()));
  plat::TerminalScreen terminal;
  const int started = terminal.Start();
  if (started != plat::kTerminalStarted) {
    std::fprintf(stderr, "%s\n", plat::TerminalStartMessage(started));
    return 1;
  }
  ui::SetScreenBackend(&terminal);
  setup::SetupRun run;
  run.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  run.systemDir = SystemDirectory();
  const setup::SetupEnd end = setup::RunSetup(run);
  ui::PresentScreen();
  ui::SetScreenBackend(nullptr);
  terminal.Stop();
  // The screen is gone with the terminal's alternate screen: say why the program ended.
  if (!end.message.empty()) std::printf("%s\n", end.message.c_str());
  return end.errorlevel;
}
