// The terminal key decoder.
#include "platform/terminal/terminal_keys.h"

#include <cstdlib>

#include "platform/bios_keys.h"
#include "platform/console.h"

namespace morvo::plat {
namespace {

// Turns the front of a byte buffer into one key and a count of bytes taken, with no state kept
// between calls. The first byte chooses the path: ASCII is answered directly, bytes from 0x80 go
// to Utf8, and Esc leads to Csi, Ss3 or an Alt key. On key -1 the caller keeps the bytes and calls
// again with more input or with `complete` set; non-empty input then gives up at least one byte,
// so a reading loop moves on.
constexpr unsigned char kEsc = 0x1B;

struct Params {
  int first = 0;     // the first number (0 when none)
  int modifier = 0;  // the second number, xterm's 1 + modifier bits (0 when none)
};

// "1;5" gives first 1 and modifier 5; a second semicolon ends the scan, and other characters are
// skipped.
Params ReadParams(std::string_view text) {
  Params p;
  int* target = &p.first;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Digits are ignored once the value reaches 1000, so it stays at or below 9999 and can't
      // overflow.
      if (*target < 1000) *target = *target * 10 + (c - '0');
    } else if (c == ';') {
      if (target == &p.modifier) break;
      target = &p.modifier;
    }
  }
  return p;
}

// Keys without a Ctrl form here, and 0 for an unknown key, pass through unchanged.
int Ctrl(int plain) {
  switch (plain) {
    case kKeyLeft: return kKeyCtrlLeft;
    case kKeyRight: return kKeyCtrlRight;
    case kKeyUp: return kKeyCtrlUp;
    case kKeyDown: return kKeyCtrlDown;
    case kKeyHome: return kKeyCtrlHome;
    case kKeyEnd: return kKeyCtrlEnd;
    case kKeyPgUp: return kKeyCtrlPgUp;
    case kKeyPgDn: return kKeyCtrlPgDn;
    default: return plain;
  }
}

int Letter(char final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return kKeyF1;
    case 'Q': return kKeyF1 + 0x100;
    case 'R': return kKeyF1 + 0x200;
    case 'S': return kKeyF1 + 0x300;
    default: return 0;
  }
}

int Tilde(int number) {
  switch (number) {
    case 1: case 7: return kKeyHome;
    case 2: return kKeyIns;
    case 3: return kKeyDel;
    case 4: case 8: return kKeyEnd;
    case 5: return kKeyPgUp;
    case 6: return kKeyPgDn;
    case 23: return 0x8500;  // F11
    case 24: return 0x8600;  // F12
    default:
      if (number >= 11 && number <= 15) return kKeyF1 + 0x100 * (number - 11);
      // The numbering skips 16, hence the different offset: 15 is F5 and 17 is F6.
      if (number >= 17 && number <= 21) return kKeyF1 + 0x100 * (number - 12);
      return 0;
  }
}

// With "1;5C", 5 - 1 has bit 4 set, so the result is Ctrl-Right; "1;2C" gives plain Right.
int Csi(std::string_view params, char final) {
  const Params p = ReadParams(params);
  // xterm: 1 + bits, Ctrl is 4; old xterm and rxvt put 5 alone before the letter.
  const bool ctrl = p.modifier > 0 ? ((p.modifier - 1) & 4) != 0 : false;
  if (final == '~' || final == '^' || final == '@' || final == '$') {
    const int key = Tilde(p.first);
    return (ctrl || final == '^') ? Ctrl(key) : key;
  }
  // Subtracting 32 makes the letter upper case, so the Shift is lost and the plain cursor key
  // results.
  if (final >= 'a' && final <= 'd') return Letter(static_cast<char>(final - 32));  // rxvt Shift
  const int key = Letter(final);
  return (ctrl || (p.modifier == 0 && p.first == 5)) ? Ctrl(key) : key;
}

