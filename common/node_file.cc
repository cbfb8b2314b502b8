// Saving and freeing the node file held whole.
#include "common/node_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/record_file.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {

// Works on a fresh copy of the file: the header and everything past the table come from disk, and
// the table's records are laid over them.
int SaveNodeTable(const NodeTable& table, std::string_view systemDir) {
  if (!table.loaded) return 0;
  const RecordFileKindInfo* kind = RecordFileKindOf(kNodeFile);
  const std::string path = plat::JoinPath(systemDir, kind->fileName);
  std::string old;
  if (plat::ReadWholeFile(path, old) != plat::kDosOk) return 0;
  std::vector<std::uint8_t> image(old.begin(), old.end());
  if (image.size() < kRecordFileHeaderSize) return 0;
  RecordFileHeader header;
  DecodeRecordFileHeader(image, header);
  if (!CheckRecordFileHeader(kNodeFile, header)) return 0;
  // Both sides are stepped through with the file's record size below, so the sizes must agree. An
  // empty table copies nothing and may differ.
  if (header.recordSize != table.recordSize && table.count != 0) return 0;

  const std::size_t recordSize = header.recordSize;
  // The larger count wins: a table of 512 over a file of 600 gives 600, while 3 over 2 grows the
  // file to 3.
  const std::size_t total = table.count > header.totalRecords ? table.count : header.totalRecords;
  const std::size_t end = header.headerSize + total * recordSize;
  // Records past the table keep their bytes; the file is cut only where it
  // runs on beyond its last record.
  if (image.size() > end) image.resize(end);
  const std::size_t tableEnd = header.headerSize + table.count * recordSize;
  if (image.size() < tableEnd) image.resize(tableEnd, 0);
  for (std::size_t i = 0; i < table.count; ++i) {
    MutableBytes slot(image.data() + header.headerSize + i * recordSize, recordSize);
    // The image goes first because EncodeNodeRecord sets only the first 96 bytes; in longer
    // records the rest comes from this copy.
    std::memcpy(slot.data(), table.images + i * recordSize, recordSize);
    EncodeNodeRecord(table.records[i], slot);
    PutWord(slot, node_rec::signature.off, kind->signature);
  }
  header.totalRecords = static_cast<std::uint16_t>(total);
  header.lastModified = static_cast<std::uint32_t>(plat::Now());
  EncodeRecordFileHeader(header, image);
  return plat::WriteWholeFileAtomic(path, image, 0600) == plat::kDosOk ? 1 : 0;
}

// Clearing `loaded` makes a later SaveNodeTable return 0. Null pointers make a second call
// harmless.
void FreeNodeTable(NodeTable& table) {
  delete[] table.records;
  delete[] table.images;
  table.records = nullptr;
  table.images = nullptr;
  table.count = 0;
  table.loaded = false;
}

}  // namespace morvo
