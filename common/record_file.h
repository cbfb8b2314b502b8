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
#include "common/record_file_header.h"
#include "platform/dos_file.h"

namespace morvo {

// Opens the file of `kind` (1-3) in `systemDir` (name resolved case-blind)
// for reading and writing with exclusive sharing: while it is open no other
// process, nor another descriptor of this one, can open it. A missing file
// is created with a fresh 50-byte header and no records (MORVO.NOD, which
// holds passwords, readable by its owner only); an empty file gets the same
// header. An existing file must pass CheckRecordFileHeader. Then allocates
// the record buffer in the file's recordSize.
// Returns 1 on success; 0 for a bad kind, a kind already open (which stays
// open as it was), a file that cannot be opened or created, a header that
// cannot be read or is refused, or no memory. After any failure but the
// first the kind is closed.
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
