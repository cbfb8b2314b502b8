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
// loaded, at least one entry). Saves MORVO.AR itself when it is left and
// then sets gSetup.autoExportNeeded. Returns 1 when it changed the
// configuration record, else 0.
int RunAreaManager(const UnknownAreaList* newAreas);

// The area edit window in defaults mode on `defaults` (MORVO.ARD's
// record; its "Users" choice is gSetup.defaultsUsers). Returns 1 when
// anything was changed, else 0.
int EditAreaDefaults(AreaRecord& defaults);

// The area edit window in netmail-board mode on netmail board `k` (0 Main,
// 1-10 AKA 1 to AKA 10) of gConfig. Returns 1 when anything was changed.
int EditNetmailBoard(int k);

// The group selection window starting from `mask`. Returns 1 and sets
// `mask` to the groups chosen, or 0 when cancelled.
int SelectGroups(std::uint32_t& mask);

}  // namespace morvo::setup
