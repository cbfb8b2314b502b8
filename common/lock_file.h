// The lock file MORVO.LOC in the message base directory: held open with a
// deny-write sharing lock for the whole run, so that the tosser, the
// maintenance tool and the setup program never work at the same time.
#pragma once

namespace morvo {

inline constexpr int kLockWaitMs = 30000;

// Takes the lock in gConfig.bbsPath. Returns when the lock is held, or at
// once when the directory does not exist (the run goes on without a lock).
// When another program holds it, shows "Waiting for another copy of Morvo,
// Kelpin or Sarvek to finish...\n" and retries for 30 seconds (Esc on a
// terminal gives up); then shows "\nAnother copy of Morvo, Kelpin or Sarvek
// did not finish within 30 seconds...\n\nExiting...\n", restores the
// console and ends with errorlevel 4.
void AcquireLock();

// True while the lock is held.
[[nodiscard]] bool LockHeld();

// Closes the lock file (the last step of a command).
void ReleaseLock();

}  // namespace morvo
