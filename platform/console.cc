// The console: VT sequences on a terminal, plain lines elsewhere, UTF-8 out.
#include "platform/console.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/signals.h"

namespace morvo::plat {
namespace {

// Unicode of code page 437 bytes 0x80-0xFF.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Glyphs of the control bytes 0x00-0x1F on the PC screen.
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Three bytes are the longest form needed, because a char16_t ends at 0xFFFF and the tables hold
// no surrogates. For example, 0x2588 becomes E2 96 88.
void PutUtf8(char16_t u, std::string& out) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// Output state shared by the whole console. Text gathers in `pending` through Emit, and Flush
// moves it to `capture` when one is set, else to standard output. `column` and `row` are counted
// from what was printed, never read back from the terminal, so cursor movement that bypasses these
// functions puts them out of step.
struct Console {
  bool started = false;
  bool terminal = false;
  std::string* capture = nullptr;
  unsigned column = 0;
  unsigned row = 0;
  std::string pending;
};
Console gCon;
// Kept outside Console as a sig_atomic_t because RestoreCursorNow reads and clears it from signal
// context.
volatile std::sig_atomic_t gCursorHidden = 0;

// Resets the colours as well as showing the cursor.
const char kShowCursor[] = "\x1b[0m\x1b[?25h";
const char kHideCursor[] = "\x1b[?25l";

void WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    // An error drops the rest of the data, so a closed output cannot make this loop forever.
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Emit(std::string_view s) { gCon.pending.append(s); }

void Flush() {
  if (gCon.pending.empty()) return;
  if (gCon.capture != nullptr) {
    gCon.capture->append(gCon.pending);
  } else {
    WriteAll(gCon.pending.data(), gCon.pending.size());
  }
  // Cleared even when the write failed: lost output is not tried again.
  gCon.pending.clear();
}

void RestoreAtExit() { RestoreConsole(); }

// Emits one byte of text as shown, counting columns.
void EmitByte(unsigned char c, bool outside) {
  // Only the program's own text may break lines; in outside data a line feed falls through and is
  // shown as ^J.
  if (c == '\n' && !outside) {
    NewLine();
    return;
  }
  if (c == '\r' && !outside) {
    if (gCon.terminal) Emit("\r");
    gCon.column = 0;
    return;
  }
  std::string out;
  Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1), outside, out);
  Emit(out);
  // Must match what Cp437ToUtf8 emits: an escaped control such as 0x07 is shown as ^G and takes
  // two columns, while the arrows 0x10 and 0x11 and all other bytes take one, however many UTF-8
  // bytes they need.
  gCon.column += (outside && (c < 0x20 || c == 0x7F) && c != 0x10 && c != 0x11) ? 2 : 1;
}

// Off a terminal, output is written once this many bytes wait (or at a
// line end that is not a progress line, see SetColumn).
constexpr std::size_t kPlainFlushSize = 4096;

bool IsPlainAscii(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c >= 0x20 && c < 0x7F;
}

void Print(std::string_view text, bool outside) {
  if (!gCon.started) StartConsole();
  std::size_t i = 0;
  while (i < text.size()) {
    // A run of printable ASCII goes out as it is, a column a byte.
    std::size_t j = i;
    while (j < text.size() && IsPlainAscii(text[j])) ++j;
    if (j > i) {
      Emit(text.substr(i, j - i));
      gCon.column += static_cast<unsigned>(j - i);
      i = j;
    } else {
      EmitByte(static_cast<unsigned char>(text[i++]), outside);
    }
  }
  // A terminal sees each call's text at once; elsewhere it is gathered to save writes.
  if (gCon.terminal || gCon.pending.size() >= kPlainFlushSize) Flush();
}

}  // namespace

// Shows the cursor again; async-signal-safe (used by signals.cc).
void RestoreCursorNow() {
  if (!gCursorHidden) return;
  // Cleared before the write, so a second call does not send the sequence again. The write
  // bypasses `pending`, whose string must not be touched in a signal handler.
  gCursorHidden = 0;
  WriteAll(kShowCursor, sizeof kShowCursor - 1);
}

char16_t Cp437ToUnicode(unsigned char c) {
  if (c >= 0x80) return kHigh[c - 0x80];
  if (c < 0x20) return kLow[c];
  return c == 0x7F ? char16_t{0x2302} : char16_t{c};
}

// Searches the upper table backwards, so U+00E9 at index 2 gives 0x82. Controls, U+007F and the
// glyphs of the control bytes have no result and give -1.
int UnicodeToCp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  if (u < 0x80) return -1;
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] == u) return 0x80 + i;
  }
  return -1;
}

