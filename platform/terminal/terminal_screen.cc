// The ncursesw screen backend.
#define NCURSES_WIDECHAR 1
#include "platform/terminal/terminal_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/signals.h"
#include "platform/terminal/terminal_keys.h"

namespace morvo::plat {
namespace {

// How colours are shown: none (attributes only), eight colours (bright
// foregrounds bold, backgrounds without their bright bit), or all sixteen.
enum class Colours { None, Eight, Sixteen };

struct Terminal {
  TerminalScreen* owner = nullptr;
  SCREEN* screen = nullptr;
  Colours colours = Colours::None;
  bool suspended = false;
  bool noticeShown = false;
  bool haveLast = false;
  const char* cursorStyle = nullptr;  // Ss, when the terminal has it
  int cursorStyleShown = 0;           // the DECSCUSR style set, 0 none
  ScreenImage last;
  std::string input;
};
Terminal gTerm;
bool gExitHookSet = false;

// What the signal path needs, prepared at Start.
struct termios gSavedModes;
volatile std::sig_atomic_t gFullScreen = 0;
volatile std::sig_atomic_t gResized = 0;
char gRestoreBytes[512];
std::size_t gRestoreLength = 0;

// Leaves the full screen from a signal handler: only write(2) and tcsetattr.
void RestoreFromSignal() {
  if (!gFullScreen) return;
  gFullScreen = 0;
  std::size_t done = 0;
  while (done < gRestoreLength) {
    const ssize_t n = write(STDOUT_FILENO, gRestoreBytes + done, gRestoreLength - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

void OnResize(int) { gResized = 1; }

void StopAtExit() {
  if (gTerm.owner != nullptr) gTerm.owner->Stop();
}

// Adds a terminfo string to the restore bytes, without its padding
// delays ("$<5>"): a delay has no use in a program that is ending.
void AppendCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    if (gRestoreLength < sizeof gRestoreBytes) gRestoreBytes[gRestoreLength++] = *p;
  }
}

// The curses colour of PC colour 0-15.
short CursesColour(int pc) {
  static constexpr short kBase[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return static_cast<short>(kBase[pc & 7] + ((pc & 8) ? 8 : 0));
}

// Eight colours: pair 0 is white on black (made so at start), the others
// numbered background * 8 + foreground with that one's number given to
// black on black.
short EightColourPair(int fg, int bg) {
  const int index = bg * 8 + fg;
  if (index == 7) return 0;
  return static_cast<short>(index < 7 ? index + 1 : index);
}

void SetUpColours() {
  gTerm.colours = Colours::None;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 257) {
    for (int a = 0; a < 256; ++a) {
      init_pair(static_cast<short>(a + 1), CursesColour(a & 15), CursesColour(a >> 4));
    }
    gTerm.colours = Colours::Sixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        const short pair = EightColourPair(fg, bg);
        if (pair != 0) init_pair(pair, CursesColour(fg), CursesColour(bg));
      }
    }
    gTerm.colours = Colours::Eight;
  }
}

void CellLook(std::uint8_t attr, attr_t& attrs, short& pair) {
  attrs = A_NORMAL;
  pair = 0;
  switch (gTerm.colours) {
    case Colours::Sixteen:
      pair = static_cast<short>(attr + 1);
      break;
    case Colours::Eight:
      pair = EightColourPair(attr & 7, (attr >> 4) & 7);
      if (attr & 0x08) attrs |= A_BOLD;
      break;
    case Colours::None:
      // The monochrome adapter's meaning of the bits.
      if (attr & 0x70) attrs |= A_REVERSE;
      if (attr & 0x08) attrs |= A_BOLD;
      if (attr & 0x80) attrs |= A_BLINK;
      if ((attr & 0x77) == 0x01) attrs |= A_UNDERLINE;
      break;
  }
}

bool TooSmall() {
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  return rows < kScreenRows || columns < kScreenColumns;
}

void DrawNotice() {
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  erase();
  char line[96];
  std::snprintf(line, sizeof line, "This terminal has %dx%d characters;", columns, rows);
  const char* lines[] = {line, "the setup screen needs 80x25.", "Enlarge it to go on."};
  for (int k = 0; k < 3 && k < rows; ++k) mvaddnstr(k, 0, lines[k], columns);
  curs_set(0);
  refresh();
}

void Draw(const ScreenImage& image) {
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const ScreenCell cell = image.cells[r][c];
      wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
      attr_t attrs;
      short pair;
      CellLook(cell.attr, attrs, pair);
      cchar_t cc;
      setcchar(&cc, text, attrs, pair, nullptr);
      // The last cell of the screen reports ERR (no room to advance) but is written.
      (void)mvadd_wch(r, c, &cc);
    }
  }
  if (CursorShapeVisible(image.cursorShape)) {
    const bool block = CursorShapeIsBlock(image.cursorShape);
    if (gTerm.cursorStyle != nullptr) {
      // DECSCUSR: 2 a steady block, 4 a steady underline.
      curs_set(1);
      const int style = block ? 2 : 4;
      if (style != gTerm.cursorStyleShown) {
        putp(tiparm(gTerm.cursorStyle, style));
        gTerm.cursorStyleShown = style;
      }
    } else if (!block || curs_set(2) == ERR) {
      curs_set(1);
    }
    move(image.cursorRow, image.cursorColumn);
  } else {
    curs_set(0);
  }
  refresh();
}

