// The message of the screens that are not built yet.
#include "setup/not_built.h"

#include <cstdio>

#include "setup/ui/dialogs.h"

namespace morvo::setup {

void ShowNotBuilt(const char* what, const char* detail) {
  char text[160];
  if (detail != nullptr) {
    std::snprintf(text, sizeof text, "%s is not built yet: %s", what, detail);
  } else {
    std::snprintf(text, sizeof text, "%s is not built yet", what);
  }
  ui::MessageBox(text);
}

}  // namespace morvo::setup
