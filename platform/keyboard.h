// Key polling for the batch programs: a terminal on standard input is read
// without echo and without waiting; without a terminal there are no keys.
#pragma once

namespace morvo::plat {

inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyOther = 0x100;  // a key sequence (arrow, function key)

// True when standard input is a terminal (keys can arrive).
[[nodiscard]] bool KeyboardAvailable();
// Puts the terminal into no-echo, no-wait mode. Does nothing without a
// terminal. Idempotent; EndKeyPoll (or any exit) restores the mode.
void BeginKeyPoll();
void EndKeyPoll();
// The waiting key, read and removed: its byte value, kKeyEsc for a lone
// Esc, kKeyOther for an escape sequence (consumed whole); -1 when none is
// waiting (always -1 without a terminal).
[[nodiscard]] int PollKey();

// Returns the terminal to the mode found by BeginKeyPoll; async-signal-safe.
void RestoreKeyboardMode();

}  // namespace morvo::plat
