// The board picker: where the cursor starts, skipping used boards,
// wrapping through "None", and typing a number.
#include "setup/ui/pick_board.h"

#include <vector>

#include "setup/ui/window.h"
#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

using PickBoardTest = UiTest;

// Board n is bit n - 1: board 20 gives 19, which is byte 2, bit 3. The board must be 1 to 200, as
// 0 would wrap to a huge index and 200 takes the last bit of the 25 bytes.
void Mark(std::uint8_t* used, unsigned board) {
  used[(board - 1) / 8] = static_cast<std::uint8_t>(used[(board - 1) / 8] | 1u << ((board - 1) % 8));
}

TEST_F(PickBoardTest, MovesAndChoices) {
  std::uint8_t used[25] = {};
  // Boards 1 and 2 make 3 the first free one, 20 lies one row of 17 below 3, and 199 and 200 stand
  // just before None.
  for (unsigned b : {1u, 2u, 4u, 20u, 21u, 199u, 200u}) Mark(used, b);
  struct Case { const char* what; unsigned current; std::vector<int> keys; int result; unsigned board; };
  // The moves fit a ring of 201 places with None as 0. Up from 5 gives 5 - 17 + 201 = 189, and
  // Down from 3 meets used board 20 and goes on to 37. A typed free number needs one Enter, while
  // a used one just moves the cursor (20 and 21 are taken, so to 22) and needs a second.
  const Case cases[] = {
      {"Enter takes the current board", 5, {kKeyEnter}, 1, 5},
      {"the board being edited counts as free", 4, {kKeyEnter}, 1, 4},
      {"0 starts on None", 0, {kKeyEnter}, 1, 0},
      {"above 200 starts on None", 300, {kKeyEnter}, 1, 0},
      {"Right skips a used board", 3, {kKeyRight, kKeyEnter}, 1, 5},
      {"Left skips used boards", 3, {kKeyLeft, kKeyEnter}, 1, 0},
      {"Right from None wraps to the first free", 0, {kKeyRight, kKeyEnter}, 1, 3},
      {"Right from 198 wraps through None", 198, {kKeyRight, kKeyEnter}, 1, 0},
      {"Down moves a row of 17", 3, {kKeyDown, kKeyEnter}, 1, 37},
      {"Down skips a used board a row below", 4 - 1, {kKeyDown, kKeyDown, kKeyEnter}, 1, 54},
      {"Up from the first row wraps", 5, {kKeyUp, kKeyEnter}, 1, 189},
      {"Home goes to the first free board", 100, {kKeyHome, kKeyEnter}, 1, 3},
      {"End goes to None", 100, {kKeyEnd, kKeyEnter}, 1, 0},
      {"Ctrl-PgDn and Ctrl-PgUp", 100, {plat::kKeyCtrlPgDn, plat::kKeyCtrlPgUp, kKeyEnter}, 1, 3},
      {"Esc cancels", 5, {kKeyRight, kKeyEscape}, 0, 999},
      {"a free number is taken at once", 5, {'1', '2', '3', kKeyEnter}, 1, 123},
      {"a used number moves to the next free", 5, {'2', '0', kKeyEnter, kKeyEnter}, 1, 22},
      {"a number above 200 is None", 5, {'7', '7', '7', kKeyEnter}, 1, 0},
      {"0 is None", 5, {'0', kKeyEnter}, 1, 0},
      {"Esc in the number goes back", 5, {'9', kKeyEscape, kKeyEnter}, 1, 5},
  };
  for (const Case& c : cases) {
    MemoryScreen keys;
    SetScreenBackend(&keys);
    for (int k : c.keys) keys.PushKey(k);
    // 999 is no board number, so finding it again after Esc shows that the output was left
    // untouched.
    unsigned board = 999;
    EXPECT_EQ(PickBoard(c.current, used, board), c.result) << c.what;
    EXPECT_EQ(board, c.board) << c.what;
    EXPECT_EQ(keys.KeysLeft(), 0u) << c.what;
    // The picker must close its windows on each way out, including Esc.
    EXPECT_EQ(OpenWindowCount(), 0) << c.what;
  }
  // The screen of the last case is gone when the loop ends, so the fixture's own screen has to be
  // put back.
  SetScreenBackend(&screen);
}

TEST_F(PickBoardTest, TheBoardsOnScreen) {
  std::uint8_t used[25] = {};
  // Board 18 is the first of the second row, which puts a used and a free number in the same
  // column for the colour checks.
  Mark(used, 18);
  screen.PushKey(kKeyEnter);
  unsigned board = 0;
  ASSERT_EQ(PickBoard(5, used, board), 1);
  // The image taken as the first key was read, when the picker was drawn but nothing had moved
  // yet.
  const plat::ScreenImage& shown = screen.AtKey(0);
  // The title is 24 characters long, so starting at 48 of these 73 leaves a single frame cell to
  // its right.
  EXPECT_EQ(ImageText(shown, 4, 7, 73).find(" Available boardnumbers "), 48u) << "title at the right";
  EXPECT_EQ(ImageText(shown, 7, 9, 3), "  1");
  EXPECT_EQ(ImageText(shown, 7 + 4 * 16, 9, 3), " 17");
  EXPECT_EQ(ImageText(shown, 7, 10, 3), " 18");
  // A number takes 4 cells, with 17 to a row. Board 200 has index 199, which is row 11 and place
  // 12, so it stands at column 7 + 4 * 12 = 55 on screen row 9 + 11 = 20, and None takes the next
  // place.
  EXPECT_EQ(ImageText(shown, 55, 20, 3), "200");
  EXPECT_EQ(ImageText(shown, 59, 20, 4), "None");
  EXPECT_EQ(shown.cells[10][9].attr, Attribute(kDimForeground, Color(kColWindow), 0)) << "used";
  EXPECT_EQ(shown.cells[9][9].attr, Attribute(15, Color(kColWindow), 0)) << "free";
  // Cells are indexed by row, then column. Board 5 is the fifth place, and the 2 added reaches its
  // last digit.
  EXPECT_EQ(shown.cells[9][7 + 4 * 4 + 2].attr, Attribute(Color(kColSelected), Color(kColSelectedBack), 0))
      << "the cursor on board 5";
  EXPECT_EQ(ImageRow(shown, 24), "Select board number (None = Don't import messages into the message base)");
}

}  // namespace
}  // namespace morvo::ui
