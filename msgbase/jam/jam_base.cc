// The JAM base access layer: the disk primitives, open and create, the
// .jhr lock, index, header and subfield reads, the scan, text reads and
// the writes a message append is made of.
#include "msgbase/jam/jam_base.h"

#include <cstring>
#include <new>
#include <string>

#include "msgbase/jam/jam_pack.h"
#include "msgbase/jam/jam_write.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// A JAM base of four files is opened, locked, read and written here through the function table
// jam.ops, for which kJamDiskOps supplies the disk versions. A context goes through JamInit, then
// JamOpen or JamCreate; index, header and text writes by number also need JamLock first. The calls
// build on each other's state: JamReadIndex fills jam.index, its hdrOffset leads to jam.header,
// and that gives the place and length of the text. A hold keeps the lock over many appends, and
// gHolding links the contexts that have one. Failures return false with the reason in jamError,
// while the disk functions put the system's code in osError.
constexpr const char* kExtensions[kJamFileCount] = {".jhr", ".jdt", ".jdx", ".jlr"};

std::string FileName(const JamContext& jam, int file) {
  return std::string(jam.basePath) + kExtensions[file];
}

int DiskOpen(JamContext& jam, int file, bool create) {
  unsigned flags = plat::kOpenReadWrite;
  if (create) flags |= plat::kOpenCreate | plat::kOpenTruncate;
  int rc = plat::DosFile::Open(FileName(jam, file), flags, plat::Share::DenyNone, jam.files[file]);
  // Set only on failure, so an older code survives a successful call; JamOpen and JamCreate clear
  // it first.
  if (rc != plat::kDosOk) jam.osError = rc;
  return rc;
}

// A file that is not open is passed over, which lets CloseAll clean up after an open that got only
// part of the way.
void DiskClose(JamContext& jam, int file) {
  if (jam.files[file].IsOpen()) (void)jam.files[file].Close();
}

// Reads or writes `n` bytes in pieces of at most kJamIoChunk, at the file
// position (`positional` false) or from `offset` on.
std::int64_t ReadPieces(JamContext& jam, int file, bool positional, std::uint64_t offset,
                        std::uint8_t* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::size_t part = n - done < kJamIoChunk ? n - done : kJamIoChunk;
    std::int64_t got = positional ? jam.files[file].ReadAt(offset + done, {buf + done, part})
                                  : jam.files[file].Read({buf + done, part});
    // An error gives -1 even when earlier pieces arrived; the end of the file instead gives the
    // smaller count read so far.
    if (got < 0) {
      jam.osError = jam.files[file].LastError();
      return -1;
    }
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < part) break;
  }
  return static_cast<std::int64_t>(done);
}

// Gives no count: after a failure the pieces already written stay in the file.
bool WritePieces(JamContext& jam, int file, bool positional, std::uint64_t offset,
                 const std::uint8_t* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::size_t part = n - done < kJamIoChunk ? n - done : kJamIoChunk;
    const bool ok = positional ? jam.files[file].WriteAt(offset + done, {buf + done, part})
                               : jam.files[file].Write({buf + done, part});
    if (!ok) {
      jam.osError = jam.files[file].LastError();
      return false;
    }
    done += part;
  }
  return true;
}

std::int64_t DiskRead(JamContext& jam, int file, std::uint8_t* buf, std::size_t n) {
  return ReadPieces(jam, file, false, 0, buf, n);
}

bool DiskWrite(JamContext& jam, int file, const std::uint8_t* buf, std::size_t n) {
  return WritePieces(jam, file, false, 0, buf, n);
}

bool DiskSeek(JamContext& jam, int file, std::uint64_t offset) {
  if (jam.files[file].Seek(static_cast<std::int64_t>(offset)) < 0) {
    jam.osError = jam.files[file].LastError();
    return false;
  }
  return true;
}

