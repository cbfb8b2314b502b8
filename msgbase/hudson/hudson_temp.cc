// UpdateHudsonBase: the temporary base appended to the real files.
#include "msgbase/hudson/hudson_temp.h"

#include <memory>
#include <new>
#include <span>
#include <vector>

#include "common/file_helpers.h"
#include "common/log.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_console.h"
#include "msgbase/hudson/hudson_lock.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_sort.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo {

namespace {

// The temporary MSGHDR is opened without this, since it must already exist; the other files may be
// missing and are then created empty.
constexpr unsigned kFilesRw = plat::kOpenReadWrite | plat::kOpenCreate;

struct UpdateFiles {
  plat::DosFile hdrTemp, txtTemp, hdr, idx, toIdx, txt;
  void CloseAll() {
    for (plat::DosFile* f : {&hdrTemp, &txtTemp, &hdr, &idx, &toIdx, &txt}) {
      if (f->IsOpen()) f->Close();
    }
  }
};

// Reads exactly buf.size() bytes. False on an error or a short read.
bool ReadExact(plat::DosFile& f, std::span<std::uint8_t> buf) {
  return f.Read(buf) == static_cast<std::int64_t>(buf.size());
}

// Checks MBUNLOCK.NOW before a chunk: true when another program asked for the lock.
bool AskedToLetGo(const HudsonOptions& options, HudsonLock& lock) {
  if (options.beforeCopyChunk != nullptr) options.beforeCopyChunk();
  return UnlockRequested(options, lock);
}

HudsonUpdateObserver gObserver = nullptr;

// Without an observer the answer is true, so the update runs unrecorded.
bool Tell(HudsonUpdateStage stage, const HudsonUpdateNote& note) {
  return gObserver == nullptr || gObserver(stage, note);
}

}  // namespace

void SetHudsonUpdateObserver(HudsonUpdateObserver observer) { gObserver = observer; }
HudsonUpdateObserver GetHudsonUpdateObserver() { return gObserver; }

// Shared with RecoverHudsonUpdate, which compares the real files byte by byte with what this
// yields; a change here changes what a recovery accepts as the update's own copy.
bool ShiftTemporaryHeader(MutableBytes image, std::uint32_t numberOffset,
                          std::uint32_t blockOffset, MutableBytes idx, MutableBytes toIdx) {
  HudsonHeader h;
  DecodeHudsonHeader(image, h);
  // The sum is 32-bit and checked before the image is encoded: 32700 + 100 gives 32800 and is
  // refused with the image untouched.
  const std::uint32_t number = std::uint32_t{h.msgNum} + numberOffset;
  if (number > static_cast<std::uint32_t>(kHudsonMaxMsgNum)) return false;
  h.msgNum = static_cast<std::uint16_t>(number);
  h.startBlock = static_cast<std::uint16_t>(h.startBlock + blockOffset);
  EncodeHudsonHeader(h, image);
  EncodeHudsonIdx(h.msgNum, h.board, idx);
  EncodeHudsonToIdx(h, toIdx);
  return true;
}

// MSGHDR goes first because UpdateHudsonBase takes its presence as the sign of a base to copy: a
// kill between the two deletes leaves only files that the next call removes.
void DeleteTemporaryBase(const HudsonOptions& options) {
  (void)plat::DeleteFile(HudsonTempPath(options, "MSGHDR"));
  (void)DeleteMatching(options.baseDir, "MSG*.MRV");
}

