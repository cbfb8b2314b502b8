// Terminating signals. With Ctrl-Break checking on, SIGINT and SIGTERM only
// set the stop flag and say so; otherwise (and always for SIGHUP and
// SIGQUIT) the terminal is restored and the program ends by the signal.
#pragma once

#include <csignal>

namespace morvo::plat {

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT restore the terminal (cursor,
// colours, keyboard mode) before the program ends by the signal. Called by
// StartConsole.
void InstallTerminalRestore();

// SIGINT and SIGTERM then set *stopFlag to 1 and write
// "\n+++ Ctrl-break +++\n" to standard output with write(2); the program
// goes on and stops at its next test of the flag.
void InstallBreakHandler(volatile std::sig_atomic_t* stopFlag);

// Restores the terminal from anywhere, async-signal-safe: leaves a
// full-screen mode (see SetScreenRestoreHook), shows the cursor, resets
// colours, and returns the keyboard to the mode it was found in.
void RestoreTerminalNow();

// A full-screen backend registers how it leaves its screen from a signal
// handler (alternate screen off, cursor shown, terminal modes as found);
// `hook` must be async-signal-safe. RestoreTerminalNow calls it first.
// nullptr removes it.
void SetScreenRestoreHook(void (*hook)());

}  // namespace morvo::plat
