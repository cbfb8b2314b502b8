// Signal handlers: the Ctrl-Break stop flag and terminal restoring.
#include "platform/signals.h"

#include <unistd.h>

#include <atomic>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace morvo::plat {

void RestoreCursorNow();  // console.cc

namespace {

// Null until InstallBreakHandler runs; InstallTerminalRestore also reads it to see whether SIGINT
// and SIGTERM are taken.
volatile std::sig_atomic_t* gBreakFlag = nullptr;
std::atomic<void (*)()> gScreenRestore{nullptr};
// RestoreAndDie loads the hook inside a signal handler, where waiting for a lock held by the
// interrupted code would hang.
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void BreakHandler(int) {
  static const char kText[] = "\n+++ Ctrl-break +++\n";
  if (gBreakFlag != nullptr) *gBreakFlag = 1;
  ssize_t ignored = write(STDOUT_FILENO, kText, sizeof kText - 1);
  (void)ignored;
}

void RestoreAndDie(int sig) {
  RestoreTerminalNow();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // The default action returns before the raise, so the parent sees a death by this signal. The
  // signal is blocked while its handler runs, so the raised one takes effect on return.
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallTerminalRestore() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old = {};
    sigaction(sig, nullptr, &old);
    // A signal ignored by the caller (nohup, a shell's background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    // Keeps the break handler when it was installed first; installed later, it simply replaces
    // RestoreAndDie for these two.
    if (gBreakFlag != nullptr && (sig == SIGINT || sig == SIGTERM)) continue;
    Install(sig, RestoreAndDie);
  }
}

void InstallBreakHandler(volatile std::sig_atomic_t* stopFlag) {
  // Set before the handlers, so the first signal already finds the flag.
  gBreakFlag = stopFlag;
  Install(SIGINT, BreakHandler);
  Install(SIGTERM, BreakHandler);
}

// The hook may run inside a signal handler, so it must be async-signal-safe; null removes it.
void SetScreenRestoreHook(void (*hook)()) { gScreenRestore.store(hook); }

void RestoreTerminalNow() {
  if (void (*hook)() = gScreenRestore.load()) hook();
  RestoreKeyboardMode();
  RestoreCursorNow();
}

}  // namespace morvo::plat
