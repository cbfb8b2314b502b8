// The setup program's text screen: 80x25 cells of a code page 437
// character and an attribute, drawn here and presented by a screen backend
// (platform/screen_backend.h). Every drawing call takes a colour pair and
// a monochrome attribute and uses the one that suits the display. Drawing
// is clipped to the screen; nothing is shown until PresentScreen (GetKey
// presents before it waits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_backend.h"

namespace morvo::ui {

inline constexpr int kColumns = plat::kScreenColumns;
inline constexpr int kRows = plat::kScreenRows;
inline constexpr int kHelpRow = 24;  // the help line

// Cursor shapes (BIOS form) the framework uses.
inline constexpr std::uint16_t kCursorInsertColour = 0x0407, kCursorInsertMono = 0x090C;
inline constexpr std::uint16_t kCursorLineColour = 0x0607, kCursorLineMono = 0x0B0C;

// The backend that presents the screen and delivers keys; nullptr (the
// start) means none: drawing still works, GetKey returns Esc.
void SetScreenBackend(plat::ScreenBackend* backend);
[[nodiscard]] plat::ScreenBackend* ScreenBackendInUse();

enum ScreenMode : int { kScreenAutomatic = 0, kScreenMonochrome = 1, kScreenColour = 2 };
// Chooses colour or monochrome attributes (automatic: what the backend
// reports), clears the screen, hides the cursor and puts it at column 1,
// row 1. Runs once; every drawing call runs it with mode 0 if it has not.
void InitScreen(int mode);
// True when drawing uses the monochrome attributes.
[[nodiscard]] bool ScreenIsMonochrome();

// Clears the clock, shows the cursor again (the line shape), puts it at
// the start of `row` and clears rows 4-24 with attribute 7.
void RestoreScreen(int row);

// Forgets the screen: every window is dropped without restoring, cells
// blank, InitScreen to run again, the clock on. For tests and the end.
void ResetScreen();

// The attribute a drawing call writes: `mono` on a monochrome display,
// else background << 4 | foreground (both 0-15).
[[nodiscard]] std::uint8_t Attribute(int foreground, int background, int mono);

// A rectangle of one character, corners included; parts off the screen
// are left out.
void FillArea(std::uint8_t ch, int left, int top, int right, int bottom, int foreground,
              int background, int mono);
// Only the attributes of a rectangle (highlights, shadows).
void PaintArea(int left, int top, int right, int bottom, std::uint8_t attribute);
// Text from (column, row) to the right; cut at the end of the row.
void PutText(std::string_view text, int column, int row, int foreground, int background,
             int mono);
void PutChar(std::uint8_t ch, int column, int row, int foreground, int background, int mono);
// The text, then `fill` up to `length` cells (the text is cut to `length`).
void PutField(std::string_view text, std::uint8_t fill, int length, int column, int row,
              int foreground, int background, int mono);

// One cell; a blank with attribute 0 off the screen.
[[nodiscard]] plat::ScreenCell CellAt(int column, int row);
void SetCell(int column, int row, plat::ScreenCell cell);
// The whole screen as it stands (cells and cursor).
[[nodiscard]] const plat::ScreenImage& ScreenContents();
// The 80 characters of `row` (code page 437), for tests and checks.
[[nodiscard]] std::string RowText(int row);

void SetCursorPosition(int column, int row);
void SetCursorShape(std::uint16_t shape);
[[nodiscard]] std::uint16_t CursorShape();
void HideCursor();

// Hands the screen to the backend (nothing without one).
void PresentScreen();

}  // namespace morvo::ui
