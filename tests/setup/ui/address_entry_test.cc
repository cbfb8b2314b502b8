// Typed addresses: each part left out, defaults from an own address or the
// main one, the refusals, and the address prompt.
#include "setup/ui/address_entry.h"

#include "setup/ui/window.h"
#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

using AddressTest = UiTest;

// Parts missing on the left come from the chosen own address, or from the main one when that has
// zone 0. A node given without a point gets point 0: "9" with own address 0 becomes 2:280/9.0.
// Only a text that starts at the point keeps the default node, so ".8" with own address 3 becomes
// 21:4/10.8. An empty text is accepted and gives the all-zero address.
TEST_F(AddressTest, ParseAddressWithEachPartLeftOut) {
  gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};
  gConfig.akaList[3].address = NodeAddress{21, 4, 10, 0};
  struct Case { const char* text; int own; int result; NodeAddress expected; const char* message; };
  const Case cases[] = {
      {"1:2/3.4", 0, 1, {1, 2, 3, 4}, nullptr},
      {"1:2/3", 0, 1, {1, 2, 3, 0}, nullptr},
      {"5/6", 0, 1, {2, 5, 6, 0}, nullptr},
      {"5/6.7", 3, 1, {21, 5, 6, 7}, nullptr},
      {"9", 0, 1, {2, 280, 9, 0}, nullptr},
      {"9.1", 3, 1, {21, 4, 9, 1}, nullptr},
      {".8", 0, 1, {2, 280, 1, 8}, nullptr},
      {".8", 3, 1, {21, 4, 10, 8}, nullptr},
      {".8", 7, 1, {2, 280, 1, 8}, nullptr},  // own address 7 has zone 0: the main address
      {"", 0, 1, {}, nullptr},
      {"65535:65535/65535.65535", 0, 1, {65535, 65535, 65535, 65535}, nullptr},
      {"65536", 0, 0, {}, "Invalid node number"},
      {"1:2", 0, 0, {}, "Invalid node number"},
      {"1:2/", 0, 0, {}, "Invalid node number"},
      {"1:2/3.", 0, 0, {}, "Invalid node number"},
      {"1:2/3:4", 0, 0, {}, "Invalid node number"},
      {"/3", 0, 0, {}, "Invalid node number"},
      {"-1", 0, 0, {}, "Invalid node number"},
  };
  for (const Case& c : cases) {
    MemoryScreen keys;
    SetScreenBackend(&keys);
    // The waiting space detects a message: a refusal must use it up to close the message, while an
    // accepted text must leave it in the queue.
    keys.PushKey(' ');
    // The 9s make a stale result visible, since a refusal and the empty text must both overwrite
    // them with zeros.
    NodeAddress out{9, 9, 9, 9};
    EXPECT_EQ(ParseAddress(c.text, c.own, out), c.result) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
    EXPECT_EQ(keys.KeysLeft(), c.message ? 0u : 1u) << c.text << ": a message only when refused";
    if (c.message != nullptr) {
      EXPECT_TRUE(AnyScreenHas(keys, c.message)) << c.text;
    }
  }
  // Each pass's screen is destroyed at the end of its loop body, so the backend must point at the
  // fixture's screen again.
  SetScreenBackend(&screen);
}

// No own address is set here. "1:2/3" still parses because a missing point is simply 0, but "5/6"
// needs a zone from somewhere and is refused with the address zeroed.
TEST_F(AddressTest, WithoutAMainAddressOnlyCompleteAddressesParse) {
  NodeAddress out;
  EXPECT_EQ(ParseAddress("1:2/3", 0, out), 1);
  screen.PushKey(' ');
  EXPECT_EQ(ParseAddress("5/6", 0, out), 0);
  EXPECT_EQ(out, NodeAddress{});
  EXPECT_TRUE(AnyScreenHas(screen, " No default zone/net/node available"));
}

TEST_F(AddressTest, AskAddressReadsOneField) {
  gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};
  screen.PushText("2:5/7");
  screen.PushKey(kKeyEnter);
  EXPECT_EQ(AskAddress("Insert node", 70, 10, 0), (NodeAddress{2, 5, 7, 0}));
  const plat::ScreenImage& shown = screen.AtKey(0);
  // Column 70 was asked for, but the window needs 28 columns, so it starts at 80 - 28 = 52. The
  // field then covers columns 54-77, with a blank at 78 and the frame at 79.
  EXPECT_EQ(shown.cells[10][52].ch, FrameChar(Colors().style & 3, kFrameTopLeft)) << "moved left to fit";
  EXPECT_EQ(ImageText(shown, 54, 11, 26), std::string(24, '\xB0') + " \xB3") << "a field of 24";
  // Esc discards the 9 already typed and returns the zero address.
  screen.PushKeys({'9', kKeyEscape});
  EXPECT_EQ(AskAddress(nullptr, 5, 5, 0), NodeAddress{});
  EXPECT_EQ(OpenWindowCount(), 0);
}

}  // namespace
}  // namespace morvo::ui
