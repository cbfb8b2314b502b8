// Where the items of a menu stand on the screen: shared by drawing and
// running a menu; not for the screens.
#pragma once

#include "setup/ui/menu.h"

namespace morvo::ui {

struct ItemPlace {
  int row = 0;        // row inside the menu, 0 the first
  int screenRow = 0;  // y + 1 + row
  int labelX = 0;     // the label's first column
  int valueX = 0;     // the value's first column
  int barLeft = -1;   // the selection bar's columns; -1 for an item without one
  int barRight = -1;
};

// The places of every item of `menu` whose window corner is at (x, y).
void LayoutMenu(const Menu& menu, int x, int y, ItemPlace* places);

// Draws one item's label and value (values are brought into range).
void DrawMenuItem(const Menu& menu, const MenuItem& item, const ItemPlace& place, bool hotkeys);

// The hook SetJamBaseChanged installed, or nullptr.
[[nodiscard]] JamBaseChanged CurrentJamBaseChanged();
// The hook SetItemChanged installed, or nullptr.
[[nodiscard]] ItemChanged CurrentItemChanged();

}  // namespace morvo::ui
