// Reading and deleting the export lists.
#include "tosser/scan/scan_list.h"

#include <string_view>

#include "common/bytes.h"
#include "common/config_record.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace morvo {

// Loads an export list whole into memory and later deletes it, with the byte count read linking
// both steps.
bool ReadExportList(const char* name, ExportList& list) {
  const std::string_view dir(gConfig.bbsPath, FixedLength(gConfig.bbsPath, sizeof gConfig.bbsPath));
  list.path = plat::ResolvePath(plat::JoinPath(dir, name));
  list.data.clear();
  if (!plat::FileExists(list.path)) return false;
  return plat::ReadWholeFile(list.path, list.data) == plat::kDosOk;
}

void DeleteExportList(const ExportList& list) {
  std::uint64_t size = 0;
  // Entries appended since the read make the file larger than the data held, so the list stays.
  if (plat::GetFileSize(list.path, size) != plat::kDosOk || size != list.data.size()) return;
  (void)plat::DeleteFile(list.path);
}

}  // namespace morvo
