// Node addresses typed by the operator: parsing with defaults from an own
// address, and the small address prompt.
#pragma once

#include "common/node_address.h"

namespace morvo::ui {

// Reads an address typed in a field. "zone:net/node[.point]" is complete;
// otherwise the missing leading parts come from own address `ownIndex`
// (the main address when that one has zone 0): "net/node[.point]",
// "node[.point]" or ".point". Each number is 1-5 digits up to 65535 and the
// whole text must be used. An empty text is the empty address (all zero).
// Returns 1 and sets `out`; returns 0 with `out` all zero after showing
// " No default zone/net/node available" (a part is missing and no own
// address is defined) or "Invalid node number" (anything else).
int ParseAddress(const char* text, int ownIndex, NodeAddress& out);

// A window at (column, row) (moved left or up to fit) titled `title`, with one
// address field of 24 columns parsed with ParseAddress(ownIndex). Returns
// the address, or all zero for Esc, an empty or an invalid text.
[[nodiscard]] NodeAddress AskAddress(const char* title, int column, int row, int ownIndex);

}  // namespace morvo::ui