int Ss3(char final) {
  switch (final) {
    case 'a': return kKeyCtrlUp;  // rxvt Ctrl forms
    case 'b': return kKeyCtrlDown;
    case 'c': return kKeyCtrlRight;
    case 'd': return kKeyCtrlLeft;
    case 'M': return kKeyEnter;
    default: return Letter(final);
  }
}

DecodedKey Utf8(std::string_view input, bool complete) {
  const auto lead = static_cast<unsigned char>(input[0]);
  std::size_t length;
  char32_t code;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    code = lead & 0x07;
  } else if (lead >= 0xE0) {
    // Leads from 0xF8 up also land here and get length 1, which drops them as a single byte.
    length = lead < 0xF0 ? 3 : 1;
    code = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else {
    return {0, 1};  // a stray continuation byte
  }
  if (length == 1) return {0, 1};
  if (input.size() < length) return complete ? DecodedKey{0, input.size()} : DecodedKey{-1, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(input[k]);
    // Only the bytes before the bad one are dropped: E2 41 loses E2, and 41 is then decoded as
    // 'A'.
    if ((c & 0xC0) != 0x80) return {0, k};
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    code = (code << 6) | (c & 0x3F);
  }
  const int cp437 = UnicodeToCp437(code);
  return {cp437 > 0 ? cp437 : 0, length};
}

}  // namespace

DecodedKey DecodeTerminalKey(std::string_view input, bool complete) {
  if (input.empty()) return {-1, 0};
  const auto b0 = static_cast<unsigned char>(input[0]);
  if (b0 != kEsc) {
    if (b0 == 0x7F || b0 == 0x08) return {kKeyBackspace, 1};
    if (b0 == '\r' || b0 == '\n') return {kKeyEnter, 1};
    if (b0 == 0) return {0, 1};
    if (b0 < 0x80) return {b0, 1};
    return Utf8(input, complete);
  }
  if (input.size() == 1) return complete ? DecodedKey{kKeyEscape, 1} : DecodedKey{-1, 0};
  const char b1 = input[1];
  if (b1 == '[') {
    if (input.size() >= 3 && input[2] == '[') {  // the Linux console's F1-F5
      if (input.size() < 4) return complete ? DecodedKey{kKeyEscape, 1} : DecodedKey{-1, 0};
      const char f = input[3];
      return {f >= 'A' && f <= 'E' ? kKeyF1 + 0x100 * (f - 'A') : 0, 4};
    }
    std::size_t i = 2;
    while (i < input.size() && static_cast<unsigned char>(input[i]) >= 0x20 &&
           static_cast<unsigned char>(input[i]) <= 0x3F) {
      ++i;
    }
    // A sequence cut short gives up only its Esc; the remaining bytes are decoded as ordinary keys
    // by later calls.
    if (i == input.size()) return complete ? DecodedKey{kKeyEscape, 1} : DecodedKey{-1, 0};
    const auto final = static_cast<unsigned char>(input[i]);
    if (final < 0x40 || final > 0x7E) return {kKeyEscape, 1};
    // For Esc "[1;5C", i is 5: the parameters are the three bytes "1;5", and six bytes are taken.
    return {Csi(input.substr(2, i - 2), static_cast<char>(final)), i + 1};
  }
  if (b1 == 'O') {
    if (input.size() < 3) return complete ? DecodedKey{AltKey('O'), 2} : DecodedKey{-1, 0};
    const auto final = static_cast<unsigned char>(input[2]);
    if (final < 0x40 || final > 0x7E) return {AltKey('O'), 2};
    return {Ss3(static_cast<char>(final)), 3};
  }
  const int alt = AltKey(b1);
  if (alt != 0) return {alt, 2};
  // The second byte stays in the input and is decoded on its own by the next call.
  return {kKeyEscape, 1};
}

int EscDelayMs() {
  const char* text = std::getenv("ESCDELAY");
  if (text != nullptr) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number, so "25ms" or an empty value falls back to 100.
    if (end != text && *end == '\0' && value >= 1 && value <= 10000) return static_cast<int>(value);
  }
  return 100;
}

}  // namespace morvo::plat
