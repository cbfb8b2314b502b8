// Console progress of the Hudson base code: plain standard output.
#include "msgbase/hudson/hudson_console.h"

#include <cstdio>

namespace morvo {

void HudsonShow(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace morvo
