// Reading keys for the setup screens: the screen is presented, the clock
// in the header kept up to date while waiting, and Alt-Z opens the
// command shell on the spot.
#pragma once

#include <string_view>

#include "platform/bios_keys.h"

namespace morvo::ui {

using plat::kKeyBackspace, plat::kKeyEnter, plat::kKeyEscape, plat::kKeyCtrlY, plat::kKeyTab;
using plat::kKeyHome, plat::kKeyEnd, plat::kKeyUp, plat::kKeyDown, plat::kKeyLeft, plat::kKeyRight;
using plat::kKeyPgUp, plat::kKeyPgDn, plat::kKeyIns, plat::kKeyDel, plat::kKeyCtrlLeft;
using plat::kKeyCtrlRight, plat::kKeyCtrlEnd, plat::kKeyCtrlHome, plat::kKeyCtrlPgUp;
using plat::kKeyCtrlPgDn, plat::kKeyF1, plat::kKeyF10, plat::kKeyAltZ;
using plat::AltKey;

// The next key: a character 1-255, or a BIOS scan-code word (high byte the
// scan code) for a special key. Before waiting it draws the clock and
// presents the screen; Alt-Z runs the command shell (RunDosShell) and
// reading goes on. Without a screen backend it returns Esc.
[[nodiscard]] int GetKey();

// A key typed within `timeoutMs` milliseconds, without the shell: the
// clock drawn and the screen presented first, then the key word (Alt-Z
// too), or plat::kKeyNone when none came. Without a backend: Esc. For
// waits that go on by themselves (the lock).
[[nodiscard]] int PollKey(int timeoutMs);

// The clock at row 1, columns 72-76: the hour (a blank for a tens digit 0),
// ':' and the minutes, 24-hour, in attribute 0x4F (monochrome 7). On at
// the start; RestoreScreen blanks it and turns it off.
void SetClockShown(bool shown);
void DrawClock();

// The Alt-Z shell: unless 100 windows are open, the screen is kept, the
// backend leaves full-screen mode, the greeting is written, the command
// shell (COMSPEC, then SHELL, then /bin/sh) runs on the terminal, and the
// screen comes back as it was. Nothing happens without memory to keep the
// screen. Returns the shell's exit status, or -1 when it did not run.
int RunDosShell();
// The text written before the shell starts (the start-up sets it once).
void SetShellGreeting(std::string_view greeting);

}  // namespace morvo::ui
