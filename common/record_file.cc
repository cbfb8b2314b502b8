// The record-file layer: header checks, whole-record reads and writes in
// the file's record size, insertion and deletion by moving records one at
// a time, and the header rewrite on close.
#include "common/record_file.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// Permission of a newly created file: the node file holds passwords.
constexpr unsigned kOwnerOnly = 0600;
constexpr unsigned kShared = 0644;

// The state of one kind. While open is true, file, header and buffer are all valid; OpenRecordFile
// sets it last and Release clears everything together.
struct KindState {
  bool open = false;
  // Set by writing, inserting, deleting and SetRecordCount; it tells CloseRecordFile to rewrite
  // the header and cut the file.
  bool modified = false;
  plat::DosFile file;
  RecordFileHeader header;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t bufferSize = 0;
};

// Indexed by the kind number. Slot 0, the configuration, stays unused because the kind checks
// refuse it. No lock guards this state.
KindState gFiles[kRecordFileKinds];
RecordFileOpener gOpener = nullptr;

int DefaultOpener(std::string_view path, unsigned flags, plat::Share share, plat::DosFile& out) {
  return plat::DosFile::Open(path, flags, share, out);
}

// The state of an open layer kind (1-3), or nullptr.
KindState* OpenKind(int kind) {
  if (kind < kNodeFile || kind >= kRecordFileKinds) return nullptr;
  KindState& f = gFiles[kind];
  return f.open ? &f : nullptr;
}

std::uint32_t NowStamp() { return static_cast<std::uint32_t>(plat::Now()); }

// Uses the sizes from the file's own header, so longer headers and records are found too. With a
// 50-byte header and 830-byte records, record 2 starts at 50 + 2 * 830 = 1710. The 64-bit casts
// keep a large n from wrapping.
std::uint64_t RecordOffset(const RecordFileHeader& h, unsigned n) {
  return static_cast<std::uint64_t>(h.headerSize) + static_cast<std::uint64_t>(n) * h.recordSize;
}

// A short read counts as failure, which is how a record past the end of the file is noticed; buf
// may then be partly overwritten.
bool ReadAt(plat::DosFile& file, std::uint64_t off, MutableBytes buf) {
  if (file.Seek(static_cast<std::int64_t>(off)) < 0) return false;
  return file.Read(buf) == static_cast<std::int64_t>(buf.size());
}

bool WriteAt(plat::DosFile& file, std::uint64_t off, Bytes buf) {
  if (file.Seek(static_cast<std::int64_t>(off)) < 0) return false;
  return file.Write(buf);
}

// Writes just the 50 known bytes at the start; what a longer header holds after them stays as it
// is on disk.
bool WriteHeader(KindState& f) {
  std::uint8_t image[kRecordFileHeaderSize];
  EncodeRecordFileHeader(f.header, image);
  return WriteAt(f.file, 0, image);
}

void StampSignature(int kind, KindState& f) {
  PutWord(MutableBytes(f.buffer.get(), f.bufferSize), 0, RecordFileKindOf(kind)->signature);
}

// Works from any stage of a failed open, hence the IsOpen test. It writes nothing, so pending
// header changes must be saved before the call.
void Release(KindState& f) {
  if (f.file.IsOpen()) f.file.Close();
  f.buffer.reset();
  f.bufferSize = 0;
  f.header = RecordFileHeader{};
  f.modified = false;
  f.open = false;
}

}  // namespace

int OpenRecordFile(int kind, std::string_view systemDir) {
  // MORVO.CFG has no header: it is never opened here.
  if (kind < kNodeFile || kind >= kRecordFileKinds) return 0;
  KindState& f = gFiles[kind];
  // Returns without Release, which would close the file that is in use.
  if (f.open) return 0;
  const RecordFileKindInfo& info = *RecordFileKindOf(kind);
  const std::string path = plat::JoinPath(systemDir, info.fileName);

  if (!plat::FileExists(path)) {
    // Created whole with its header, so the file never exists without one
    // and the node file is never readable by others, not even briefly.
    std::uint8_t image[kRecordFileHeaderSize];
    EncodeRecordFileHeader(NewRecordFileHeader(kind, NowStamp()), image);
    if (plat::WriteWholeFileAtomic(path, image, kind == kNodeFile ? kOwnerOnly : kShared) !=
        plat::kDosOk)
      return 0;
  }

  RecordFileOpener opener = gOpener ? gOpener : DefaultOpener;
  if (opener(path, plat::kOpenReadWrite, plat::Share::Exclusive, f.file) != plat::kDosOk) {
    Release(f);
    return 0;
  }
  const std::int64_t size = f.file.Size();
  if (size < 0) {
    Release(f);
    return 0;
  }
  // Only a file that was already there can be empty. One created above has its header by now and
  // goes through the same check as an old file.
  if (size == 0) {
    f.header = NewRecordFileHeader(kind, NowStamp());
    if (!WriteHeader(f)) {
      Release(f);
      return 0;
    }
  } else {
    std::uint8_t image[kRecordFileHeaderSize];
    if (!ReadAt(f.file, 0, image)) {
      Release(f);
      return 0;
    }
    DecodeRecordFileHeader(image, f.header);
    // Must pass before recordSize is used below: it guarantees a buffer at least as long as the
    // kind's known record.
    if (!CheckRecordFileHeader(kind, f.header)) {
      Release(f);
      return 0;
    }
  }

  f.bufferSize = f.header.recordSize;
  // nothrow turns lack of memory into a null pointer, so that it can be reported as 0 like other
  // failures. The trailing () zeroes the buffer.
  f.buffer.reset(new (std::nothrow) std::uint8_t[f.bufferSize]());
  if (!f.buffer) {
    Release(f);
    return 0;
  }
  f.modified = false;
  f.open = true;
  return 1;
}