std::int64_t DiskSize(JamContext& jam, int file) {
  std::int64_t size = jam.files[file].Size();
  if (size < 0) jam.osError = jam.files[file].LastError();
  return size;
}

bool DiskTruncate(JamContext& jam, int file, std::uint64_t length) {
  if (!jam.files[file].Truncate(length)) {
    jam.osError = jam.files[file].LastError();
    return false;
  }
  return true;
}

std::int64_t DiskReadAt(JamContext& jam, int file, std::uint64_t offset, std::uint8_t* buf,
                        std::size_t n) {
  return ReadPieces(jam, file, true, offset, buf, n);
}

bool DiskWriteAt(JamContext& jam, int file, std::uint64_t offset, const std::uint8_t* buf,
                 std::size_t n) {
  return WritePieces(jam, file, true, offset, buf, n);
}

// All the parts go down in a single call, without the split into kJamIoChunk pieces.
bool DiskWriteGatherAt(JamContext& jam, int file, std::uint64_t offset,
                       std::span<const std::span<const std::uint8_t>> parts) {
  if (!jam.files[file].WriteGatherAt(offset, parts)) {
    jam.osError = jam.files[file].LastError();
    return false;
  }
  return true;
}

// The lock of the whole base is one region at the start of the .jhr file, so that file must be
// open.
int DiskLock(JamContext& jam, bool take) {
  plat::DosFile& f = jam.files[kJamHdrFile];
  int rc = take ? f.LockRegion(0, 1) : f.UnlockRegion(0, 1);
  if (rc != plat::kDosOk) jam.osError = rc;
  return rc;
}

bool Fail(JamContext& jam, int code) {
  jam.jamError = code;
  return false;
}

void CloseAll(JamContext& jam) {
  for (int i = 0; i < kJamFileCount; ++i) jam.ops->close(jam, i);
}

// Reads exactly `n` bytes; false when fewer came.
bool ReadExact(JamContext& jam, int file, std::uint8_t* buf, std::size_t n,
               std::int64_t* got = nullptr) {
  std::int64_t r = jam.ops->read(jam, file, buf, n);
  if (got != nullptr) *got = r;
  return r == static_cast<std::int64_t>(n);
}

bool ReadInfoRecord(JamContext& jam) {
  std::uint8_t image[jhi::kSize];
  if (jam.ops->readAt(jam, kJamHdrFile, 0, image, sizeof image) !=
      static_cast<std::int64_t>(sizeof image))
    return Fail(jam, kJamReadFailed);
  DecodeJamHeaderInfo(image, jam.info);
  // Message numbers are turned into index positions by subtracting the base number, so 0 is read
  // as 1 throughout.
  if (jam.info.baseMsgNum == 0) jam.info.baseMsgNum = 1;
  return true;
}

std::uint32_t BaseNum(const JamContext& jam) {
  return jam.info.baseMsgNum == 0 ? 1 : jam.info.baseMsgNum;
}

// Reads the 76-byte header at the current index record's hdrOffset.
// `got` receives the bytes read.
bool ReadHeaderAt(JamContext& jam, std::int64_t& got) {
  // Reads at the file position, which is then just behind the fixed header. JamReadHeader and
  // JamScan count on that when they read the subfields next.
  std::uint8_t image[jmh::kSize];
  got = 0;
  if (!jam.ops->seek(jam, kJamHdrFile, jam.index.hdrOffset)) return Fail(jam, kJamSeekFailed);
  if (!ReadExact(jam, kJamHdrFile, image, sizeof image, &got)) return Fail(jam, kJamReadFailed);
  DecodeJamMessageHeader(image, jam.header);
  // Another message is now current, so reading its text starts over.
  jam.textPos = 0;
  return true;
}

// The contexts of this process in held mode, newest first.
JamContext* gHolding = nullptr;

