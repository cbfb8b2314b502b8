// Console progress of the Hudson base code (no log): the lock retry notice,
// the scan's message numbers and the text read error.
#pragma once

#include <string_view>

namespace morvo {

// Shows the system's own `text` on the console only.
void HudsonShow(std::string_view text);
// Moves to `column` of the current console line.
void HudsonSetColumn(unsigned column);
// Starts a new console line unless the cursor is at its start.
void HudsonNewLine();

}  // namespace morvo