const RecordFileHeader* RecordHeader(int kind) {
  KindState* f = OpenKind(kind);
  return f ? &f->header : nullptr;
}

MutableBytes RecordBuffer(int kind) {
  KindState* f = OpenKind(kind);
  return f ? MutableBytes(f->buffer.get(), f->bufferSize) : MutableBytes();
}

void ClearRecordBuffer(int kind) {
  if (KindState* f = OpenKind(kind)) std::memset(f->buffer.get(), 0, f->bufferSize);
}

// n is not compared with totalRecords; only the end of the file stops it. After a failure the
// buffer may hold a mix of old and new bytes.
int ReadRecord(int kind, unsigned n) {
  KindState* f = OpenKind(kind);
  if (!f) return 0;
  return ReadAt(f->file, RecordOffset(f->header, n), MutableBytes(f->buffer.get(), f->bufferSize))
             ? 1
             : 0;
}

// n is not compared with the count, yet the close cuts the file to the count: with a count of 5, a
// record written as number 5 is lost unless SetRecordCount raises the count first.
int WriteRecord(int kind, unsigned n) {
  KindState* f = OpenKind(kind);
  if (!f) return 0;
  StampSignature(kind, *f);
  if (!WriteAt(f->file, RecordOffset(f->header, n), Bytes(f->buffer.get(), f->bufferSize)))
    return 0;
  f->modified = true;
  return 1;
}

int InsertRecord(int kind, unsigned n) {
  KindState* f = OpenKind(kind);
  if (!f) return 0;
  const unsigned total = f->header.totalRecords;
  // Beyond the end would leave a gap that the count does not cover; a
  // 16-bit count cannot grow past 65535.
  if (n > total || total == 0xFFFFu) return 0;
  StampSignature(kind, *f);
  // A second buffer is needed because the record buffer holds the new record during the moves.
  std::unique_ptr<std::uint8_t[]> moving(new (std::nothrow) std::uint8_t[f->bufferSize]);
  if (!moving) return 0;
  const MutableBytes move(moving.get(), f->bufferSize);
  // Runs from the end down so that no record is overwritten before it is copied: with 4 records
  // and n = 1, 3 goes to 4, 2 to 3, 1 to 2. For n = total there is no round, and testing before
  // the decrement lets n = 0 end properly.
  for (unsigned i = total; i-- > n;) {
    if (!ReadAt(f->file, RecordOffset(f->header, i), move)) return 0;
    if (!WriteAt(f->file, RecordOffset(f->header, i + 1), move)) return 0;
  }
  moving.reset();
  if (!WriteAt(f->file, RecordOffset(f->header, n), Bytes(f->buffer.get(), f->bufferSize)))
    return 0;
  // Raised only after every move and the write have worked, so a failure above leaves the old
  // count in memory.
  f->header.totalRecords = static_cast<std::uint16_t>(total + 1);
  f->header.lastModified = NowStamp();
  f->modified = true;
  return WriteHeader(*f) ? 1 : 0;
}

int DeleteRecord(int kind, unsigned n) {
  KindState* f = OpenKind(kind);
  if (!f) return 0;
  const unsigned total = f->header.totalRecords;
  if (n >= total) return 0;
  std::unique_ptr<std::uint8_t[]> moving(new (std::nothrow) std::uint8_t[f->bufferSize]);
  if (!moving) return 0;
  const MutableBytes move(moving.get(), f->bufferSize);
  // Runs upward, the reverse of InsertRecord, for the same reason: with 4 records and n = 1, 2
  // goes to 1, then 3 to 2. The record buffer is not touched.
  for (unsigned i = n + 1; i < total; ++i) {
    if (!ReadAt(f->file, RecordOffset(f->header, i), move)) return 0;
    if (!WriteAt(f->file, RecordOffset(f->header, i - 1), move)) return 0;
  }
  // The count and the flag are set before the cut, so if Truncate fails, CloseRecordFile writes
  // the header and tries the cut again.
  f->header.totalRecords = static_cast<std::uint16_t>(total - 1);
  f->modified = true;
  if (!f->file.Truncate(RecordOffset(f->header, f->header.totalRecords))) return 0;
  f->header.lastModified = NowStamp();
  return WriteHeader(*f) ? 1 : 0;
}

// Changes only memory; the header and the file's length follow in CloseRecordFile.
int SetRecordCount(int kind, std::uint16_t count) {
  KindState* f = OpenKind(kind);
  if (!f) return 0;
  f->header.totalRecords = count;
  f->modified = true;
  return 1;
}

int CloseRecordFile(int kind) {
  KindState* f = OpenKind(kind);
  if (!f) return 0;
  int result = 1;
  // A file that was only read keeps its lastModified and its length. A failed header write does
  // not stop the cut or the close; it only turns the result to 0.
  if (f->modified) {
    f->header.lastModified = NowStamp();
    if (!WriteHeader(*f)) result = 0;
    if (!f->file.Truncate(RecordOffset(f->header, f->header.totalRecords))) result = 0;
  }
  // Closed here because Release ignores what Close returns.
  if (f->file.Close() != plat::kDosOk) result = 0;
  Release(*f);
  return result;
}

// Takes effect at the next OpenRecordFile; files already open keep their handles.
void SetRecordFileOpener(RecordFileOpener opener) { gOpener = opener; }

}  // namespace morvo
