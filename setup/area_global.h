// The Area Manager's global changes (F3): one value asked for, then the
// groups, then the value set in every area of those groups.
#pragma once

#include "common/area_record.h"
#include "setup/area_file.h"

namespace morvo::setup {

// The menu " Global " on `table`. Each change asks its value, then the
// groups (starting from `groupFilter`'s group, 1-26, or all for 0), counts
// the areas it really changed and shows "%u of %u selected records
// changed". Returns 1 when any area was changed.
int RunGlobalChanges(AreaTable& table, int groupFilter);

// Copies the BBS fields a global "BBS info" sets (security levels and
// flags, attrRA, attr2RA, msgKindsRA, groupRA, altGroupRA and the SuperBBS
// and QuickBBS fields; not the board code, QWK name, type or net reply)
// from `from` into `to`. Returns true when `to` changed.
bool CopyGlobalBbsInfo(const AreaRecord& from, AreaRecord& to);

}  // namespace morvo::setup
