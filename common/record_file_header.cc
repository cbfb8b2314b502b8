// Codec and acceptance check of the record-file header, and the fixed
// descriptors of the file kinds.
#include "common/record_file_header.h"

#include <cstring>

namespace morvo {
namespace {

// The row number is the kind number, so the order must match the kind constants. Signatures are
// built low byte first: 'A' | ('E' << 8) is 0x4541, stored as the letters AE.
constexpr RecordFileKindInfo kKinds[kRecordFileKinds] = {
    {"MORVO.CFG", 8192, "Morvo Configuration File rev. 1.0\x1A", 0x0100, 0x0102, 'C' | ('F' << 8)},
    {"MORVO.NOD", 96, "Morvo Node File rev. 1.0\x1A", 0x0100, 0x0202, 'N' | ('O' << 8)},
    {"MORVO.AR", 830, "Morvo Area File rev. 1.0\x1A", 0x0100, 0x0402, 'A' | ('E' << 8)},
    {"MORVO.ARD", 830, "Morvo Area File rev. 1.0\x1A", 0x0100, 0x0401, 'A' | ('D' << 8)},
};

}  // namespace

const RecordFileKindInfo* RecordFileKindOf(int kind) {
  if (kind < 0 || kind >= kRecordFileKinds) return nullptr;
  return &kKinds[kind];
}

// Takes all values as they are; CheckRecordFileHeader must accept them before headerSize or
// recordSize is used to find records.
void DecodeRecordFileHeader(Bytes image, RecordFileHeader& out) {
  GetBytes(image, rfh::versionText, out.versionText);
  out.revision = GetWord(image, rfh::revision.off);
  out.dataType = GetWord(image, rfh::dataType.off);
  out.headerSize = GetWord(image, rfh::headerSize.off);
  out.creationDate = GetDword(image, rfh::creationDate.off);
  out.lastModified = GetDword(image, rfh::lastModified.off);
  out.totalRecords = GetWord(image, rfh::totalRecords.off);
  out.recordSize = GetWord(image, rfh::recordSize.off);
}

void EncodeRecordFileHeader(const RecordFileHeader& h, MutableBytes image) {
  PutBytes(image, rfh::versionText, h.versionText);
  PutWord(image, rfh::revision.off, h.revision);
  PutWord(image, rfh::dataType.off, h.dataType);
  PutWord(image, rfh::headerSize.off, h.headerSize);
  PutDword(image, rfh::creationDate.off, h.creationDate);
  PutDword(image, rfh::lastModified.off, h.lastModified);
  PutWord(image, rfh::totalRecords.off, h.totalRecords);
  PutWord(image, rfh::recordSize.off, h.recordSize);
}

// A bad kind gives a default header, not an error, so the caller must pass a valid one.
RecordFileHeader NewRecordFileHeader(int kind, std::uint32_t now) {
  RecordFileHeader h;
  const RecordFileKindInfo* info = RecordFileKindOf(kind);
  if (info == nullptr) return h;
  // The configuration kind's text is longer than the field: it is never
  // written, but is cut to the field all the same.
  const std::size_t n = std::strlen(info->headerText);
  // strlen leaves out the NUL, so none is copied: the node file's text fills 25 bytes and the rest
  // of the field keeps its initial value.
  std::memcpy(h.versionText, info->headerText, n < sizeof h.versionText ? n : sizeof h.versionText);
  h.revision = info->revision;
  h.dataType = info->dataType;
  h.headerSize = kRecordFileHeaderSize;
  h.creationDate = now;
  h.lastModified = now;
  h.totalRecords = 0;
  h.recordSize = info->recordSize;
  return h;
}

// The revision is not compared, so files of other revisions pass if their sizes and type fit.
int CheckRecordFileHeader(int kind, const RecordFileHeader& h) {
  if (kind < kNodeFile || kind >= kRecordFileKinds) return 0;
  const RecordFileKindInfo& info = kKinds[kind];
  // Only the first five bytes count; the rest of the text may differ.
  if (std::memcmp(h.versionText, "Morvo", 5) != 0) return 0;
  // A smaller value would put record 0 inside the 50 bytes that each header write covers.
  if (h.headerSize < kRecordFileHeaderSize) return 0;
  // Longer records are accepted, shorter ones are not: an area file with 900 passes, one with 800
  // would give a buffer too short for the 830 known bytes.
  if (h.recordSize < info.recordSize) return 0;
  // The only test that tells MORVO.AR (0x0402) from MORVO.ARD (0x0401), as their text and record
  // size are the same.
  if (h.dataType != info.dataType) return 0;
  return 1;
}

}  // namespace morvo
