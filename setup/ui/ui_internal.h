// Calls between the pieces of the screen framework; not for the screens.
#pragma once

namespace morvo::ui {

// window.cc: frees every window without restoring what it covered.
void DropAllWindows();

// keyboard.cc: ClearClock blanks the clock's cells and turns the clock
// off; ResetClock turns it on again.
void ClearClock();
void ResetClock();

}  // namespace morvo::ui
