// The common 50-byte header of the record files MORVO.NOD, MORVO.AR and
// MORVO.ARD, the descriptors of the file kinds, the header codec and the
// acceptance check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace morvo {

// The file kinds. kConfigFile completes the table of descriptors but is
// never opened through this layer (MORVO.CFG has no header).
enum RecordFileKind : int {
  kConfigFile = 0,        // MORVO.CFG
  kNodeFile = 1,          // MORVO.NOD, NodeRecord
  kAreaFile = 2,          // MORVO.AR, AreaRecord
  kAreaDefaultsFile = 3,  // MORVO.ARD, one AreaRecord
};
inline constexpr int kRecordFileKinds = 4;

// The fixed descriptor of a kind.
struct RecordFileKindInfo {
  const char* fileName;      // as created, upper case
  std::uint16_t recordSize;  // the size this system writes and the least it accepts
  const char* headerText;    // versionText, without the trailing NULs (ends in 0x1A)
  std::uint16_t revision;
  std::uint16_t dataType;
  std::uint16_t signature;   // two characters, the first in the low byte
};

// The descriptor of `kind` (0-3); nullptr for any other value.
[[nodiscard]] const RecordFileKindInfo* RecordFileKindOf(int kind);

inline constexpr std::size_t kRecordFileHeaderSize = 50;

// The header at offset 0 of every record file. Record n lies at
// headerSize + n * recordSize.
struct RecordFileHeader {
  std::uint8_t versionText[32] = {};  // the kind's header text, then NULs
  std::uint16_t revision = 0;         // 0x0100; not checked
  std::uint16_t dataType = 0;         // the kind's data type
  std::uint16_t headerSize = 0;       // 50 when written by this system
  std::uint32_t creationDate = 0;     // seconds since 1970
  std::uint32_t lastModified = 0;     // seconds since 1970
  std::uint16_t totalRecords = 0;
  std::uint16_t recordSize = 0;
};

namespace rfh {
inline constexpr Field versionText{0, 32}, revision{32, 2}, dataType{34, 2}, headerSize{36, 2},
    creationDate{38, 4}, lastModified{42, 4}, totalRecords{46, 2}, recordSize{48, 2};
static_assert(Tiles({versionText, revision, dataType, headerSize, creationDate, lastModified,
                     totalRecords, recordSize},
                    kRecordFileHeaderSize));
}  // namespace rfh

// Codec of the 50-byte header; `image` holds at least 50 bytes.
void DecodeRecordFileHeader(Bytes image, RecordFileHeader& out);
void EncodeRecordFileHeader(const RecordFileHeader& h, MutableBytes image);

// The header of a new file of `kind` (1-3): the kind's text, revision and
// data type, headerSize 50, the kind's record size, no records, both dates
// `now`.
[[nodiscard]] RecordFileHeader NewRecordFileHeader(int kind, std::uint32_t now);

// Returns 1 when a file with header `h` is accepted as a file of `kind`:
// versionText begins "Morvo", headerSize is at least 50, recordSize is at
// least the kind's and dataType is the kind's (revision and the rest of
// the text are not compared). Returns 0 otherwise or for a kind not 1-3.
[[nodiscard]] int CheckRecordFileHeader(int kind, const RecordFileHeader& h);

}  // namespace morvo
