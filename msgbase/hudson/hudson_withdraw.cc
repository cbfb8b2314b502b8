// Taking back the uncommitted tail of a killed toss from a Hudson base.
#include "msgbase/hudson/hudson_withdraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/crc32.h"
#include "common/log.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_lock.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo {
namespace {

struct BaseFile {
  plat::DosFile file;
  std::uint64_t size = 0;
};

// A missing or unnamed file is no error: it stays closed with size 0, and the later steps test
// IsOpen or the size.
bool OpenBaseFile(const std::string& path, BaseFile& f) {
  if (path.empty() || !plat::FileExists(path)) return true;
  if (plat::DosFile::Open(path, plat::kOpenReadWrite, plat::Share::DenyNone, f.file) !=
      plat::kDosOk)
    return false;
  const std::int64_t size = f.file.Size();
  f.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  return size >= 0;
}

// Only ever shortens: a closed file, or one already at or below the length, is left as it is and
// counts as done.
bool CutTo(BaseFile& f, std::uint64_t length) {
  if (!f.file.IsOpen() || f.size <= length) return true;
  return f.file.Truncate(length) && f.file.Flush();
}

bool WriteInfo(const std::string& path, Bytes image) {
  plat::DosFile f;
  bool ok = plat::DosFile::Open(path, plat::kOpenReadWrite | plat::kOpenCreate,
                                plat::Share::DenyNone, f) == plat::kDosOk &&
            f.Write(image) && f.Flush();
  if (f.IsOpen() && f.Close() != plat::kDosOk) ok = false;
  return ok;
}

struct Files {
  BaseFile hdr, txt, idx, toIdx;
};

// Marks the run's headers past the commit deleted, with the index entries
// that are theirs, and counts MSGINFO anew.
bool MarkTail(const HudsonCommitPoint& p, Files& f) {
  // Taken from the committed image and not from MSGINFO on disk, which another program may have
  // changed since.
  HudsonInfo committed;
  DecodeHudsonInfo(p.infoImage, committed);
  const std::uint64_t end = std::min<std::uint64_t>(p.extentHeaders, f.hdr.size / kHudsonHeaderSize);
  std::array<std::uint8_t, kHudsonHeaderSize> image{};
  std::array<std::uint8_t, kHudsonIdxSize> idx{};
  std::array<std::uint8_t, kHudsonToIdxSize> toIdx{};
  // `i` is the record number in MSGHDR and in both index files. With 40 committed headers and
  // highMsg 500, record 40 must bear number 501 and record 41 number 502; the first that differs
  // ends the run's own messages.
  for (std::uint64_t i = p.headers; i < end; ++i) {
    if (f.hdr.file.ReadAt(i * kHudsonHeaderSize, image) != static_cast<std::int64_t>(image.size()))
      return false;
    HudsonHeader h;
    DecodeHudsonHeader(image, h);
    // The run numbers its messages on from the committed highMsg.
    if (h.msgNum != committed.highMsg + 1 + (i - p.headers)) break;
    if (h.msgAttr & (kHudsonDeleted | kHudsonLocal)) continue;
    // Changed in the raw image, so the other bytes of the header go back as they were read.
    image[hhdr::msgAttr.off] |= kHudsonDeleted;
    // A text the kill left unwritten is not pointed at.
    if ((std::uint64_t{h.startBlock} + h.numBlocks) * kHudsonBlockSize > f.txt.size) {
      PutWord(image, hhdr::startBlock.off, 0);
      PutWord(image, hhdr::numBlocks.off, 0);
    }
    if (!f.hdr.file.WriteAt(i * kHudsonHeaderSize, image)) return false;
    // The entry is the run's own only when number and board both match. One that cannot be read in
    // full is passed over, while a failed write ends the whole work.
    if (f.idx.file.IsOpen() && f.idx.file.ReadAt(i * kHudsonIdxSize, idx) ==
                                   static_cast<std::int64_t>(idx.size()) &&
        GetWord(idx, 0) == h.msgNum && idx[2] == h.board) {
      PutWord(idx, 0, kHudsonIdxDeleted);
      if (!f.idx.file.WriteAt(i * kHudsonIdxSize, idx)) return false;
    }
    if (f.toIdx.file.IsOpen() && f.toIdx.file.ReadAt(i * kHudsonToIdxSize, toIdx) ==
                                     static_cast<std::int64_t>(toIdx.size()) &&
        std::memcmp(toIdx.data(), h.whoTo, sizeof h.whoTo) == 0) {
      std::memcpy(toIdx.data(), kHudsonToIdxDeletedMark, sizeof kHudsonToIdxDeletedMark);
      if (!f.toIdx.file.WriteAt(i * kHudsonToIdxSize, toIdx)) return false;
    }
  }
  HudsonInfo now;
  plat::DosFile info;
  std::array<std::uint8_t, kHudsonInfoSize> current{};
  // The present record is the starting point, because the count keeps its lowMsg and never lowers
  // its highMsg. A missing or short file counts as all zeros.
  if (plat::DosFile::Open(p.info, plat::kOpenRead, plat::Share::DenyNone, info) == plat::kDosOk &&
      info.Read(current) != static_cast<std::int64_t>(current.size()))
    current.fill(0);
  DecodeHudsonInfo(current, now);
  if (!CountHudsonInfo(f.hdr.file, now)) return false;
  EncodeHudsonInfo(now, current);
  // Headers and index entries are flushed before MSGINFO gets the counts that depend on them.
  return f.hdr.file.Flush() && (!f.idx.file.IsOpen() || f.idx.file.Flush()) &&
         (!f.toIdx.file.IsOpen() || f.toIdx.file.Flush()) && WriteInfo(p.info, current);
}

// Nothing is written until the size and print checks have passed, so kUnchanged leaves the base as
// it was found.
HudsonWithdrawal Withdraw(const HudsonCommitPoint& p) {
  Files f;
  if (!OpenBaseFile(p.hdr, f.hdr) || !OpenBaseFile(p.txt, f.txt) || !OpenBaseFile(p.idx, f.idx) ||
      !OpenBaseFile(p.toIdx, f.toIdx))
    return HudsonWithdrawal::kFailed;
  const std::uint64_t hdrCommitted = std::uint64_t{p.headers} * kHudsonHeaderSize;
  if (f.hdr.size < hdrCommitted || f.txt.size < std::uint64_t{p.blocks} * kHudsonBlockSize)
    return HudsonWithdrawal::kUnchanged;
  // A base rewritten to the same or a greater length passes the size test; the print of its last
  // committed header gives it away.
  if (p.hasPrint && p.headers > 0) {
    std::array<std::uint8_t, kHudsonHeaderSize> last{};
    if (f.hdr.file.ReadAt(hdrCommitted - kHudsonHeaderSize, last) !=
            static_cast<std::int64_t>(last.size()) ||
        HudsonHeaderPrint(last) != p.lastPrint)
      return HudsonWithdrawal::kUnchanged;
  }
  // The extent may lie below the commit when no write was told since: 40 committed headers and an
  // extent of 0 give a limit of 40.
  const std::uint64_t headers = std::max(p.extentHeaders, p.headers);
  const std::uint64_t blocks = std::max(p.extentBlocks, p.blocks);
  bool foreign = f.hdr.size > headers * kHudsonHeaderSize ||
                 f.idx.size > headers * kHudsonIdxSize ||
                 f.toIdx.size > headers * kHudsonToIdxSize ||
                 f.txt.size > blocks * kHudsonBlockSize;
  // Sizes alone miss a program that changed MSGINFO without passing the extent. With no known CRC
  // this test is left out.
  if (!foreign && p.infoCrcs > 0) {
    std::array<std::uint8_t, kHudsonInfoSize> image{};
    plat::DosFile info;
    if (plat::DosFile::Open(p.info, plat::kOpenRead, plat::Share::DenyNone, info) == plat::kDosOk) {
      const std::int64_t got = info.Read(image);
      if (got < 0) return HudsonWithdrawal::kFailed;
      if (got != static_cast<std::int64_t>(image.size())) image.fill(0);
    }
    const std::uint32_t crc = CrcExactCounted(image);
    // The second CRC is looked at only when two are known.
    foreign = crc != p.infoCrc[0] && (p.infoCrcs < 2 || crc != p.infoCrc[1]);
  }
  if (foreign) return MarkTail(p, f) ? HudsonWithdrawal::kMarked : HudsonWithdrawal::kFailed;
  // Headers are cut before the text, so a stop in between leaves no header pointing at text that
  // is gone. The first failure ends the chain, and MSGINFO comes last.
  const bool ok = CutTo(f.hdr, hdrCommitted) && CutTo(f.idx, std::uint64_t{p.headers} * kHudsonIdxSize) &&
                  CutTo(f.toIdx, std::uint64_t{p.headers} * kHudsonToIdxSize) &&
                  CutTo(f.txt, std::uint64_t{p.blocks} * kHudsonBlockSize) &&
                  (p.info.empty() || WriteInfo(p.info, p.infoImage));
  return ok ? HudsonWithdrawal::kCutBack : HudsonWithdrawal::kFailed;
}

}  // namespace

