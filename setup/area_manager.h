// The Area Manager's entry points as the rest of the setup program calls
// them: the manager itself (also with the new areas the tosser found), the
// area edit window for the AreaMgr defaults and for the netmail boards,
// and the group selection window.
#pragma once

#include <cstdint>

#include "common/area_record.h"
#include "common/unknown_areas.h"

namespace morvo::setup {

// The Area Manager as a whole, from "Area manager" (newAreas nullptr) and
// from the start-up question about the areas of MORVO.BDE (the list
// loaded, at least one entry: each usable tag is offered as a new area,
// the last first). Loads MORVO.AR (area_file.h); a file it cannot read
// whole is reported and left alone. Saves MORVO.AR itself when it is left
// with saving, then deletes the JAM files the operator chose and sets
// gSetup.autoExportNeeded. MORVO.BDE is deleted once it was offered and
// the manager is left, saved or not. Returns 0: the configuration record
// is not changed.
int RunAreaManager(const UnknownAreaList* newAreas);

// The area edit window in defaults mode on `defaults` (MORVO.ARD's
// record, saved with MORVO.CFG; its "Users" choice is
// gSetup.defaultsUsers). Returns 1 when anything was changed, else 0.
int EditAreaDefaults(AreaRecord& defaults);

// The area edit window in netmail-board mode on netmail board `k` (0 Main,
// 1-10 AKA 1 to AKA 10) of gConfig: its board and BBS information are
// stored back into gConfig when anything was changed. Returns 1 then,
// else 0.
int EditNetmailBoard(int k);

// The group selection window " Groups " starting from `mask` (area_pickers.cc):
// a letter toggles its group, '+'/Ins all, '-'/Del none. Returns 1 and
// sets `mask` to the groups chosen (Enter), or 0 when cancelled (Esc).
int SelectGroups(std::uint32_t& mask);

}  // namespace morvo::setup
