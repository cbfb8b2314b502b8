// Framed windows on a stack of at most 100: each saves what it covers
// (with its shadow) and gives it back when closed.
#pragma once

namespace morvo::ui {

inline constexpr int kMaxWindows = 100;

// Opens a window with frame corners (left, top) and (right, bottom), in the
// current window style and colour set: covered windows' frames are dimmed,
// the inside blanked, the frame, the title (nullptr or "" for none) and,
// with the shadow style on a colour display, the shadow drawn. The area
// saved (unless the style says not to) and the shadow are clipped to the
// screen. Returns 0, or 1 when it does not open: 100 windows are open (no
// message), the frame does not lie on the screen or has no inside (no
// message), or there is no memory to save the area ("Not enough memory
// available" is shown).
[[nodiscard]] int OpenWindow(const char* title, int left, int top, int right, int bottom);

// Closes the top window: what it covered comes back, and the window below
// gets the active frame again. Does nothing when none is open.
void CloseWindow();

// How many windows are open.
[[nodiscard]] int OpenWindowCount();

}  // namespace morvo::ui
