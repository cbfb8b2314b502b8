// The cell array, the screen mode and the drawing primitives.
#include "setup/ui/screen.h"

#include "setup/ui/ui_internal.h"

namespace morvo::ui {
namespace {

// Keeps one in-memory image of the screen; drawing calls change that image, and PresentScreen
// hands it to the backend. Calls that draw or read cells go through Ensure first, directly or by
// way of Attribute, so the image and the colour choice are set up on first use. That choice then
// holds until ResetScreen, so a backend that is to be asked about colour has to be set before the
// first drawing call.
plat::ScreenBackend* gBackend = nullptr;
plat::ScreenImage gImage;
bool gInitialised = false;
bool gMonochrome = false;

bool OnScreen(int column, int row) {
  return column >= 0 && column < kColumns && row >= 0 && row < kRows;
}

void Ensure() {
  if (!gInitialised) InitScreen(kScreenAutomatic);
}

}  // namespace

void SetScreenBackend(plat::ScreenBackend* backend) { gBackend = backend; }
plat::ScreenBackend* ScreenBackendInUse() { return gBackend; }

// Once Ensure has run this with mode 0, a later call with another mode is ignored; to force a
// mode, call this before any drawing.
void InitScreen(int mode) {
  if (gInitialised) return;
  gInitialised = true;
  if (mode == kScreenMonochrome) {
    gMonochrome = true;
  } else if (mode == kScreenColour) {
    gMonochrome = false;
  } else {
    // Without a backend the automatic mode settles on colour.
    gMonochrome = gBackend != nullptr && !gBackend->HasColour();
  }
  for (auto& row : gImage.cells) {
    for (auto& cell : row) cell = plat::ScreenCell{' ', 7};
  }
  gImage.cursorShape = plat::kCursorHidden;
  gImage.cursorColumn = 1;
  gImage.cursorRow = 1;
}

bool ScreenIsMonochrome() {
  Ensure();
  return gMonochrome;
}

void RestoreScreen(int row) {
  Ensure();
  ClearClock();
  gImage.cursorShape = gMonochrome ? kCursorLineMono : kCursorLineColour;
  SetCursorPosition(0, row);
  // Rows 0-3 keep what they show. The attribute comes out as 7 on both kinds of display, since 0
  // << 4 | 7 is also 7.
  FillArea(' ', 0, 4, kColumns - 1, kRows - 1, 7, 0, 7);
}

// The backend stays set, so the next drawing call initialises again in automatic mode and asks the
// same backend.
void ResetScreen() {
  DropAllWindows();
  ResetClock();
  gInitialised = false;
  gMonochrome = false;
  gImage = plat::ScreenImage{};
}

std::uint8_t Attribute(int foreground, int background, int mono) {
  Ensure();
  if (gMonochrome) return static_cast<std::uint8_t>(mono);
  // Foreground 15 on background 1 gives 0x1F. The masks keep a value above 15 from spilling into
  // the other half of the byte.
  return static_cast<std::uint8_t>(((background & 15) << 4) | (foreground & 15));
}

void FillArea(std::uint8_t ch, int left, int top, int right, int bottom, int foreground,
              int background, int mono) {
  const std::uint8_t attr = Attribute(foreground, background, mono);
  // The start is raised to 0 and the end is tested in the loop, so a rectangle partly off the
  // screen is cut and one with bottom < top draws nothing.
  for (int row = top < 0 ? 0 : top; row <= bottom && row < kRows; ++row) {
    for (int column = left < 0 ? 0 : left; column <= right && column < kColumns; ++column) {
      gImage.cells[row][column] = plat::ScreenCell{ch, attr};
    }
  }
}

void PaintArea(int left, int top, int right, int bottom, std::uint8_t attribute) {
  // The attribute arrives ready-made, so Attribute is not called here and the set-up has to be
  // asked for directly.
  Ensure();
  for (int row = top < 0 ? 0 : top; row <= bottom && row < kRows; ++row) {
    for (int column = left < 0 ? 0 : left; column <= right && column < kColumns; ++column) {
      gImage.cells[row][column].attr = attribute;
    }
  }
}

void PutText(std::string_view text, int column, int row, int foreground, int background,
             int mono) {
  const std::uint8_t attr = Attribute(foreground, background, mono);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    // Each character is tested by itself: text put at column -2 loses its first two characters and
    // the third lands in column 0.
    if (OnScreen(c, row)) {
      gImage.cells[row][c] = plat::ScreenCell{static_cast<std::uint8_t>(text[i]), attr};
    }
  }
}

void PutChar(std::uint8_t ch, int column, int row, int foreground, int background, int mono) {
  const std::uint8_t attr = Attribute(foreground, background, mono);
  if (OnScreen(column, row)) gImage.cells[row][column] = plat::ScreenCell{ch, attr};
}

void PutField(std::string_view text, std::uint8_t fill, int length, int column, int row,
              int foreground, int background, int mono) {
  // A negative length has to become 0 before the cast below, which would turn it into a huge size
  // and let the whole text through.
  if (length < 0) length = 0;
  if (text.size() > static_cast<std::size_t>(length)) text = text.substr(0, length);
  PutText(text, column, row, foreground, background, mono);
  const int used = static_cast<int>(text.size());
  if (used < length) {
    // With length 10 at column 5, a text of 4 takes columns 5-8 and the fill columns 9-14.
    FillArea(fill, column + used, row, column + length - 1, row, foreground, background, mono);
  }
}

plat::ScreenCell CellAt(int column, int row) {
  Ensure();
  if (!OnScreen(column, row)) return plat::ScreenCell{' ', 0};
  return gImage.cells[row][column];
}

void SetCell(int column, int row, plat::ScreenCell cell) {
  Ensure();
  if (OnScreen(column, row)) gImage.cells[row][column] = cell;
}

const plat::ScreenImage& ScreenContents() {
  Ensure();
  // This is the live image, so later drawing shows through the reference.
  return gImage;
}

std::string RowText(int row) {
  Ensure();
  std::string out;
  // A row off the screen gives an empty string, not a row of blanks.
  if (row < 0 || row >= kRows) return out;
  out.reserve(kColumns);
  for (const plat::ScreenCell& cell : gImage.cells[row]) out.push_back(static_cast<char>(cell.ch));
  return out;
}

void SetCursorPosition(int column, int row) {
  Ensure();
  // Unlike drawing, which drops what is off the screen, the cursor is moved to the nearest edge:
  // column 80 becomes 79.
  gImage.cursorColumn = column < 0 ? 0 : (column >= kColumns ? kColumns - 1 : column);
  gImage.cursorRow = row < 0 ? 0 : (row >= kRows ? kRows - 1 : row);
}

void SetCursorShape(std::uint16_t shape) {
  Ensure();
  gImage.cursorShape = shape;
}

std::uint16_t CursorShape() {
  Ensure();
  return gImage.cursorShape;
}

void HideCursor() { SetCursorShape(plat::kCursorHidden); }

void PresentScreen() {
  Ensure();
  if (gBackend != nullptr) gBackend->Show(gImage);
}

}  // namespace morvo::ui
