// GetKey with the header clock, and the Alt-Z shell.
#include "setup/ui/keyboard.h"

#include <cstdio>
#include <new>
#include <string>

#include "platform/command_shell.h"
#include "platform/dos_system.h"
#include "setup/ui/screen.h"
#include "setup/ui/ui_internal.h"
#include "setup/ui/window.h"

namespace morvo::ui {
namespace {

// Reads keys for the screens and keeps the header clock current meanwhile. GetKey draws the clock,
// presents the screen and waits no longer than to the next minute; a timeout just starts the round
// again. It handles Alt-Z itself through RunDosShell, which keeps a copy of cells and cursor,
// suspends the backend while the shell runs and then puts everything back, whereas PollKey makes
// one attempt and hands Alt-Z to its caller.
constexpr int kClockColumn = 72, kClockRow = 1, kClockWidth = 5;
bool gClockShown = true;
std::string gGreeting;

// Milliseconds until the clock's minute changes.
int MsUntilNextMinute() {
  const std::int64_t now = plat::Now();
  // Gives 1 to 60: at second 45 it is 15, at second 0 it is 60, so the wait is never 0. Adding 60
  // keeps a negative time in range.
  const int seconds = static_cast<int>(60 - (now % 60 + 60) % 60);
  return seconds * 1000;
}

}  // namespace

int GetKey() {
  for (;;) {
    plat::ScreenBackend* backend = ScreenBackendInUse();
    if (backend == nullptr) return kKeyEscape;
    DrawClock();
    PresentScreen();
    const int key = backend->ReadKey(MsUntilNextMinute());
    if (key == plat::kKeyNone) continue;
    if (key == kKeyAltZ) {
      (void)RunDosShell();
      continue;
    }
    return key;
  }
}

int PollKey(int timeoutMs) {
  plat::ScreenBackend* backend = ScreenBackendInUse();
  if (backend == nullptr) return kKeyEscape;
  DrawClock();
  PresentScreen();
  return backend->ReadKey(timeoutMs < 0 ? 0 : timeoutMs);
}

void SetClockShown(bool shown) { gClockShown = shown; }

void DrawClock() {
  if (!gClockShown) return;
  const std::tm local = plat::LocalTime(plat::Now());
  char text[8];
  std::snprintf(text, sizeof text, "%2u:%02u", static_cast<unsigned>(local.tm_hour) % 24,
                static_cast<unsigned>(local.tm_min) % 60);
  PutText(text, kClockColumn, kClockRow, 0x0F, 0x04, 0x07);
}

void ClearClock() {
  FillArea(' ', kClockColumn, kClockRow, kClockColumn + kClockWidth - 1, kClockRow, 7, 0, 7);
  // Otherwise the next GetKey or PollKey would draw the clock again.
  gClockShown = false;
}

void ResetClock() { gClockShown = true; }

int RunDosShell() {
  plat::ScreenBackend* backend = ScreenBackendInUse();
  if (backend == nullptr || OpenWindowCount() >= kMaxWindows) return -1;
  // Copied before Suspend, so a failed allocation returns with the screen untouched.
  auto* saved = new (std::nothrow) plat::ScreenImage(ScreenContents());
  if (saved == nullptr) return -1;
  backend->Suspend();
  const int status = plat::RunCommandShell(gGreeting);
  backend->Resume();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) SetCell(c, r, saved->cells[r][c]);
  }
  SetCursorPosition(saved->cursorColumn, saved->cursorRow);
  SetCursorShape(saved->cursorShape);
  delete saved;
  PresentScreen();
  return status;
}

void SetShellGreeting(std::string_view greeting) { gGreeting.assign(greeting); }

}  // namespace morvo::ui
