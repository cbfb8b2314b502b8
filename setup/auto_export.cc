// AutoExport, the imports and the listings are not built yet: each says so
// and writes nothing.
#include "setup/auto_export.h"

#include "common/config_record.h"
#include "setup/not_built.h"

namespace morvo::setup {

void RunAutoExport() {
  // With no AutoExport directory configured there is nothing to write.
  if (gConfig.autoAreasBBSPath[0] == '\0' && gConfig.autoGoldEdAreasPath[0] == '\0' &&
      gConfig.autoFolderFdPath[0] == '\0' && gConfig.autoRAPath[0] == '\0') {
    return;
  }
  ShowNotBuilt("AutoExport", "no area file was written");
}

int RunImport(int action) {
  (void)action;
  ShowNotBuilt("Importing other programs' files");
  return 0;
}

int RunListing(int action) {
  (void)action;
  ShowNotBuilt("Listing the configuration");
  return 0;
}

}  // namespace morvo::setup