// Walks the links themselves, so the first context of the list is taken out like one in the
// middle. It also zeroes heldAppends: whoever needs that count must copy it before.
void Unlink(JamContext& jam) {
  for (JamContext** p = &gHolding; *p != nullptr; p = &(*p)->nextHolding) {
    if (*p == &jam) {
      *p = jam.nextHolding;
      break;
    }
  }
  jam.nextHolding = nullptr;
  jam.holding = false;
  jam.heldAppends = 0;
}

}  // namespace

// Filled by position: the order must be that of the fields of JamFileOps.
const JamFileOps kJamDiskOps = {DiskOpen,   DiskClose,   DiskRead,         DiskWrite,
                                DiskSeek,   DiskSize,    DiskTruncate,     DiskLock,
                                DiskReadAt, DiskWriteAt, DiskWriteGatherAt};

bool JamInit(JamContext& jam, const char* basePath, std::uint32_t workSize) {
  // The assignment below overwrites the whole context, so an open base is closed first. Anything
  // the caller set in the context before this call is lost, and settings must be made afterwards.
  if (jam.isOpen) (void)JamClose(jam);
  jam.workBuffer.reset();
  jam = JamContext{};
  std::size_t n = std::strlen(basePath);
  // A longer path is cut at kJamPathMax without an error.
  if (n > kJamPathMax) n = kJamPathMax;
  std::memcpy(jam.basePath, basePath, n);
  jam.basePath[n] = 0;
  // One byte is allocated for size 0, so that the pointer is valid, while workSize stays 0.
  jam.workBuffer.reset(new (std::nothrow) std::uint8_t[workSize == 0 ? 1 : workSize]);
  if (!jam.workBuffer) return false;
  jam.workSize = workSize;
  return true;
}

bool JamDeinit(JamContext& jam) {
  if (jam.isOpen) (void)JamClose(jam);
  jam.workBuffer.reset();
  jam.workSize = 0;
  jam.workFill = 0;
  jam.basePath[0] = 0;
  jam.jamError = kJamOk;
  return true;
}

namespace {

// A file that is missing or whose size cannot be had counts as empty; one known size other than 0
// is enough to say no.
bool CreateCutShort(const JamContext& jam) {
  for (int i = 0; i < kJamFileCount; ++i) {
    std::uint64_t size = 0;
    if (plat::GetFileSize(FileName(jam, i), size) == plat::kDosOk && size != 0) return false;
  }
  return true;
}

}  // namespace

bool JamOpen(JamContext& jam) {
  // Opening twice succeeds and leaves the context alone; only jamError tells the caller.
  if (jam.isOpen) {
    jam.jamError = kJamAlreadyOpen;
    return true;
  }
  jam.jamError = kJamOk;
  jam.osError = 0;  // a short header file must not look like a missing one
  if (jam.ops->open(jam, kJamHdrFile, false) != plat::kDosOk) return false;
  // What a pack left beside the base is finished (a decided switch-over)
  // or discarded before the base is read.
  const std::string& jhr = jam.files[kJamHdrFile].Path();
  if (jam.files[kJamHdrFile].IsOpen() && !jhr.empty() && JamPackLeftoverAt(jhr)) {
    // The recovery may put other files in place of these, so the header file is closed for it and
    // opened again afterwards.
    jam.ops->close(jam, kJamHdrFile);
    if (RecoverJamPack(jam.basePath, jam.lockAttempts, jam.lockPauseMs) ==
        JamPackRecovery::kFailed) {
      jam.osError = plat::kLockViolation;
      return Fail(jam, kJamLockFailed);
    }
    if (jam.ops->open(jam, kJamHdrFile, false) != plat::kDosOk) return false;
  }
  if (!ReadInfoRecord(jam)) {
    jam.ops->close(jam, kJamHdrFile);
    // An empty header file beside empty or missing companions is a create
    // that died before its first write: no base yet, to be created anew.
    if (!CreateCutShort(jam)) return Fail(jam, kJamReadFailed);
    // jamError still holds kJamReadFailed from the read; osError is what tells the caller that
    // there is no base.
    jam.osError = plat::kFileNotFound;
    return false;
  }
  for (int i = kJamTxtFile; i < kJamFileCount; ++i) {
    int rc = jam.ops->open(jam, i, false);
    // A companion file gone missing next to an existing header file is
    // made anew (empty) rather than reported as "no such base".
    if (rc == plat::kFileNotFound) rc = jam.ops->open(jam, i, true);
    if (rc != plat::kDosOk) {
      CloseAll(jam);
      return false;
    }
  }
  jam.isOpen = true;
  jam.isLocked = false;
  return true;
}

