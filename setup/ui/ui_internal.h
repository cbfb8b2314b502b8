// Calls between the pieces of the screen framework; not for the screens.
#pragma once

namespace morvo::ui {

// window.cc: frees every window without restoring what it covered.
void DropAllWindows();

// keyboard.cc: blanks the clock's cells; forgets the clock's state.
void ClearClock();
void ResetClock();

// run_menu.cc: forgets how far the compile-date key sequence has come.
void ResetAboutSequence();

}  // namespace morvo::ui
