// The screen backend for a real terminal, through ncursesw: the alternate
// screen, the 16 PC colours (bright backgrounds for attribute bit 7),
// code page 437 shown as Unicode, terminal key sequences as BIOS key
// words, the cursor shapes, a notice while the terminal is smaller than
// 80x25, and the terminal given back at every exit, signals included.
#pragma once

#include "platform/screen_backend.h"

namespace morvo::plat {

enum TerminalStart : int {
  kTerminalStarted = 0,
  kTerminalNotATerminal = 1,  // standard input or output is not a terminal
  kTerminalUnknown = 2,       // TERM names no terminal the library knows
  kTerminalInUse = 3,         // another TerminalScreen is started
};

// The refusal text for a Start result other than kTerminalStarted.
[[nodiscard]] const char* TerminalStartMessage(int result);

// At most one is started at a time.
class TerminalScreen final : public ScreenBackend {
 public:
  TerminalScreen() = default;
  ~TerminalScreen() override { Stop(); }
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Takes the terminal: checks that standard input and output are one,
  // enters the alternate screen with keys unechoed, and arranges that the
  // terminal is given back at exit and on SIGINT, SIGTERM, SIGHUP and
  // SIGQUIT. Returns a TerminalStart value; only kTerminalStarted takes it.
  [[nodiscard]] int Start();
  // Gives the terminal back: the normal screen, a visible cursor, the
  // modes found at Start. Idempotent.
  void Stop();

  [[nodiscard]] bool HasColour() const override;
  // While the terminal is smaller than 80x25 a notice is shown instead.
  void Show(const ScreenImage& image) override;
  // Keys typed while the notice is shown are dropped. A closed terminal
  // ends the program as a hangup does.
  [[nodiscard]] int ReadKey(int timeoutMs) override;
  void Suspend() override;
  void Resume() override;

 private:
  bool started_ = false;
};

}  // namespace morvo::plat