bool JamCreate(JamContext& jam) {
  if (jam.isOpen) {
    jam.jamError = kJamAlreadyOpen;
    return true;
  }
  jam.jamError = kJamOk;
  jam.osError = 0;
  // Never over what a pack left: a decided switch-over is finished (the
  // base is then there to be opened), work files are discarded.
  if (JamPackLeftoverAt(FileName(jam, kJamHdrFile))) {
    const JamPackRecovery r = RecoverJamPack(jam.basePath, jam.lockAttempts, jam.lockPauseMs);
    if (r == JamPackRecovery::kFailed) {
      jam.osError = plat::kLockViolation;
      return Fail(jam, kJamLockFailed);
    }
    // After a finished switch-over the base exists, and creating it would empty it; it is opened
    // instead.
    if (r == JamPackRecovery::kFinished && plat::FileExists(FileName(jam, kJamHdrFile)))
      return JamOpen(jam);
  }
  // This open truncates, so the leftover of a pack has to be dealt with before it.
  if (jam.ops->open(jam, kJamHdrFile, true) != plat::kDosOk) return false;
  jam.info = JamHeaderInfo{};
  std::memcpy(jam.info.signature, kJamSignature, sizeof kJamSignature);
  jam.info.dateCreated = JamTimeNow();
  jam.info.passwordCrc = kJamNoCrc;
  jam.info.baseMsgNum = 1;
  std::uint8_t image[jhi::kSize];
  EncodeJamHeaderInfo(jam.info, image);
  // The info record is written before the companion files are made. A stop before it leaves an
  // empty .jhr, which JamOpen reports as no base; a stop after it leaves a base whose missing
  // companions JamOpen creates.
  if (!jam.ops->write(jam, kJamHdrFile, image, sizeof image)) {
    jam.ops->close(jam, kJamHdrFile);
    return Fail(jam, kJamWriteFailed);
  }
  for (int i = kJamTxtFile; i < kJamFileCount; ++i) {
    if (jam.ops->open(jam, i, true) != plat::kDosOk) {
      CloseAll(jam);
      return false;
    }
  }
  jam.isOpen = true;
  jam.isLocked = false;
  return true;
}

bool JamClose(JamContext& jam) {
  if (!jam.isOpen) {
    jam.jamError = kJamNotOpen;
    return true;
  }
  // Buffered appends are journalled and counted: they are stored, as the
  // unbuffered ones of a hold that is not ended are.
  if (jam.holding) (void)JamFlushAppends(jam);
  // Clears whatever code the flush above left.
  jam.jamError = kJamOk;
  if (jam.holding) Unlink(jam);
  // The lock is given back while the header file is still open, as it belongs to that file.
  if (jam.isLocked) {
    (void)jam.ops->lock(jam, false);
    jam.isLocked = false;
  }
  CloseAll(jam);
  jam.isOpen = false;
  return true;
}

bool JamLock(JamContext& jam, bool readInfo) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  jam.jamError = kJamOk;
  // Locks are not counted: locking again does nothing, and one JamUnlock releases the base.
  if (!jam.isLocked) {
    if (jam.ops->lock(jam, true) != plat::kDosOk) return Fail(jam, kJamLockFailed);
    jam.isLocked = true;
  }
  // Read again under the lock, since another program may have changed the record before it was
  // taken. When this read fails the function returns false with the lock still held, so the caller
  // must release it.
  return readInfo ? JamReadInfo(jam) : true;
}

