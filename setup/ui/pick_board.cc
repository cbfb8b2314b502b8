// The board picker.
#include "setup/ui/pick_board.h"

#include <cstdio>
#include <cstdlib>

#include "setup/ui/colors.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/edit_field.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::ui {
namespace {

constexpr int kPerRow = 17;
// Follows the last board position, 199, so the wrapping arithmetic treats "None" as one more cell.
constexpr int kNone = static_cast<int>(kBoardCount);  // the position of "None"
constexpr int kPositions = kNone + 1;

struct Picker {
  unsigned current;
  const std::uint8_t* used;
  // Board positions 0-199 are boards 1-200.
  bool Used(int pos) const {
    // The current board is exempt, so a record can keep its own number although the table marks
    // it. "None" is never used, which Move relies on to end.
    return pos < kNone && static_cast<unsigned>(pos + 1) != current &&
           BoardMarked(used, static_cast<unsigned>(pos + 1));
  }
};

// 200 boards in rows of 17 fill screen rows 9 to 20. Board 200 (position 199) lands at column 55,
// row 20, and "None" takes the cell right after it, four columns on.
void PositionCell(int pos, int& column, int& row) {
  if (pos == kNone) {
    column = 59;
    row = 20;
  } else {
    column = 7 + 4 * (pos % kPerRow);
    row = 9 + pos / kPerRow;
  }
}

void DrawPosition(const Picker& p, int pos, bool selected) {
  int column, row;
  PositionCell(pos, column, row);
  char text[16];
  if (pos == kNone) {
    std::snprintf(text, sizeof text, "None");
  } else {
    std::snprintf(text, sizeof text, "%3d", pos + 1);
  }
  if (selected) {
    PutText(text, column, row, Color(kColSelected), Color(kColSelectedBack), kMonoReverse);
  } else if (p.Used(pos)) {
    PutText(text, column, row, kDimForeground, Color(kColWindow), kMonoNormal);
  } else {
    PutText(text, column, row, 15, Color(kColWindow), kMonoBright);
  }
}

// From `pos`, steps of `step` (wrapping) until a free position.
int Move(const Picker& p, int pos, int step) {
  // Steps at least once, so a free start position is left too. Both 1 and 17 share no factor with
  // the 201 positions, so either step reaches "None" at the latest and the loop ends. Up from
  // board 4 (position 3) gives 3 - 17 = -14, wrapped to 187, board 188.
  do {
    pos = ((pos + step) % kPositions + kPositions) % kPositions;
  } while (p.Used(pos));
  return pos;
}

// Asks for the number after `digit` was typed: the board, or -1 on Esc.
int AskNumber(int digit) {
  if (OpenWindow(nullptr, 30, 12, 49, 14) != 0) return -1;
  PutText("Board number", 32, 13, Color(kColLabel), Color(kColWindow), kMonoNormal);
  // The typed digit is already in the text, and kItemKeepText stops the next key from clearing it.
  // Three digits and the NUL fill the buffer.
  char text[4] = {static_cast<char>(digit), '\0', '\0', '\0'};
  const int key = EditField(text, 4, 45, 13, kFieldNumber | kItemKeepText);
  CloseWindow();
  if (key != kKeyEnter) return -1;
  const int value = std::atoi(text);
  // 0 stands for "None" and must stay distinct from the -1 of a cancelled entry, which leaves the
  // picker running.
  return value >= 1 && value <= static_cast<int>(kBoardCount) ? value : 0;
}

}  // namespace

bool BoardMarked(const std::uint8_t* usedBoards, unsigned board) {
  if (usedBoards == nullptr || board < 1 || board > kBoardCount) return false;
  // Board 10 is bit 1 of byte 1: (10 - 1) / 8 = 1 and (10 - 1) % 8 = 1.
  return (usedBoards[(board - 1) / 8] >> ((board - 1) % 8)) & 1;
}

int PickBoard(unsigned current, const std::uint8_t* usedBoards, unsigned& board) {
  const Picker p{current, usedBoards};
  if (OpenWindow(" Available boardnumbers ", 4, 7, 76, 21) != 0) return 0;
  ShowHelpLine("Select board number (None = Don't import messages into the message base)");
  for (int pos = 0; pos < kPositions; ++pos) DrawPosition(p, pos, false);
  int pos = (current >= 1 && current <= kBoardCount) ? static_cast<int>(current) - 1 : kNone;
  int result = -1;
  while (result < 0) {
    DrawPosition(p, pos, true);
    const int key = GetKey();
    // The cursor is taken off while `pos` still names the old cell; after the switch it would be
    // too late.
    DrawPosition(p, pos, false);
    switch (key) {
      case kKeyLeft: pos = Move(p, pos, -1); break;
      case kKeyRight: pos = Move(p, pos, 1); break;
      case kKeyUp: pos = Move(p, pos, -kPerRow); break;
      case kKeyDown: pos = Move(p, pos, kPerRow); break;
      // One step forward from "None" wraps to board 1 and skips the used ones; with every board
      // used it ends on "None" again.
      case kKeyHome: case kKeyCtrlPgUp: pos = Move(p, kPositions - 1, 1); break;
      case kKeyEnd: case kKeyCtrlPgDn: pos = kNone; break;
      case kKeyEnter: result = 1; break;
      case kKeyEscape: result = 0; break;
      default:
        if (key >= '0' && key <= '9') {
          const int typed = AskNumber(key);
          if (typed == 0) {
            pos = kNone;
            result = 1;
          } else if (typed > 0) {
            pos = typed - 1;
            // A used number leaves `result` at -1, so the loop goes on and the operator must
            // confirm the board the cursor moved to.
            if (p.Used(pos)) {
              pos = Move(p, pos, 1);
            } else {
              result = 1;
            }
          }
        }
        break;
    }
  }
  CloseWindow();
  // `board` is written only here, so Esc leaves the caller's value untouched.
  if (result == 1) board = pos == kNone ? 0 : static_cast<unsigned>(pos + 1);
  return result;
}

}  // namespace morvo::ui
