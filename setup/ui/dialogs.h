// The standard dialogs: message box, yes/no question, the "Working..."
// line, the help line and the file-name prompt.
#pragma once

#include <cstddef>

namespace morvo::ui {

// Clears the help line (row 24) and shows `text` on it (nullptr: empty),
// in the help colours.
void ShowHelpLine(const char* text);

// Clears the help line, shows `text` in a window on rows 9-13 centred on
// the text's width + 4 columns, waits for any key and closes the window.
void MessageBox(const char* text);

// Asks `question` in a window on rows 9-14 centred on it, with "[Y/n]" at
// column 37 of row 12 when `defaultAnswer` is 'Y', else "[y/N]". Reads keys
// until Enter (the default), Esc, 'Y' or 'N' in either case. Returns 'Y',
// 'N' or 27 (Esc); the default when the window cannot open.
[[nodiscard]] int AskYesNo(const char* question, int defaultAnswer);

// "Working..." on the help line (blinking colours) and presented at once.
void ShowWorking();

// Room for a name AskFileName returns (63 characters and the NUL).
inline constexpr std::size_t kFileNameSize = 64;

// Asks for a file name (with an optional path; a field of type 7 with its
// tests) in a window on rows 12-14, columns 6-72, titled `title`. Refused,
// each with its message: the devices CON and CLOCK$; Morvo's system files,
// a name whose base begins with MORVO with the extension .AR, .NOD, .PCK,
// .CFG, .DUP or .LOG in any spelling, also when the name is a link to one
// or the same file as one in the system directory (real paths compared).
// An existing file needs "File already exists. Overwrite ?" answered 'Y'.
// Writes the name (as typed, '\' made '/') or "" into `out` (kFileNameSize
// bytes) and returns 1 with a name, 0 when refused or cancelled.
int AskFileName(const char* title, char* out);

}  // namespace morvo::ui
