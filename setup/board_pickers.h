// The board pickers of the bad, duplicate and recovery message boards.
#pragma once

#include <cstdint>

namespace morvo::setup {

// Room for the used-board marks: bit (n - 1) % 8 of byte (n - 1) / 8 for board n.
inline constexpr int kUsedBoardBytes = 25;

// Marks the board and the BBS board number of every area of MORVO.AR in
// `used` (at least 25 bytes; numbers above 200 are not marked). Nothing
// when the file does not exist or cannot be opened; the file is not
// created.
void MarkAreaFileBoards(std::uint8_t* used);

// Marks the boards a special board may not take: the board and the BBS
// board number of every area of MORVO.AR (none when the file cannot be
// opened), the netmail boards 0-10, and the two special boards other than
// `field` (one of &gConfig.badBoard, dupBoard, recBoard).
void MarkBoardsInUse(const std::uint16_t* field, std::uint8_t used[kUsedBoardBytes]);

// The selector of the three items: marks the used boards (reading
// MORVO.AR while "Working..." is shown), runs PickBoard with the field's
// value (above 200 counts as none) and stores the choice. Sets
// gSetup.autoExportNeeded. Returns 1 when the value changed, else 0.
int SelectSpecialBoard(void* field);

}  // namespace morvo::setup
