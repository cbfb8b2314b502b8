// Terminal input to BIOS key words, for the sequences of the terminals
// sysops use (xterm and tmux, screen, rxvt, the Linux console).
#include "platform/terminal/terminal_keys.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/bios_keys.h"

namespace morvo::plat {
namespace {

// Feeds byte strings to DecodeTerminalKey and checks the key word and the number of bytes used.
// The first table holds whole sequences, which must decode without the caller saying that the
// input is complete. The second holds lone Escs and cut or ambiguous input, where that flag
// decides between waiting and settling for what is there.
TEST(TerminalKeys, SequencesToKeyWords) {
  struct Case { const char* what; std::string bytes; int key; };
  // xterm sends 1 plus the modifier bits, Shift 1 and Ctrl 4: 2 is Shift, 5 is Ctrl and 6 is both,
  // where Ctrl wins. Function key words lie 0x100 apart, so F4 is kKeyF1 + 0x300. Characters
  // beyond ASCII become code page 437 codes.
  const Case cases[] = {
      {"letter", "a", 'a'},
      {"Ctrl-Y", "\x19", kKeyCtrlY},
      {"Enter as CR", "\r", kKeyEnter},
      {"Enter as LF", "\n", kKeyEnter},
      {"Backspace as DEL", "\x7F", kKeyBackspace},
      {"Backspace as BS", "\x08", kKeyBackspace},
      {"UTF-8 e acute", "\xC3\xA9", 0x82},
      {"UTF-8 box drawing", "\xE2\x95\x90", 0xCD},
      {"UTF-8 without a code page 437 glyph", "\xE2\x82\xAC", 0},
      {"Up", "\x1B[A", kKeyUp},
      {"Down application mode", "\x1BOB", kKeyDown},
      {"Right", "\x1B[C", kKeyRight},
      {"Left", "\x1B[D", kKeyLeft},
      {"Home", "\x1B[H", kKeyHome},
      {"Home vt220", "\x1B[1~", kKeyHome},
      {"Home rxvt", "\x1B[7~", kKeyHome},
      {"End", "\x1B[F", kKeyEnd},
      {"End application mode", "\x1BOF", kKeyEnd},
      {"End vt220", "\x1B[4~", kKeyEnd},
      {"PgUp", "\x1B[5~", kKeyPgUp},
      {"PgDn", "\x1B[6~", kKeyPgDn},
      {"Ins", "\x1B[2~", kKeyIns},
      {"Del", "\x1B[3~", kKeyDel},
      {"Ctrl-Left xterm", "\x1B[1;5D", kKeyCtrlLeft},
      {"Ctrl-Right xterm", "\x1B[1;5C", kKeyCtrlRight},
      {"Ctrl-Left old xterm", "\x1B[5D", kKeyCtrlLeft},
      {"Ctrl-Right rxvt", "\x1BOc", kKeyCtrlRight},
      {"Ctrl-End xterm", "\x1B[1;5F", kKeyCtrlEnd},
      {"Ctrl-End rxvt", "\x1B[8^", kKeyCtrlEnd},
      {"Ctrl-PgUp xterm", "\x1B[5;5~", kKeyCtrlPgUp},
      {"Ctrl-PgDn xterm", "\x1B[6;5~", kKeyCtrlPgDn},
      {"Ctrl-PgUp rxvt", "\x1B[5^", kKeyCtrlPgUp},
      {"Shift-Left is Left", "\x1B[1;2D", kKeyLeft},
      {"Ctrl-Shift-Left is Ctrl-Left", "\x1B[1;6D", kKeyCtrlLeft},
      {"F1", "\x1BOP", kKeyF1},
      {"F4", "\x1BOS", kKeyF1 + 0x300},
      {"F1 vt220", "\x1B[11~", kKeyF1},
      {"F5", "\x1B[15~", kKeyF1 + 0x400},
      {"F6", "\x1B[17~", kKeyF1 + 0x500},
      {"F10", "\x1B[21~", kKeyF10},
      {"F3 Linux console", "\x1B[[C", kKeyF1 + 0x200},
      {"Alt-A", "\x1B" "a", kKeyAltA},
      {"Alt-Z upper case", "\x1BZ", kKeyAltZ},
      {"an unknown sequence is dropped", "\x1B[99~", 0},
  };
  for (const Case& c : cases) {
    const DecodedKey d = DecodeTerminalKey(c.bytes, false);
    EXPECT_EQ(d.key, c.key) << c.what;
    // Dropped input must be used up as well, or the rest of an unknown sequence would come out as
    // typed characters.
    EXPECT_EQ(d.used, c.bytes.size()) << c.what;
  }
}

TEST(TerminalKeys, EscAloneAndPartsOfSequences) {
  struct Case { const char* what; std::string bytes; bool complete; int key; std::size_t used; };
  // Key -1 with 0 used means wait for more bytes; key 0 with bytes used means they were dropped.
  // Unused bytes stay for the next call: Esc Esc [ A gives Escape and uses 1, which leaves the
  // whole sequence for Up. The literals are split before a b because a hex escape would take it as
  // another digit.
  const Case cases[] = {
      {"a lone Esc waits for the delay", "\x1B", false, -1, 0},
      {"then it is Esc", "\x1B", true, kKeyEscape, 1},
      {"Esc O waits", "\x1BO", false, -1, 0},
      {"then it is Alt-O", "\x1BO", true, AltKey('O'), 2},
      {"Esc O before the next Esc is Alt-O", "\x1BO\x1B" "b", false, AltKey('O'), 2},
      {"a cut CSI waits", "\x1B[1;5", false, -1, 0},
      {"then only the Esc counts", "\x1B[1;5", true, kKeyEscape, 1},
      {"Esc before Esc", "\x1B\x1B[A", false, kKeyEscape, 1},
      {"Esc and a key that has no Alt form", "\x1B-", false, kKeyEscape, 1},
      {"Alt-B then more", "\x1B" "bx", false, kKeyAltB, 2},
      {"a cut UTF-8 character waits", "\xC3", false, -1, 0},
      {"then it is dropped", "\xC3", true, 0, 1},
      {"a stray continuation byte", "\xA9x", false, 0, 1},
  };
  for (const Case& c : cases) {
    const DecodedKey d = DecodeTerminalKey(c.bytes, c.complete);
    EXPECT_EQ(d.key, c.key) << c.what;
    EXPECT_EQ(d.used, c.used) << c.what;
  }
}

}  // namespace
}  // namespace morvo::plat
