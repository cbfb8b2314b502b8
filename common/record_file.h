// The record-file layer of MORVO.NOD, MORVO.AR and MORVO.ARD: the common
// 50-byte header, the file kinds, and the operations shared by the three
// programs. One file of each kind can be open at a time; the layer holds
// its handle, its header and one record buffer, and callers copy records
// in and out of that buffer with the record codecs (area_record.h,
// node_record.h). No operation shows a message: every failure is the
// result 0 and the callers say what failed.
//
// Typical use:
//   if (!OpenRecordFile(kAreaFile, systemDir)) ... "Can't open ..."
//   for (unsigned i = 0; i < RecordHeader(kAreaFile)->totalRecords; ++i)
//     if (ReadRecord(kAreaFile, i)) DecodeAreaRecord(RecordBuffer(kAreaFile), area);
//   CloseRecordFile(kAreaFile);
// or, rewriting a whole file: open, SetRecordCount(kind, n), for each
// record ClearRecordBuffer + Encode... + WriteRecord(kind, i), close.
//
// Forward compatibility: a file of a later version may have a longer
// header and longer records. Records are read and written whole in the
// file's `recordSize`; the codecs touch only the bytes they know, so a
// record read and written back keeps its unknown tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "platform/dos_file.h"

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

// Opens the file of `kind` (1-3) in `systemDir` (name resolved case-blind)
// for reading and writing with exclusive sharing: while it is open no other
// process, nor another descriptor of this one, can open it. A missing file
// is created with a fresh 50-byte header and no records (MORVO.NOD, which
// holds passwords, readable by its owner only); an empty file gets the same
// header. An existing file must pass CheckRecordFileHeader. Then allocates
// the record buffer in the file's recordSize.
// Returns 1 on success; 0 for a bad kind, a kind already open (which stays
// open as it was), a file that cannot be opened or created, a header that
// cannot be read or is refused, or no memory. After a failure the kind is
// closed.
[[nodiscard]] int OpenRecordFile(int kind, std::string_view systemDir);

// The header of the open file of `kind`, or nullptr when it is not open.
// The caller reads totalRecords from it; it changes with Insert, Delete and
// SetRecordCount.
[[nodiscard]] const RecordFileHeader* RecordHeader(int kind);

// The record buffer of the open file of `kind`, recordSize bytes (at least
// the kind's record size); empty when not open. Valid until the kind is
// closed.
[[nodiscard]] MutableBytes RecordBuffer(int kind);

// Sets the whole record buffer to 0, for a record that is new (so that the
// bytes beyond the known ones are 0, not those of the record read last).
void ClearRecordBuffer(int kind);

// Reads record n into the record buffer. 1 when all recordSize bytes
// arrived; 0 when not open, on a read error or a short record. The
// signature is not compared.
[[nodiscard]] int ReadRecord(int kind, unsigned n);

// Stamps the kind's signature into the buffer's first word and writes the
// buffer as record n; the count does not change. 1 on a complete write;
// 0 when not open or on a failed write (the file is left as far as the
// write got; the header on disk is not touched).
[[nodiscard]] int WriteRecord(int kind, unsigned n);

// Stamps the signature and inserts the buffer as record n (n up to
// totalRecords; n = totalRecords appends): records n and later move up by
// one, the count grows by one, lastModified is set and the header is
// written. 0 when not open, n beyond the count, the count already 65535,
// no memory, or any read, write or seek failure (the file is left as far as
// it got; the header on disk is not rewritten).
[[nodiscard]] int InsertRecord(int kind, unsigned n);

// Removes record n (below totalRecords): later records move down by one,
// the count shrinks by one, the file is shortened, lastModified is set and
// the header written. 0 when not open, n not below the count, or any
// failure (the file is left as far as it got).
[[nodiscard]] int DeleteRecord(int kind, unsigned n);

// Sets totalRecords (before rewriting a whole file record by record); the
// file is cut or extended to it when closed. 0 when not open.
[[nodiscard]] int SetRecordCount(int kind, std::uint16_t count);

// When anything changed: sets lastModified, writes the header and cuts the
// file to headerSize + totalRecords * recordSize. Then closes the file
// (releasing the sharing lock) and frees the buffer; the kind is closed
// whatever the result. 1 on success; 0 when not open or when the header
// write or the cut failed.
int CloseRecordFile(int kind);

// How the layer opens files: the default is plat::DosFile::Open. The
// tosser installs its OpenFile, which frees a handle when none is left.
// nullptr restores the default.
using RecordFileOpener = int (*)(std::string_view path, unsigned flags, plat::Share share,
                                 plat::DosFile& out);
void SetRecordFileOpener(RecordFileOpener opener);

}  // namespace morvo
