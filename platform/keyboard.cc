// Key polling on a terminal in non-canonical, no-echo mode.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace morvo::plat {
namespace {

struct termios gSaved;
volatile std::sig_atomic_t gRaw = 0;
bool gExitHookSet = false;

void RestoreAtExit() { RestoreKeyboardMode(); }

// True when a byte can be read from standard input within `ms`.
bool ByteWaiting(int ms) {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace

bool KeyboardAvailable() { return isatty(STDIN_FILENO) == 1; }

void BeginKeyPoll() {
  if (gRaw || !KeyboardAvailable()) return;
  if (tcgetattr(STDIN_FILENO, &gSaved) != 0) return;
  struct termios raw = gSaved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  gRaw = 1;
  if (!gExitHookSet) {
    gExitHookSet = true;
    std::atexit(RestoreAtExit);
  }
}

void EndKeyPoll() { RestoreKeyboardMode(); }

void RestoreKeyboardMode() {
  if (!gRaw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  gRaw = 0;
}

int PollKey() {
  if (!gRaw || !ByteWaiting(0)) return -1;
  unsigned char c = 0;
  if (read(STDIN_FILENO, &c, 1) != 1) return -1;
  if (c != kKeyEsc) return c;
  // Esc alone is the key; Esc followed at once by more bytes is a sequence.
  if (!ByteWaiting(30)) return kKeyEsc;
  unsigned char rest[16];
  while (ByteWaiting(5)) {
    if (read(STDIN_FILENO, rest, sizeof rest) <= 0) break;
  }
  return kKeyOther;
}

}  // namespace morvo::plat