bool JamUnlock(JamContext& jam, bool writeInfo) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  if (!jam.isLocked) return Fail(jam, kJamNotLocked);
  jam.jamError = kJamOk;
  if (writeInfo) {
    if (jam.info.baseMsgNum == 0) jam.info.baseMsgNum = 1;
    // Raised in memory before the write and taken back when the write fails, so another try does
    // not count twice. After such a failure the base stays locked.
    ++jam.info.modCounter;
    if (!JamWriteInfo(jam)) {
      --jam.info.modCounter;
      return false;
    }
  }
  if (jam.ops->lock(jam, false) != plat::kDosOk) return Fail(jam, kJamLockFailed);
  jam.isLocked = false;
  return true;
}

bool JamReadInfo(JamContext& jam) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  jam.jamError = kJamOk;
  return ReadInfoRecord(jam);
}

bool JamWriteInfo(JamContext& jam) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  jam.jamError = kJamOk;
  std::uint8_t image[jhi::kSize];
  EncodeJamHeaderInfo(jam.info, image);
  if (!jam.ops->writeAt(jam, kJamHdrFile, 0, image, sizeof image))
    return Fail(jam, kJamWriteFailed);
  return true;
}

void JamStartHold(JamContext& jam) {
  // Does nothing, without telling, unless the base is open and locked and not yet held.
  if (jam.holding || !jam.isOpen || !jam.isLocked) return;
  jam.holding = true;
  jam.heldAppends = 0;
  jam.nextHolding = gHolding;
  gHolding = &jam;
}

bool JamEndHold(JamContext& jam) {
  if (!jam.holding) return true;
  // A failed write-out leaves the messages before the batch counted.
  bool ok = JamFlushAppends(jam);
  int code = ok ? kJamOk : kJamWriteFailed;
  // Copied before Unlink sets it to 0, but after the flush.
  const std::uint32_t appended = jam.heldAppends;
  Unlink(jam);
  jam.jamError = kJamOk;
  if (appended > 0) {
    // One call writes the counts, raises modCounter and releases the lock.
    const bool written = JamUnlock(jam, true);
    if (!written && ok) {
      ok = false;
      code = jam.jamError;
    }
    // kJamLockFailed means the record was written and only the release failed, so it stays. After
    // any other failure activeMsgs goes back, say from 13 to 10 for 3 appends; JamUnlock has
    // already taken modCounter back.
    if (!written && jam.jamError != kJamLockFailed) {
      // Put the record as it was back over a partly written one; the
      // messages themselves are then the journal's to withdraw.
      jam.info.activeMsgs -= appended;
      (void)JamWriteInfo(jam);
    }
  }
  // Still locked here when nothing was appended or when JamUnlock failed.
  if (jam.isLocked) {
    // Released also after a failed header info write: the base must not
    // stay locked for other programs once this process stops appending.
    if (jam.ops->lock(jam, false) == plat::kDosOk) jam.isLocked = false;
    else if (ok) {
      ok = false;
      code = kJamLockFailed;
    }
  }
  // Set at the end because the calls above overwrite jamError; the first failure is the one
  // reported.
  jam.jamError = code;
  return ok;
}

bool JamEndHolds(const char* basePath) {
  bool ok = true;
  JamContext* next = nullptr;
  for (JamContext* jam = gHolding; jam != nullptr; jam = next) {
    // Fetched beforehand, because JamEndHold takes the context out of the list and clears its
    // link.
    next = jam->nextHolding;
    // Without a path each held context is ended. JamEndHold stands on the left of &&, so an
    // earlier failure does not keep later ones from being ended.
    if (basePath == nullptr || plat::EqualCaseBlind(jam->basePath, basePath))
      ok = JamEndHold(*jam) && ok;
  }
  return ok;
}

