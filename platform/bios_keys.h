// Key words as the PC BIOS delivered them: 1-255 a character (code page
// 437), otherwise the scan code in the high byte and 0 in the low byte.
// The terminal backend turns terminal sequences into these; the setup
// screens compare with them.
#pragma once

namespace morvo::plat {

inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyCtrlY = 25;
inline constexpr int kKeyEscape = 27;

inline constexpr int kKeyHome = 0x4700;
inline constexpr int kKeyEnd = 0x4F00;
inline constexpr int kKeyUp = 0x4800;
inline constexpr int kKeyDown = 0x5000;
inline constexpr int kKeyLeft = 0x4B00;
inline constexpr int kKeyRight = 0x4D00;
inline constexpr int kKeyPgUp = 0x4900;
inline constexpr int kKeyPgDn = 0x5100;
inline constexpr int kKeyIns = 0x5200;
inline constexpr int kKeyDel = 0x5300;
inline constexpr int kKeyCtrlLeft = 0x7300;
inline constexpr int kKeyCtrlRight = 0x7400;
inline constexpr int kKeyCtrlEnd = 0x7500;
inline constexpr int kKeyCtrlHome = 0x7700;
inline constexpr int kKeyCtrlPgUp = 0x8400;
inline constexpr int kKeyCtrlPgDn = 0x7600;
inline constexpr int kKeyCtrlUp = 0x8D00;
inline constexpr int kKeyCtrlDown = 0x9100;
// F1 to F10 are kKeyF1 + 0x100 * (n - 1).
inline constexpr int kKeyF1 = 0x3B00;
inline constexpr int kKeyF10 = 0x4400;

// Alt with a letter (either case) or a digit; 0 for any other character.
[[nodiscard]] constexpr int AltKey(char c) {
  // Scan codes of the letters A-Z and of the digits 1-9, 0.
  constexpr unsigned char kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'] << 8;
  if (c >= '1' && c <= '9') return (0x78 + (c - '1')) << 8;
  if (c == '0') return 0x81 << 8;
  return 0;
}

inline constexpr int kKeyAltA = AltKey('A');
inline constexpr int kKeyAltB = AltKey('B');
inline constexpr int kKeyAltO = AltKey('O');
inline constexpr int kKeyAltT = AltKey('T');
inline constexpr int kKeyAltU = AltKey('U');
inline constexpr int kKeyAltZ = AltKey('Z');
static_assert(kKeyAltZ == 0x2C00 && kKeyAltA == 0x1E00 && kKeyAltT == 0x1400);

}  // namespace morvo::plat
