// The Area Manager is not built yet: each entry point says so and changes
// nothing.
#include "setup/area_manager.h"

#include <cstdio>

#include "setup/not_built.h"

namespace morvo::setup {

int RunAreaManager(const UnknownAreaList* newAreas) {
  if (newAreas == nullptr) {
    ShowNotBuilt("The Area Manager");
    return 0;
  }
  char detail[80];
  std::snprintf(detail, sizeof detail, "%zu new area%s kept in MORVO.BDE", newAreas->count,
                newAreas->count == 1 ? "" : "s");
  ShowNotBuilt("The Area Manager", detail);
  return 0;
}

int EditAreaDefaults(AreaRecord& defaults) {
  (void)defaults;
  ShowNotBuilt("The AreaMgr defaults window");
  return 0;
}

int EditNetmailBoard(int k) {
  (void)k;
  ShowNotBuilt("The netmail board window");
  return 0;
}

int SelectGroups(std::uint32_t& mask) {
  (void)mask;
  ShowNotBuilt("The group selection");
  return 0;
}

}  // namespace morvo::setup