bool JamReadIndex(JamContext& jam, std::uint32_t msgNum) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  // What this context appended is read from the files.
  if (jam.appends && !jam.appends->notes.empty()) (void)JamFlushAppends(jam);
  // Must come before the subtraction below, which is unsigned and would wrap to a huge position.
  if (msgNum < BaseNum(jam)) return Fail(jam, kJamBelowBase);
  jam.jamError = kJamOk;
  // With base number 1, message 5 is record 4. The number is widened first, so the product does
  // not overflow 32 bits.
  std::uint64_t pos = static_cast<std::uint64_t>(msgNum - BaseNum(jam)) * jix::kSize;
  if (!jam.ops->seek(jam, kJamIdxFile, pos)) return Fail(jam, kJamSeekFailed);
  std::uint8_t image[jix::kSize];
  // A number past the end of the index also ends here, as kJamReadFailed; currentMsg then keeps
  // its old value.
  if (!ReadExact(jam, kJamIdxFile, image, sizeof image)) return Fail(jam, kJamReadFailed);
  DecodeJamIndexRecord(image, jam.index);
  jam.currentMsg = msgNum;
  return true;
}

bool JamReadHeader(JamContext& jam, std::uint32_t msgNum, bool withSubfields) {
  if (!JamReadIndex(jam, msgNum)) return false;
  std::int64_t got = 0;
  if (!ReadHeaderAt(jam, got)) return false;
  if (std::memcmp(jam.header.signature, kJamSignature, sizeof kJamSignature) != 0)
    return Fail(jam, kJamBadSignature);
  if (jam.header.revision != 1) return Fail(jam, kJamBadRevision);
  // Zeroed so that the subfields of an earlier message are not taken for this one's when none are
  // asked for.
  jam.workFill = 0;
  if (withSubfields) {
    // Subfields longer than the work buffer are cut to its size without an error; workFill tells
    // how much is there.
    std::uint32_t want = jam.header.subfieldLen < jam.workSize ? jam.header.subfieldLen
                                                               : jam.workSize;
    std::int64_t r = jam.ops->read(jam, kJamHdrFile, jam.workBuffer.get(), want);
    if (r > 0) jam.workFill = static_cast<std::uint32_t>(r);
    if (r != static_cast<std::int64_t>(want)) return Fail(jam, kJamReadFailed);
  }
  return true;
}

// The filter's answer steers the scan: 0 ends it with success at this message, 1 asks for the next
// piece of the subfields, and another value goes on to the next message.
bool JamScan(JamContext& jam, std::uint32_t from, bool forward, JamFilter filter, void* user) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  if (from < BaseNum(jam)) return Fail(jam, kJamBelowBase);
  for (;;) {
    if (!JamReadIndex(jam, from)) return false;
    // An index record without a header is passed over and the filter is not asked.
    if (jam.index.hdrOffset != kJamNoMessage) {
      std::int64_t got = 0;
      if (!ReadHeaderAt(jam, got)) {
        // Nothing read going forward is the end of the base; a failed seek
        // keeps its own code.
        if (forward && got == 0 && jam.jamError == kJamReadFailed) jam.jamError = kJamNoMore;
        return false;
      }
      // Subfields: all at once when they fit, else piece by piece for as
      // long as the filter asks for more. Every piece holds only the bytes
      // actually read.
      std::uint32_t left = jam.header.subfieldLen;
      int verdict = 2;
      // The filter runs at least once, also for a message without subfields. With a buffer of 100
      // bytes and 250 bytes of subfields it can see pieces of 100, 100 and 50.
      do {
        std::uint32_t want = left < jam.workSize ? left : jam.workSize;
        std::int64_t r = jam.ops->read(jam, kJamHdrFile, jam.workBuffer.get(), want);
        jam.workFill = r > 0 ? static_cast<std::uint32_t>(r) : 0;
        if (r != static_cast<std::int64_t>(want)) return Fail(jam, kJamReadFailed);
        left -= want;
        jam.jamError = kJamOk;
        verdict = filter(jam, user);
      } while (verdict == 1 && left > 0);
      if (verdict == 0) {
        // The index, header and currentMsg stay at the message found, ready for JamReadText.
        jam.jamError = kJamOk;
        return true;
      }
    }
    if (forward) {
      // One step more would wrap to 0.
      if (from == 0xFFFFFFFFu) return Fail(jam, kJamNoMore);
      ++from;
    } else {
      // Tested before the step down, so `from` never falls below the base number.
      if (from == BaseNum(jam)) return Fail(jam, kJamNoMore);
      --from;
    }
  }
}