// Works under the lock in a fixed order: measure and check, tell the observer, reserve the
// numbers, copy the text, copy the headers with their index entries, flush, write the final
// counts. A failure once the files are open sets `failed`, which skips the remaining steps and
// leads to the one cut-back block near the end.
int UpdateHudsonBase(const HudsonOptions& options) {
  if (!options.sharing) return 0;
  if (!plat::FileExists(HudsonTempPath(options, "MSGHDR"))) {
    (void)DeleteMatching(options.baseDir, "MSG*.MRV");
    return 0;
  }
  // A sort of the temporary base that a kill interrupted is put right first.
  if (RecoverHudsonSort(options) != 0) {
    LogMessage("Can't update the message base files", kLogError);
    HudsonNewLine();
    return 1;
  }
  std::uint64_t tempSize = 0;
  if (plat::GetFileSize(HudsonTempPath(options, "MSGHDR"), tempSize) == plat::kDosOk &&
      tempSize < kHudsonHeaderSize) {
    // A run that stored nothing leaves empty temporary files: there is
    // nothing to bring over, and no need to wait for the lock.
    DeleteTemporaryBase(options);
    return 0;
  }
  LogMessage("Updating actual message base files...", kLogMessageBase);
  HudsonNewLine();
  HudsonLock lock;
  // No message has been copied yet, so without the lock the temporary base just waits for a later
  // run.
  if (LockHudsonBase(options, lock) != 0) return 1;

  HudsonInfo real;
  if (ReadLockedInfo(lock, real) != 0) real = HudsonInfo{};
  // Temporary numbers are raised by this: with highMsg 500 in the real base, temporary message 1
  // becomes 501.
  const std::uint16_t numberOffset = real.highMsg;
  // Kept unchanged for the note's `before` image and for putting MSGINFO back on failure.
  const HudsonInfo original = real;
  bool infoWritten = false;

  UpdateFiles f;
  const std::string notOpened =
      HudsonOpenAll(options, {{HudsonTempPath(options, "MSGHDR"), plat::kOpenReadWrite, &f.hdrTemp},
                              {HudsonTempPath(options, "MSGTXT"), kFilesRw, &f.txtTemp},
                              {HudsonRealPath(options, "MSGHDR"), kFilesRw, &f.hdr},
                              {HudsonRealPath(options, "MSGIDX"), kFilesRw, &f.idx},
                              {HudsonRealPath(options, "MSGTOIDX"), kFilesRw, &f.toIdx},
                              {HudsonRealPath(options, "MSGTXT"), kFilesRw, &f.txt}});
  if (!notOpened.empty()) {
    UnlockHudsonBase(lock);
    LogMessage("Can't update the message base files: " + notOpened, kLogError);
    HudsonNewLine();
    return 1;
  }

  const std::int64_t tempText = f.txtTemp.Size();
  const std::int64_t realText = f.txt.Size();
  const std::int64_t tempHeaders = f.hdrTemp.Size();
  const std::int64_t realHeaders = f.hdr.Size();
  // Whole blocks only: a text file of ten and a half blocks gives 10, and the copy starts over the
  // partial block. Headers are rounded down the same way, and that one count places the header and
  // both index files, so they stay in step.
  const std::uint64_t blockOffset = realText > 0 ? static_cast<std::uint64_t>(realText) / kHudsonBlockSize : 0;
  const std::uint64_t headerOffset =
      realHeaders > 0 ? static_cast<std::uint64_t>(realHeaders) / kHudsonHeaderSize : 0;

  // Stays null where no specific cause is known; then only the general message is logged.
  const char* reason = nullptr;
  bool failed = false;
  std::unique_ptr<std::uint8_t[]> buffer;
  HudsonInfo temp;

  if (tempText < 0 || realText < 0 || tempHeaders < 0 || realHeaders < 0) {
    failed = true;
  } else if (tempText + realText >= kHudsonMaxTextBytes) {
    reason = "Maximum message base size has been reached";
    failed = true;
  } else if (ReadHudsonInfoFile(options, HudsonTempPath(options, "MSGINFO"), temp) != 0) {
    // The temporary counts are read before anything is written, so that a
    // read error leaves the real files untouched.
    reason = "Can't read MsgInfo.MRV";
    failed = true;
  } else {
    // One buffer serves the text chunks and later the header chunks, so it must hold the larger of
    // the two.
    buffer.reset(new (std::nothrow) std::uint8_t[kHudsonBlockRun * kHudsonBlockSize]);
    if (!buffer) {
      reason = "Not enough memory to copy message base files";
      failed = true;
    } else if (std::uint32_t{temp.highMsg} + numberOffset >
               static_cast<std::uint32_t>(kHudsonMaxMsgNum)) {
      // With highMsg 32000 in the real base and 800 in the temporary one the sum is 32800, above
      // 32767, so the update ends before a message is copied.
      reason = "Highest allowed message number has been reached";
      failed = true;
    }
  }

  // The update is recorded before the real files change, then the numbers
  // it takes are reserved in MSGINFO.BBS.
  HudsonUpdateNote note;
  bool told = false;
  if (!failed) {
    HudsonInfo after = real;
    if (after.lowMsg == 0 && temp.lowMsg != 0) {
      // Only a real base without a lowest number takes over the temporary one, raised like the
      // messages themselves: 1 with offset 500 gives 501.
      after.lowMsg = static_cast<std::uint16_t>(temp.lowMsg + numberOffset);
    }
    after.highMsg = static_cast<std::uint16_t>(temp.highMsg + numberOffset);
    after.totalMsgs = static_cast<std::uint16_t>(after.totalMsgs + temp.totalMsgs);
    for (int k = 0; k < kHudsonBoards; ++k) {
      after.activeMsgs[k] = static_cast<std::uint16_t>(after.activeMsgs[k] + temp.activeMsgs[k]);
    }
    note.baseDir = options.baseDir;
    note.headerOffset = static_cast<std::uint32_t>(headerOffset);
    note.blockOffset = static_cast<std::uint32_t>(blockOffset);
    note.headers = static_cast<std::uint32_t>(static_cast<std::uint64_t>(tempHeaders) / kHudsonHeaderSize);
    note.textBytes = static_cast<std::uint32_t>(tempText);
    EncodeHudsonInfo(original, note.before);
    EncodeHudsonInfo(after, note.after);
    // Must precede the first write. A refusal leaves `told` and `infoWritten` false, so the
    // failure block neither rewrites MSGINFO nor reports kEnded.
    if (!Tell(HudsonUpdateStage::kStart, note)) {
      failed = true;
    } else {
      told = true;
      // Only highMsg goes up for now. From 500 with 20 new numbers the file says 520 while its
      // other counts stay old, as the messages are not there yet.
      real.highMsg = after.highMsg;
      // Set before the write, so that a write that fails halfway is also put back to `original`.
      infoWritten = true;
      if (WriteLockedInfo(lock, real) != 0) {
        reason = "Can't open file MsgInfo.BBS for output";
        failed = true;
      }
      real = after;
    }
  }

  // The text, in chunks of up to 200 blocks.
  if (!failed && (f.txt.Seek(static_cast<std::int64_t>(blockOffset * kHudsonBlockSize)) < 0 ||
                  f.txtTemp.Seek(0) != 0)) {
    failed = true;
  }
  // 450 blocks go as 200, 200 and 50. The request for the lock is looked at after reading and
  // before writing, so giving up falls between two writes.
  for (std::int64_t left = tempText; !failed && left > 0;) {
    std::size_t n = static_cast<std::size_t>(
        left < static_cast<std::int64_t>(kHudsonBlockRun * kHudsonBlockSize)
            ? left
            : static_cast<std::int64_t>(kHudsonBlockRun * kHudsonBlockSize));
    std::span<std::uint8_t> chunk(buffer.get(), n);
    if (!ReadExact(f.txtTemp, chunk)) {
      reason = "Can't read MsgTxt.MRV";
      failed = true;
    } else if (AskedToLetGo(options, lock) || !f.txt.Write(chunk)) {
      failed = true;
    }
    left -= static_cast<std::int64_t>(n);
  }

  // The headers, in chunks of up to 104, with their index entries built anew.
  const std::uint64_t headers = static_cast<std::uint64_t>(tempHeaders) / kHudsonHeaderSize;
  // Entry k of each index chunk belongs to header k of the header chunk.
  std::vector<std::uint8_t> idxChunk(kHudsonHeaderRun * kHudsonIdxSize);
  std::vector<std::uint8_t> toIdxChunk(kHudsonHeaderRun * kHudsonToIdxSize);
  if (!failed && (f.hdrTemp.Seek(0) != 0 ||
                  f.hdr.Seek(static_cast<std::int64_t>(headerOffset * kHudsonHeaderSize)) < 0 ||
                  f.idx.Seek(static_cast<std::int64_t>(headerOffset * kHudsonIdxSize)) < 0 ||
                  f.toIdx.Seek(static_cast<std::int64_t>(headerOffset * kHudsonToIdxSize)) < 0)) {
    failed = true;
  }
  for (std::uint64_t done = 0; !failed && done < headers;) {
    std::size_t n = static_cast<std::size_t>(
        headers - done < kHudsonHeaderRun ? headers - done : kHudsonHeaderRun);
    std::span<std::uint8_t> chunk(buffer.get(), n * kHudsonHeaderSize);
    if (!ReadExact(f.hdrTemp, chunk)) {
      reason = "Can't read MsgHdr.MRV";
      failed = true;
      break;
    }
    for (std::size_t k = 0; k < n && !failed; ++k) {
      MutableBytes image = chunk.subspan(k * kHudsonHeaderSize, kHudsonHeaderSize);
      // Checks each number again, because the earlier test used only the highMsg of the temporary
      // MSGINFO and a header may hold more.
      if (!ShiftTemporaryHeader(
              image, numberOffset, static_cast<std::uint32_t>(blockOffset),
              MutableBytes(idxChunk.data() + k * kHudsonIdxSize, kHudsonIdxSize),
              MutableBytes(toIdxChunk.data() + k * kHudsonToIdxSize, kHudsonToIdxSize))) {
        reason = "Highest allowed message number has been reached";
        failed = true;
        break;
      }
    }
    if (failed) break;
    // A kill between these writes leaves the files uneven, which is why recovery measures the
    // matching part of each file separately.
    if (AskedToLetGo(options, lock) || !f.hdr.Write(chunk) ||
        !f.idx.Write(std::span<const std::uint8_t>(idxChunk.data(), n * kHudsonIdxSize)) ||
        !f.toIdx.Write(std::span<const std::uint8_t>(toIdxChunk.data(), n * kHudsonToIdxSize))) {
      failed = true;
    }
    done += n;
  }

  if (!failed) {
    // The real files reach the disk, then MSGINFO.BBS; only after both may
    // the temporary base go.
    if (!f.hdr.Flush() || !f.idx.Flush() || !f.toIdx.Flush() || !f.txt.Flush()) {
      failed = true;
    } else if (WriteLockedInfo(lock, real) != 0) {
      reason = "Can't open file MsgInfo.BBS for output";
      failed = true;
    }
  }

  if (failed) {
    buffer.reset();
    (void)f.idx.Truncate(headerOffset * kHudsonIdxSize);
    (void)f.toIdx.Truncate(headerOffset * kHudsonToIdxSize);
    (void)f.hdr.Truncate(headerOffset * kHudsonHeaderSize);
    (void)f.txt.Truncate(blockOffset * kHudsonBlockSize);
    // The reserved numbers are given back only once nothing of the copy is
    // left, so that nobody numbers a message below a copied one.
    if (infoWritten) (void)WriteLockedInfo(lock, original);
    f.CloseAll();
    UnlockHudsonBase(lock);
    // Reported only if kStart was accepted, so the observer gets no end without a beginning.
    if (told) (void)Tell(HudsonUpdateStage::kEnded, note);
    if (reason != nullptr) LogMessage(reason, kLogError);
    LogMessage("Can't update the message base files", kLogError);
    HudsonNewLine();
    return 1;
  }

  // Closes the temporary files too, which DeleteTemporaryBase removes below; some systems refuse
  // to delete a file that is open.
  f.CloseAll();
  // Once this is recorded a recovery deletes what is left of the
  // temporary base instead of copying it again.
  (void)Tell(HudsonUpdateStage::kInfoWritten, note);
  UnlockHudsonBase(lock);
  DeleteTemporaryBase(options);
  (void)Tell(HudsonUpdateStage::kEnded, note);
  return 0;
}

}  // namespace morvo