// The terminal's cursor style sequence (Ss), or nullptr.
const char* CursorStyleCapability() {
  const char* value = tigetstr("Ss");
  return (value == nullptr || value == reinterpret_cast<const char*>(-1)) ? nullptr : value;
}

// Back to the terminal's own cursor style (Se) before leaving the screen.
void ResetCursorStyle() {
  if (gTerm.cursorStyleShown == 0) return;
  const char* reset = tigetstr("Se");
  if (reset != nullptr && reset != reinterpret_cast<const char*>(-1)) putp(reset);
  gTerm.cursorStyleShown = 0;
}

void Redraw() {
  if (TooSmall()) {
    gTerm.noticeShown = true;
    DrawNotice();
    return;
  }
  if (gTerm.noticeShown) {
    gTerm.noticeShown = false;
    clear();
  }
  if (gTerm.haveLast) Draw(gTerm.last);
}

void HandleResize() {
  gResized = 0;
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  clear();
  Redraw();
}

// True when input is waiting within `ms` (negative: no limit); false on
// a timeout or a signal.
bool InputWithin(int ms) {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  const int rc = poll(&p, 1, ms);
  return rc == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Reads what is waiting. A terminal that is gone ends the program as a
// hangup does.
void ReadInput() {
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    gTerm.input.append(buffer, static_cast<std::size_t>(n));
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  raise(SIGHUP);
  StopAtExit();
  std::exit(128 + SIGHUP);
}

}  // namespace

const char* TerminalStartMessage(int result) {
  switch (result) {
    case kTerminalNotATerminal:
      return "The setup program needs a terminal: standard input and output must both be one.";
    case kTerminalUnknown:
      return "The terminal named by TERM is not known (see the terminfo database).";
    case kTerminalInUse:
      return "The terminal is already in use by this program.";
    default:
      return "";
  }
}

int TerminalScreen::Start() {
  if (started_) return kTerminalStarted;
  if (gTerm.owner != nullptr) return kTerminalInUse;
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return kTerminalNotATerminal;
  if (tcgetattr(STDIN_FILENO, &gSavedModes) != 0) return kTerminalNotATerminal;
  // The screen speaks UTF-8 whatever the locale says, as the console does.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return kTerminalUnknown;
  set_term(screen);
  gTerm = Terminal{};
  gTerm.owner = this;
  gTerm.screen = screen;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  SetUpColours();
  gRestoreLength = 0;
  AppendCapability("rmcup");
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("Se");
  gTerm.cursorStyle = CursorStyleCapability();
  SetScreenRestoreHook(RestoreFromSignal);
  InstallTerminalRestore();
  struct sigaction resize = {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
  if (!gExitHookSet) {
    gExitHookSet = true;
    std::atexit(StopAtExit);
  }
  curs_set(0);
  clear();
  refresh();
  gFullScreen = 1;
  started_ = true;
  return kTerminalStarted;
}

void TerminalScreen::Stop() {
  if (!started_) return;
  started_ = false;
  gFullScreen = 0;
  SetScreenRestoreHook(nullptr);
  if (!gTerm.suspended) {
    ResetCursorStyle();
    curs_set(1);
    endwin();
  }
  delscreen(gTerm.screen);
  tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
  gTerm = Terminal{};
}

bool TerminalScreen::HasColour() const { return gTerm.colours != Colours::None; }

void TerminalScreen::Show(const ScreenImage& image) {
  if (!started_) return;
  gTerm.last = image;
  gTerm.haveLast = true;
  if (gTerm.suspended) return;
  if (gResized) {
    HandleResize();
    return;
  }
  Redraw();
}

int TerminalScreen::ReadKey(int timeoutMs) {
  if (!started_ || gTerm.suspended) return kKeyNone;
  const std::int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  for (;;) {
    if (gResized) HandleResize();
    if (!gTerm.input.empty()) {
      DecodedKey decoded = DecodeTerminalKey(gTerm.input, false);
      if (decoded.key < 0) {
        // The rest of a sequence follows at once, or it is all there is.
        if (InputWithin(EscDelayMs())) {
          ReadInput();
          continue;
        }
        decoded = DecodeTerminalKey(gTerm.input, true);
      }
      gTerm.input.erase(0, decoded.used);
      if (decoded.key > 0 && !gTerm.noticeShown) return decoded.key;
      continue;
    }
    int wait = -1;
    if (deadline >= 0) {
      const std::int64_t left = deadline - MonotonicMs();
      if (left <= 0) return kKeyNone;
      wait = static_cast<int>(left);
    }
    if (InputWithin(wait)) ReadInput();
  }
}

void TerminalScreen::Suspend() {
  if (!started_ || gTerm.suspended) return;
  gTerm.suspended = true;
  gFullScreen = 0;
  ResetCursorStyle();
  curs_set(1);
  endwin();
}

void TerminalScreen::Resume() {
  if (!started_ || !gTerm.suspended) return;
  gTerm.suspended = false;
  gTerm.input.clear();
  refresh();
  clearok(curscr, TRUE);
  gFullScreen = 1;
  Redraw();
}

}  // namespace morvo::plat
