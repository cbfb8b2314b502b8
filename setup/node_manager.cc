// The Node Manager and the Pack Manager are not built yet: each says so
// and changes nothing.
#include "setup/node_manager.h"

#include "setup/not_built.h"

namespace morvo::setup {

int RunNodeManager() {
  ShowNotBuilt("The Node Manager");
  return 0;
}

int RunPackManager() {
  ShowNotBuilt("The Pack Manager");
  return 0;
}

}  // namespace morvo::setup
