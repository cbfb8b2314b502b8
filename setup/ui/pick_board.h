// The board-number picker: the 200 Hudson boards on one screen, the used
// ones dimmed and skipped, and "None".
#pragma once

#include <cstdint>

namespace morvo::ui {

inline constexpr unsigned kBoardCount = 200;

// Whether board `board` (1-200) is marked in `usedBoards`: bit (n - 1) % 8
// of byte (n - 1) / 8 for board n (a table of at least 25 bytes; the
// 4096-bit board-use bitmap of the area editor fits).
[[nodiscard]] bool BoardMarked(const std::uint8_t* usedBoards, unsigned board);

// Shows the window " Available boardnumbers " (columns 4-76, rows 7-21)
// with boards 1-200 in 17 columns and "None", the help line saying what
// None means. `current` (0 none) counts as free; the cursor starts on it,
// or on "None" for 0 or a value above 200. Arrows move by one or by a row
// of 17, wrapping through "None", skipping used boards; Home and Ctrl-PgUp
// go to the first free board, End and Ctrl-PgDn to "None". A digit asks
// for the number in a small window (a value outside 1-200 is "None"): a
// free board is taken at once, a used one moves the cursor to the next
// free board. Enter takes the board under the cursor. Returns 1 and sets
// `board` (0 for None), or 0 when cancelled with Esc (or when the window
// cannot open).
int PickBoard(unsigned current, const std::uint8_t* usedBoards, unsigned& board);

}  // namespace morvo::ui