// Gives the text in pieces: the first call has fromStart set, later ones go on at the file
// position, which nothing else may move in between. A text of 2500 bytes and a buffer of 1000 give
// 1000, 1000 and 500; the call after that returns true with kJamEndOfText and a count of 0.
bool JamReadText(JamContext& jam, std::uint8_t* buffer, std::uint32_t size, bool fromStart,
                 std::uint32_t* got) {
  if (got != nullptr) *got = 0;
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  jam.jamError = kJamOk;
  if (fromStart) {
    if (!jam.ops->seek(jam, kJamTxtFile, jam.header.txtOffset)) return Fail(jam, kJamSeekFailed);
    jam.textPos = 0;
  }
  if (jam.textPos >= jam.header.txtLen) {
    jam.jamError = kJamEndOfText;
    return true;
  }
  std::uint32_t want = jam.header.txtLen - jam.textPos;
  if (want > size) want = size;
  // `want` never passes the length in the header, so fewer bytes mean a damaged or shortened file,
  // and textPos is not moved.
  std::int64_t r = jam.ops->read(jam, kJamTxtFile, buffer, want);
  if (r != static_cast<std::int64_t>(want)) return Fail(jam, kJamReadFailed);
  jam.textPos += want;
  if (got != nullptr) *got = want;
  return true;
}

// Works on the message read last: jam.header is written back whole at jam.index.hdrOffset, so both
// must belong to the same message. The subfields behind it are not touched.
bool JamMarkProcessed(JamContext& jam) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  jam.jamError = kJamOk;
  if (!jam.ops->seek(jam, kJamHdrFile, jam.index.hdrOffset)) return Fail(jam, kJamSeekFailed);
  jam.header.attribute |= kJamSent;
  jam.header.dateProcessed = JamTimeNow();
  std::uint8_t image[jmh::kSize];
  EncodeJamMessageHeader(jam.header, image);
  if (!jam.ops->write(jam, kJamHdrFile, image, sizeof image)) return Fail(jam, kJamWriteFailed);
  return true;
}

bool JamWriteIndex(JamContext& jam, std::uint32_t msgNum) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  if (!jam.isLocked) return Fail(jam, kJamNotLocked);
  if (msgNum < BaseNum(jam)) return Fail(jam, kJamBelowBase);
  jam.jamError = kJamOk;
  std::uint64_t pos = static_cast<std::uint64_t>(msgNum - BaseNum(jam)) * jix::kSize;
  std::uint8_t image[jix::kSize];
  // The caller fills jam.index beforehand; msgNum only chooses the place.
  EncodeJamIndexRecord(jam.index, image);
  if (!jam.ops->writeAt(jam, kJamIdxFile, pos, image, sizeof image))
    return Fail(jam, kJamWriteFailed);
  return true;
}

