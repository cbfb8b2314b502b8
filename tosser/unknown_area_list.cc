// MORVO.BDE load and save.
#include "tosser/unknown_area_list.h"

#include <cstring>
#include <string>

#include "common/run_paths.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace morvo {

// Keeps the list in memory between a read of the whole file and its replacement. Load before
// adding entries: loading empties the list first, and saving writes only what memory holds.
UnknownAreaList gUnknownAreaList;

void LoadUnknownAreaList() {
  gUnknownAreaList = UnknownAreaList{};
  plat::DosFile f;
  if (plat::DosFile::Open(SystemFile("MORVO.BDE"), plat::kOpenRead, plat::Share::DenyNone, f) !=
      plat::kDosOk)
    return;
  std::uint8_t buf[kUnknownAreaMax * kUnknownAreaRecordSize + 1];
  const std::int64_t n = f.Read(buf);
  (void)f.Close();
  if (n <= 0) return;
  // Integer division drops a partial record at the end: 130 bytes give 2 records and the last 8
  // bytes are ignored.
  std::size_t records = static_cast<std::size_t>(n) / kUnknownAreaRecordSize;
  if (records > kUnknownAreaMax) records = kUnknownAreaMax;
  for (std::size_t i = 0; i < records; ++i)
    std::memcpy(gUnknownAreaList.records[i], buf + i * kUnknownAreaRecordSize,
                kUnknownAreaRecordSize);
  gUnknownAreaList.count = records;
}

void SaveUnknownAreaList() {
  // With no entries the file is left as it is, not emptied or removed.
  if (gUnknownAreaList.count == 0) return;
  const std::size_t n =
      (gUnknownAreaList.count < kUnknownAreaMax ? gUnknownAreaList.count : kUnknownAreaMax) *
      kUnknownAreaRecordSize;
  (void)plat::WriteWholeFileAtomic(
      SystemFile("MORVO.BDE"),
      std::span<const std::uint8_t>(&gUnknownAreaList.records[0][0], n));
}

}  // namespace morvo
