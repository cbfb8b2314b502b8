// The Area Manager's area list (F5): the areas of the group filter by
// name or by comment, to choose the current one from.
#pragma once

#include <cstddef>

#include "setup/area_file.h"

namespace morvo::setup {

// A window of 15 rows listing the areas of `groupFilter` (1-26, or 0 for
// all) as their name, or their comment when the list shows comments and
// the area has one, each followed by its group letter. Up, Down, PgUp,
// PgDn, Home, End, Ctrl-PgUp and Ctrl-PgDn move; Left and Right switch
// between names and comments (the mode is kept for the run in gSetup); a
// printable character moves to the next entry, cyclically, whose text
// begins with it (case-blind). Enter returns 1 and sets `current` to the
// area chosen; Esc returns 0.
int ChooseFromAreaList(const AreaTable& table, int groupFilter, std::size_t& current);

}  // namespace morvo::setup
