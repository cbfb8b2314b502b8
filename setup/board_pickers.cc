// The special boards' picker: which boards are taken, then PickBoard.
#include "setup/board_pickers.h"

#include <cstring>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/record_file.h"
#include "platform/dos_names.h"
#include "setup/setup_state.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/pick_board.h"

namespace morvo::setup {
namespace {

// Keeps one bit per board and hands the bitmap to PickBoard. SelectSpecialBoard has
// MarkBoardsInUse clear it, then fill it from the area file and the configuration through Mark.
// Mark skips 0 and numbers past kBoardCount, so no write leaves the array; board 10 sets bit 1 of
// byte 1.
void Mark(std::uint8_t* used, unsigned board) {
  if (board >= 1 && board <= ui::kBoardCount) {
    used[(board - 1) / 8] = static_cast<std::uint8_t>(used[(board - 1) / 8] | (1u << ((board - 1) % 8)));
  }
}

}  // namespace

void MarkAreaFileBoards(std::uint8_t* used) {
  const std::string path =
      plat::JoinPath(gSetup.systemDir, RecordFileKindOf(kAreaFile)->fileName);
  // Opening would create a missing file: without one no board is taken.
  if (!plat::FileExists(path) || !OpenRecordFile(kAreaFile, gSetup.systemDir)) return;
  const unsigned count = RecordHeader(kAreaFile)->totalRecords;
  AreaRecord area;
  for (unsigned i = 0; i < count; ++i) {
    // A failed read ends the scan; earlier marks stay and the file is still closed.
    if (!ReadRecord(kAreaFile, i)) break;
    DecodeAreaRecord(RecordBuffer(kAreaFile), area);
    Mark(used, area.board);
    Mark(used, area.boardNumRA);
  }
  (void)CloseRecordFile(kAreaFile);
}

void MarkBoardsInUse(const std::uint16_t* field, std::uint8_t used[kUsedBoardBytes]) {
  // Must come first, since the calls below only add bits.
  std::memset(used, 0, kUsedBoardBytes);
  MarkAreaFileBoards(used);
  for (std::size_t k = 0; k < kNetmailBoardInfoCount; ++k) Mark(used, gConfig.netmailBoard[k]);
  const std::uint16_t* specials[] = {&gConfig.badBoard, &gConfig.dupBoard, &gConfig.recBoard};
  for (const std::uint16_t* s : specials) {
    // Compared by address, so the edited field does not block its own board.
    if (s != field) Mark(used, *s);
  }
}

int SelectSpecialBoard(void* value) {
  auto* field = static_cast<std::uint16_t*>(value);
  gSetup.autoExportNeeded = true;
  ui::ShowWorking();
  std::uint8_t used[kUsedBoardBytes];
  MarkBoardsInUse(field, used);
  const unsigned current = *field > ui::kBoardCount ? 0 : *field;
  unsigned chosen = 0;
  // Compared with the field, not with current: a stored 250 replaced by 0 counts as a change.
  if (!ui::PickBoard(current, used, chosen) || chosen == *field) return 0;
  *field = static_cast<std::uint16_t>(chosen);
  return 1;
}

}  // namespace morvo::setup
