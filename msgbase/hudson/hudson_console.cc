// Console progress of the Hudson base code, through the run's console.
#include "msgbase/hudson/hudson_console.h"

#include "platform/console.h"

namespace morvo {

void HudsonShow(std::string_view text) { plat::PrintText(text); }

void HudsonSetColumn(unsigned column) { plat::SetColumn(column); }

void HudsonNewLine() { plat::StartNewLine(); }

}  // namespace morvo