bool CountHudsonInfo(plat::DosFile& hdr, HudsonInfo& info) {
  const std::int64_t size = hdr.Size();
  if (size < 0) return false;
  info.totalMsgs = 0;
  for (std::uint16_t& active : info.activeMsgs) active = 0;
  std::vector<std::uint8_t> chunk(kHudsonHeaderRun * kHudsonHeaderSize);
  // An incomplete header at the end of the file is not counted.
  const std::uint64_t whole = static_cast<std::uint64_t>(size) / kHudsonHeaderSize * kHudsonHeaderSize;
  for (std::uint64_t at = 0; at < whole;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), whole - at));
    if (hdr.ReadAt(at, std::span<std::uint8_t>(chunk.data(), n)) != static_cast<std::int64_t>(n))
      return false;
    // The buffer holds a whole number of headers, so no record is split between two reads.
    for (std::size_t k = 0; k < n; k += kHudsonHeaderSize) {
      HudsonHeader h;
      DecodeHudsonHeader(Bytes(chunk.data() + k, kHudsonHeaderSize), h);
      const bool deleted = (h.msgAttr & kHudsonDeleted) != 0;
      const bool counted = h.board >= 1 && h.board <= kHudsonBoards;
      // A live message on board 3 raises the total and activeMsgs[2], a live one on board 0 only
      // the total, and a deleted one on board 3 neither.
      if (!deleted || !counted) ++info.totalMsgs;
      if (!deleted && counted) ++info.activeMsgs[h.board - 1];
      // Deleted messages count here too, so their numbers are not given out again.
      info.highMsg = std::max(info.highMsg, h.msgNum);
    }
    at += n;
  }
  return true;
}

HudsonWithdrawal WithdrawHudsonTail(const HudsonCommitPoint& p) {
  // The real base is shared with the BBS: its lock is held meanwhile.
  const std::size_t slash = p.info.find_last_of('/');
  const std::string name = slash == std::string::npos ? p.info : p.info.substr(slash + 1);
  HudsonLock lock;
  // The file name alone decides: a base whose info file is named otherwise is worked on without
  // the lock.
  const bool real = plat::EqualCaseBlind(name, "MSGINFO.BBS");
  if (real) {
    HudsonOptions options;
    // Keeps the slash: "msgs/MSGINFO.BBS" gives "msgs/", and a bare name gives an empty directory.
    options.baseDir = p.info.substr(0, slash == std::string::npos ? 0 : slash + 1);
    options.sharing = true;
    if (LockHudsonBase(options, lock) != 0) return HudsonWithdrawal::kFailed;
  }
  // All the exits of Withdraw come back here, so the lock is released after a failure as well.
  const HudsonWithdrawal result = Withdraw(p);
  if (real) UnlockHudsonBase(lock);
  return result;
}

}  // namespace morvo