bool JamWriteHeader(JamContext& jam, std::uint32_t msgNum) {
  // Replaces jam.index by the record on disk, whose hdrOffset decides where the header goes. The
  // index record must therefore be written before the header.
  if (!JamReadIndex(jam, msgNum)) return false;
  if (!jam.isLocked) return Fail(jam, kJamNotLocked);
  // Number, signature and revision are set here whatever the caller left in them; the other fields
  // are written as they stand.
  jam.header.msgNum = msgNum;
  std::memcpy(jam.header.signature, kJamSignature, sizeof kJamSignature);
  jam.header.revision = 1;
  std::uint8_t image[jmh::kSize];
  EncodeJamMessageHeader(jam.header, image);
  if (!jam.ops->writeAt(jam, kJamHdrFile, jam.index.hdrOffset, image, sizeof image))
    return Fail(jam, kJamWriteFailed);
  return true;
}

bool JamWriteText(JamContext& jam, const std::uint8_t* text, std::uint32_t length, bool seek) {
  if (!jam.isOpen) return Fail(jam, kJamNotOpen);
  if (!jam.isLocked) return Fail(jam, kJamNotLocked);
  jam.jamError = kJamOk;
  // Without `seek` the text goes on where the last access to the file ended, so a long text can be
  // written in several calls. A length of 0 with `seek` only moves the position.
  if (seek && !jam.ops->seek(jam, kJamTxtFile, jam.header.txtOffset))
    return Fail(jam, kJamSeekFailed);
  if (length > 0 && !jam.ops->write(jam, kJamTxtFile, text, length))
    return Fail(jam, kJamWriteFailed);
  return true;
}

bool JamAddSubfield(JamContext& jam, std::uint16_t id, const std::uint8_t* data,
                    std::uint32_t length, std::uint32_t& fill) {
  // Added up in 64 bits, so a huge length cannot wrap and pass the size test.
  std::uint64_t end = static_cast<std::uint64_t>(fill) + jsf::kHeadSize + length;
  if (end > jam.workSize) return false;
  MutableBytes buf(jam.workBuffer.get(), jam.workSize);
  PutWord(buf, fill + jsf::id.off, id);
  PutWord(buf, fill + jsf::reserved.off, 0);
  PutDword(buf, fill + jsf::dataLen.off, length);
  if (length > 0) std::memcpy(jam.workBuffer.get() + fill + jsf::kHeadSize, data, length);
  // Moved on only after success: when a subfield does not fit, the buffer and `fill` are as
  // before. jamError is not set in that case.
  fill = static_cast<std::uint32_t>(end);
  return true;
}

// Takes the year counted from 1900 and the month from 0, as std::tm has them. The month is forced
// into 0 to 11, while the other parts are used as given.
std::uint32_t JamTime(int year, int month, int day, int hour, int minute, int second) {
  if (month < 0) month = 0;
  if (month > 11) month = 11;
  // Days from 1 January 1970 of a Gregorian date (era arithmetic).
  std::int64_t y = static_cast<std::int64_t>(year) + 1900;
  const std::int64_t m = month + 1;
  // January and February count as the end of the year before, which puts the leap day last in the
  // year.
  if (m <= 2) --y;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 1970 the year becomes 1969: era 4, yoe 369, doy 306 and doe 135080. 584388 +
  // 135080 - 719468 is then 0.
  const std::int64_t days = era * 146097 + doe - 719468;
  const std::int64_t t = days * 86400 + static_cast<std::int64_t>(hour) * 3600 +
                         static_cast<std::int64_t>(minute) * 60 + second;
  // A time before 1970 gives 0, and one beyond 32 bits gives the largest value.
  if (t < 0) return 0;
  if (t > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(t);
}

std::uint32_t JamTimeNow() {
  // Every stored message asks; the local time is worked out once a second.
  static std::int64_t lastSecond = -1;
  static std::uint32_t lastValue = 0;
  const std::int64_t second = plat::Now();
  // The remembered second and value are static, thus shared by all contexts.
  if (second == lastSecond) return lastValue;
  std::tm now = plat::LocalTime(second);
  // The local clock is converted as it stands, without a zone offset, so the result is local time
  // and not UTC.
  lastValue = JamTime(now.tm_year, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  lastSecond = second;
  return lastValue;
}

}  // namespace morvo
