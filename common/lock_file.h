// The lock file MORVO.LOC in the message base directory: held open with a
// deny-write sharing lock for the whole run, so that the tosser, the
// maintenance tool and the setup program never work at the same time.
#pragma once

namespace morvo {

inline constexpr int kLockWaitMs = 30000;

// How a program shows the wait for a lock another program holds. The
// batch programs print lines and read Esc from the console; the setup
// program shows a window and reads its screen's keys.
struct LockWaitView {
  void (*begin)() = nullptr;              // the wait starts (nullptr: nothing shown)
  int (*readKey)(int timeoutMs) = nullptr;  // a key within timeoutMs, or 0 (required)
  void (*end)() = nullptr;                // the wait is over, lock taken or not
  int waitMs = kLockWaitMs;               // how long to wait
};

enum LockResult : int {
  kLockTaken = 0,        // the lock is held
  kLockNoDirectory = 1,  // no message base directory (none configured, or missing): no lock
  kLockGivenUp = 2,      // Esc was pressed while waiting
  kLockTimedOut = 3,     // the other program did not finish in time
};

// Takes the lock in gConfig.bbsPath: at once when nobody holds it; when
// another program does, `view.begin` is called and the lock retried (with
// exclusive sharing) until it is free, `view.waitMs` have passed, or Esc
// comes from `view.readKey` (other keys are dropped); then `view.end`.
// Returns a LockResult. Shows nothing itself.
[[nodiscard]] int TryAcquireLock(const LockWaitView& view);

// The batch programs' lock: TryAcquireLock on the console. When another
// program holds it, shows "Waiting for another copy of Morvo, Kelpin or
// Sarvek to finish...\n" and waits 30 seconds (Esc on a terminal gives
// up); then shows "\nAnother copy of Morvo, Kelpin or Sarvek did not
// finish within 30 seconds...\n\nExiting...\n", restores the console and
// ends with errorlevel 4. Returns when the lock is held or the directory
// does not exist (the run goes on without a lock).
void AcquireLock();

// True while the lock is held.
[[nodiscard]] bool LockHeld();

// Closes the lock file (the last step of a command).
void ReleaseLock();

}  // namespace morvo