void Cp437ToUtf8(std::string_view text, bool escapeControls, std::string& out) {
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      PutUtf8(kHigh[c - 0x80], out);
    } else if (c < 0x20 || c == 0x7F) {
      // The arrows 0x10 and 0x11 drive no terminal and appear in the
      // system's own texts ("\xCD\xCD\x10"): always shown as arrows.
      if (escapeControls && c != 0x10 && c != 0x11) {
        // Caret form keeps controls in outside data from reaching the terminal: 0x1B comes out as
        // ^[ because 0x1B + 0x40 is '['.
        out.push_back('^');
        out.push_back(c == 0x7F ? '?' : static_cast<char>(c + 0x40));
      } else {
        PutUtf8(c == 0x7F ? char16_t{0x2302} : kLow[c], out);
      }
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

void StartConsole() {
  if (gCon.started) return;
  // Set first, so the exit handler is registered only once.
  gCon.started = true;
  if (gCon.capture == nullptr) gCon.terminal = isatty(STDOUT_FILENO) == 1;
  gCon.column = 0;
  gCon.row = 0;
  std::atexit(RestoreAtExit);
  InstallTerminalRestore();
  if (gCon.terminal) {
    Emit(kHideCursor);
    gCursorHidden = gCon.capture == nullptr ? 1 : 0;
    Flush();
  }
}

bool ConsoleIsTerminal() { return gCon.terminal; }

void SetConsoleCapture(std::string* capture, bool asTerminal) {
  // Text still waiting belongs to the old destination, so it has to go out before the switch.
  Flush();
  gCon.capture = capture;
  gCon.terminal = capture != nullptr ? asTerminal : isatty(STDOUT_FILENO) == 1;
  gCon.column = 0;
  gCon.row = 0;
  gCon.started = true;
}

void PrintText(std::string_view text) { Print(text, false); }
void PrintData(std::string_view text) { Print(text, true); }
void PrintChar(char c) { Print(std::string_view(&c, 1), false); }
void PrintInt(std::int32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  Print(buf, false);
}

void NewLine() {
  if (!gCon.started) StartConsole();
  Emit("\n");
  gCon.column = 0;
  ++gCon.row;
  // Flushes off a terminal too, which also releases progress lines held back by SetColumn.
  Flush();
}

void StartNewLine() {
  if (gCon.column != 0) NewLine();
}

void SetColumn(unsigned column) {
  if (!gCon.started) StartConsole();
  if (column == gCon.column) return;
  if (gCon.terminal) {
    Emit("\r");
    // Column 0 needs only the carriage return, since terminals take a count of 0 as 1. Column 20
    // gives a return and then a move right by 20.
    if (column > 0) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\x1b[%uC", column);
      Emit(buf);
    }
  } else {
    if (column < gCon.column) {
      // What a terminal rewrites in place (the per-message progress of a
      // toss) becomes a line of its own here. These lines are held until
      // kPlainFlushSize bytes wait or a line is ended (NewLine), so that
      // they do not cost a write each.
      Emit("\n");
      gCon.column = 0;
      ++gCon.row;
      if (gCon.pending.size() >= kPlainFlushSize) Flush();
    }
    // The column is never past the target here: going from 50 to 10 has just started a new line,
    // so ten spaces follow.
    Emit(std::string(column - gCon.column, ' '));
  }
  gCon.column = column;
}

unsigned GetColumn() { return gCon.column; }

// Moves down with line ends, which also scroll at the bottom of the screen, and up with a cursor
// sequence: row 5 to row 2 sends "\x1b[3A". Off a terminal, upward moves are ignored and only the
// column is applied.
void GotoXY(unsigned column, unsigned row) {
  if (!gCon.started) StartConsole();
  if (row > gCon.row) {
    while (gCon.row < row) NewLine();
  } else if (row < gCon.row && gCon.terminal) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\x1b[%uA", gCon.row - row);
    Emit(buf);
    gCon.row = row;
  }
  SetColumn(column);
}

void ClearToEndOfLine() {
  // Stays pending until the next flush, as do the sequences of SetColumn and SetColour.
  if (gCon.terminal) Emit("\x1b[K");
}

void PrintAndClear(std::string_view text) {
  PrintText(text);
  ClearToEndOfLine();
}

void ClearScreen() {}

void SetColour(unsigned foreground, unsigned background, unsigned monochrome) {
  (void)monochrome;
  if (!gCon.terminal) return;
  // PC colour order (blue=1, green=2, red=4) to ANSI order (red=1, green=2, blue=4).
  auto ansi = [](unsigned c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); };
  const unsigned fg = foreground & 0x0F, bg = background & 0x0F;
  char buf[32];
  // The leading 0 drops earlier attributes, so each call sets both colours afresh. Bit 3 selects
  // the bright range: foreground 14 has colour bits 6, which map to 3, giving 93; background 4
  // maps to 1, giving 41.
  std::snprintf(buf, sizeof buf, "\x1b[0;%u;%um", (fg & 8 ? 90 : 30) + ansi(fg),
                (bg & 8 ? 100 : 40) + ansi(bg));
  Emit(buf);
}

// Shows the cursor and empties the buffer, so that another program's output follows what was
// printed here. The flag keeps repeated calls from sending the sequence twice; ResumeConsole is
// the counterpart.
void SuspendConsole() {
  if (gCon.terminal && gCon.capture == nullptr && gCursorHidden) {
    Emit(kShowCursor);
    gCursorHidden = 0;
  }
  Flush();
}

void ResumeConsole() {
  if (gCon.terminal && gCon.capture == nullptr && !gCursorHidden) {
    Emit(kHideCursor);
    gCursorHidden = 1;
  }
  Flush();
}

void RestoreConsole() {
  if (gCon.terminal && gCon.capture == nullptr) {
    // Ends an open line so that whatever uses the terminal next starts at the left edge. With the
    // column at 0 and the flag cleared, a second run, such as the one at exit after an explicit
    // call, adds nothing.
    StartNewLine();
    if (gCursorHidden) Emit(kShowCursor);
    gCursorHidden = 0;
  }
  // Also needed off a terminal, where an unfinished last line may still be waiting.
  Flush();
}

void FlushConsole() { Flush(); }

}  // namespace morvo::plat
