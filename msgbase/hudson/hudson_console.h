// Console progress of the Hudson base code (no log): the lock retry notice,
// the scan's message numbers and the text read error. Kept in one place so
// it follows the run's console service.
#pragma once

#include <string_view>

namespace morvo {

// Shows `text` on the console only. `text` is data.
void HudsonShow(std::string_view text);

}  // namespace morvo
