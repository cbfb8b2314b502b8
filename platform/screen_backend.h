// The seam between the setup program's text screen and what presents it.
// The screen framework draws into an 80x25 array of cells (a code page 437
// character and a PC attribute byte each) and reads BIOS-style key words;
// a backend shows the cells and delivers the keys: the terminal one
// (terminal/terminal_screen.h) on a real terminal, an in-memory one in tests.
#pragma once

#include <cstdint>

namespace morvo::plat {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// One character cell as the PC text screen held it.
struct ScreenCell {
  std::uint8_t ch = ' ';    // code page 437
  std::uint8_t attr = 7;    // background << 4 | foreground; bit 7 a bright background
  friend constexpr bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// Cursor shapes in the BIOS form: start scan line << 8 | end scan line.
// Bit 0x2000 of the start line, or a start line below the end line, hides it.
inline constexpr std::uint16_t kCursorHidden = 0x0E00;

// Whether a BIOS cursor shape shows a cursor at all.
[[nodiscard]] constexpr bool CursorShapeVisible(std::uint16_t shape) {
  const unsigned start = (shape >> 8) & 0x3F, end = shape & 0x1F;
  return (shape & 0x2000) == 0 && start <= end;
}
// True when a visible shape covers at least half of an 8-line (colour) or
// 14-line (monochrome) cell: the insert-mode block rather than a line.
[[nodiscard]] constexpr bool CursorShapeIsBlock(std::uint16_t shape) {
  const unsigned start = (shape >> 8) & 0x1F, end = shape & 0x1F;
  return end >= start && end - start >= (end >= 8 ? 3u : 2u);
}

// The whole screen at one moment: the cells, and the cursor.
struct ScreenImage {
  ScreenCell cells[kScreenRows][kScreenColumns];
  int cursorColumn = 0;
  int cursorRow = 0;
  std::uint16_t cursorShape = kCursorHidden;
};

// Key words: 1-255 a character (code page 437), otherwise the BIOS scan
// code in the high byte. These are the ones the terminal backend produces
// besides characters; the framework lists the rest (setup/ui/keys.h).
inline constexpr int kKeyNone = 0;  // ReadKey: nothing arrived in time

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;
  // True when the display shows colours (the automatic screen mode uses
  // the colour attributes then, else the monochrome ones).
  [[nodiscard]] virtual bool HasColour() const = 0;
  // Presents `image`: every cell, and the cursor (hidden, a line or a
  // block at its position).
  virtual void Show(const ScreenImage& image) = 0;
  // The next key word, waiting at most `timeoutMs` milliseconds (a
  // negative value waits without limit); kKeyNone when none came in time.
  [[nodiscard]] virtual int ReadKey(int timeoutMs) = 0;
  // Leaves the full-screen mode for a child program that uses the terminal
  // (the command shell): the user's normal screen, a visible cursor, the
  // terminal modes found at start. Resume returns to the full screen; the
  // caller shows its image again afterwards.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
};

}  // namespace morvo::plat
