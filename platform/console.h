// The text console of the tosser and the maintenance tool. On a terminal it
// uses standard VT sequences (colours, cursor column, in-place rewriting,
// hidden cursor); off a terminal (pipe, file, cron) it writes plain lines,
// and the lines that a terminal would rewrite in place (progress) are held
// and written with the next ended line, at 4 KiB, or when the console is
// flushed, suspended or restored (also at exit and before a child program).
// Output is UTF-8: code page 437 bytes are converted on the way out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvo::plat {

// Starts the console: decides terminal or plain from standard output,
// hides the cursor on a terminal and arranges that it is shown again at
// every exit (normal, fatal, or by a terminating signal). Idempotent.
void StartConsole();
// True when the console writes to a terminal.
[[nodiscard]] bool ConsoleIsTerminal();

// Tests: every byte the console would write goes to `capture` instead of
// standard output, as a terminal when `asTerminal`. nullptr returns to
// standard output.
void SetConsoleCapture(std::string* capture, bool asTerminal);

// Prints the system's own text: '\n' starts a new line, '\r' returns to
// column 0 (on a terminal only; off one it is dropped), other code page 437
// control glyphs (0x01-0x1F, 0x7F) and bytes 0x80 and up are shown as their
// Unicode characters. Never use it for outside text.
void PrintText(std::string_view text);
// Prints outside text (names, subjects, tags, file names from elsewhere):
// every control character, '\n' included, is shown escaped ("^[") so that
// it cannot drive the terminal, but for the arrows 0x10 and 0x11, which
// the system's own texts use; bytes 0x80 and up as code page 437.
void PrintData(std::string_view text);
void PrintChar(char c);
void PrintInt(std::int32_t value);

// Column 0 of the next line.
void NewLine();
// A new line only when the cursor is not at column 0.
void StartNewLine();
// Moves to `column` of the current line. On a terminal with carriage return
// and a cursor move; off one, a column left of the cursor starts a new line
// that is not written out yet.
void SetColumn(unsigned column);
[[nodiscard]] unsigned GetColumn();
// Moves to `column` of `row`, rows counted from the console's first line.
// Rows above the cursor are reached only on a terminal.
void GotoXY(unsigned column, unsigned row);
// Blanks from the cursor to the end of the line (terminal only).
void ClearToEndOfLine();
void PrintAndClear(std::string_view text);
// The user's screen is never cleared: this does nothing but keeps the call.
void ClearScreen();

// Colours of the PC text screen (0-15). On a terminal the attribute becomes
// foreground | background << 4 shown with SGR sequences; off one nothing.
void SetColour(unsigned foreground, unsigned background, unsigned monochrome);

// Around a child program: suspending shows the cursor and flushes;
// resuming hides it again.
void SuspendConsole();
void ResumeConsole();
// Before the program ends: flushes, resets colours and shows the cursor.
void RestoreConsole();
// Writes what is buffered to the terminal or the capture.
void FlushConsole();

// Appends `text` to `out` in UTF-8, converting code page 437 bytes 0x80 and
// up. Control characters (0x00-0x1F, 0x7F) are escaped as '^' and a letter
// when `escapeControls` (but for the arrows 0x10 and 0x11), else converted
// to their code page 437 glyphs.
void Cp437ToUtf8(std::string_view text, bool escapeControls, std::string& out);

// The Unicode character the PC screen shows for code page 437 byte `c`
// (0x00 a blank, 0x01-0x1F and 0x7F their glyphs).
[[nodiscard]] char16_t Cp437ToUnicode(unsigned char c);
// The code page 437 byte that shows Unicode character `u` (printable ASCII
// as itself, 0x80 and up through the table), or -1 when there is none.
// Control characters below 0x20 are not mapped (they are keys, not glyphs).
[[nodiscard]] int UnicodeToCp437(char32_t u);

}  // namespace morvo::plat
