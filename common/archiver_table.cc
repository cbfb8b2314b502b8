// The archiver command table of the configuration.
#include "common/archiver_table.h"

#include <cstddef>

#include "common/bytes.h"

namespace morvo {
namespace {

// The view points into the record's own array, so it is valid only while that record lives and
// stays unchanged. A field without a NUL gives a view of all `size` bytes, never a read past them.
std::string_view ConfigText(const char* field, std::size_t size) {
  return std::string_view(field, FixedLength(field, size));
}

}  // namespace

const char* ArchiveMethodName(int method) {
  static const char* const kNames[] = {"ARC", "ZIP", "LZH", "PAK", "ZOO",
                                       "ARJ", "SQZ", "Custom", "UC2", "RAR"};
  // The bound 9 is the last index of the ten names and must grow with the table.
  return (method >= 0 && method <= 9) ? kNames[method] : "?";
}

const ArchiverEntry* DecompressionEntry(const ConfigRecord& c, int method) {
  // Slots follow the order of kNames. Slot 7, "Custom", holds nullptr to keep UC2 and RAR at 8 and
  // 9; the results point into `c`.
  const ArchiverEntry* const kEntries[] = {&c.unArc, &c.unZip, &c.unLzh, &c.unPak, &c.unZoo,
                                           &c.unArj, &c.unSqz, nullptr,  &c.unUc2, &c.unRar};
  return (method >= 0 && method <= 9) ? kEntries[method] : nullptr;
}

const ArchiverEntry* CompressionEntry(const ConfigRecord& c, int method) {
  const ArchiverEntry* const kEntries[] = {&c.arc, &c.zip, &c.lzh, &c.pak,       &c.zoo,
                                           &c.arj, &c.sqz, &c.customArc, &c.uc2, &c.rar};
  return (method >= 0 && method <= 9) ? kEntries[method] : nullptr;
}

std::string_view CommandText(const ArchiverEntry* entry) {
  if (entry == nullptr) return {};
  return ConfigText(entry->command, sizeof entry->command);
}

}  // namespace morvo
