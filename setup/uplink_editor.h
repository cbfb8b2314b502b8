// The Uplink Manager: the sixteen uplink labels of its menu and the editor
// of one uplink.
#pragma once

#include "setup/ui/menu.h"

namespace morvo::setup {

// Rebuilds the labels of all sixteen uplinks from gConfig.uplinks.
void BuildUplinkLabels();

// The label of uplink `i` (0-15): its number 1-16 right-aligned in two
// columns, two blanks and its address (23 blanks when its zone is 0),
// padded with blanks to 27 characters.
[[nodiscard]] const char* UplinkLabel(int i);

// The editor's menu of one uplink and what its items point at. Its items
// point into the object itself: build it where it is used.
struct UplinkEditor {
  char title[24] = {};
  ui::PickList fileType, origin;
  ui::Selector groups;
  ui::Menu menu;
};

// Builds the editor of uplink `i` (0-15) on gConfig.uplinks[i] into `out`.
void BuildUplinkEditor(int i, UplinkEditor& out);

// The editor of uplink `i` (the menu " System <i + 1> " at column 7,
// row 8); the uplink's label is rebuilt afterwards. Returns 1 when
// anything was changed, else 0.
int EditUplink(int i);

}  // namespace morvo::setup
