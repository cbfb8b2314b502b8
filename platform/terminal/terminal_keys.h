// Terminal input to BIOS key words: the escape sequences of xterm, tmux,
// screen, rxvt and the Linux console for the cursor and function keys
// with their Ctrl forms, Alt as Esc and a letter or digit, a lone Esc once
// nothing follows it within the Esc delay, and UTF-8 characters as code
// page 437.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvo::plat {

struct DecodedKey {
  // A key word; 0 when the bytes stand for no key (an unknown sequence, a
  // character code page 437 lacks), which are dropped; -1 when more bytes
  // are needed to tell.
  int key = -1;
  std::size_t used = 0;  // bytes taken from the front of the input
};

// Decodes the key at the front of `input`. `complete`: no further byte
// came within the Esc delay, so what stands is all there is (a lone Esc is
// the Esc key, "Esc O" is Alt-O).
[[nodiscard]] DecodedKey DecodeTerminalKey(std::string_view input, bool complete);

// The Esc delay in milliseconds: ESCDELAY from the environment when it is
// a number from 1 to 10000, else 100.
[[nodiscard]] int EscDelayMs();

}  // namespace morvo::plat
