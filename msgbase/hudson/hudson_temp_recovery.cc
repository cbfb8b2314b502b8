// Finishing or undoing an update from the temporary base that a process
// left half done: what the real files hold after their sizes before the
// update is compared with what the copy writes.
#include "msgbase/hudson/hudson_temp_recovery.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/log.h"
#include "msgbase/hudson/hudson_lock.h"
#include "msgbase/hudson/hudson_withdraw.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace morvo {
namespace {

// The tail of one real file from where the copy began.
struct Tail {
  plat::DosFile file;
  std::uint64_t start = 0;  // the file's size before the copy (whole records)
  std::uint64_t size = 0;   // its size now
  std::uint64_t ours = 0;   // bytes from `start` on that are the copy's
  bool matching = true;     // no byte that differs from the copy found yet
  [[nodiscard]] bool Foreign() const { return size > start + ours; }
};

bool OpenTail(const HudsonOptions& options, std::string_view name, std::uint64_t start, Tail& t) {
  t.start = start;
  const std::string path = HudsonRealPath(options, name);
  if (!plat::FileExists(path)) return true;
  if (plat::DosFile::Open(path, plat::kOpenReadWrite, plat::Share::DenyNone, t.file) !=
      plat::kDosOk)
    return false;
  const std::int64_t size = t.file.Size();
  if (size < 0) return false;
  t.size = static_cast<std::uint64_t>(size);
  return true;
}

// Compares the next bytes of the copy with the file. False on a read error.
bool Compare(Tail& t, Bytes expected, std::vector<std::uint8_t>& scratch) {
  if (!t.matching) return true;
  const std::uint64_t at = t.start + t.ours;
  const std::uint64_t left = t.size > at ? t.size - at : 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(expected.size(), left));
  scratch.resize(n);
  if (n > 0 && t.file.ReadAt(at, scratch) != static_cast<std::int64_t>(n)) return false;
  std::size_t same = 0;
  while (same < n && scratch[same] == expected[same]) ++same;
  t.ours += same;
  if (same < expected.size()) t.matching = false;
  return true;
}

enum class Outcome { kDone, kKept, kFailed };

struct Tails {
  Tail hdr, idx, toIdx, txt;
};

// Compares the text and then the headers with their index entries.
bool CompareCopy(const HudsonOptions& options, const HudsonUpdateNote& note,
                 std::uint16_t numberOffset, Tails& t) {
  std::vector<std::uint8_t> chunk(kHudsonBlockRun * kHudsonBlockSize), scratch;
  plat::DosFile temp;
  if (plat::DosFile::Open(HudsonTempPath(options, "MSGTXT"), plat::kOpenRead,
                          plat::Share::DenyNone, temp) == plat::kDosOk) {
    for (std::uint64_t at = 0; at < note.textBytes && t.txt.matching;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), note.textBytes - at));
      const std::int64_t got = temp.ReadAt(at, std::span<std::uint8_t>(chunk.data(), n));
      if (got <= 0) break;
      if (!Compare(t.txt, Bytes(chunk.data(), static_cast<std::size_t>(got)), scratch))
        return false;
      at += static_cast<std::uint64_t>(got);
    }
    temp.Close();
  }
  if (plat::DosFile::Open(HudsonTempPath(options, "MSGHDR"), plat::kOpenRead,
                          plat::Share::DenyNone, temp) != plat::kDosOk)
    return true;
  std::vector<std::uint8_t> idx(kHudsonHeaderRun * kHudsonIdxSize);
  std::vector<std::uint8_t> toIdx(kHudsonHeaderRun * kHudsonToIdxSize);
  for (std::uint64_t done = 0; done < note.headers && t.hdr.matching;) {
    std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(kHudsonHeaderRun, note.headers - done));
    const std::int64_t got =
        temp.ReadAt(done * kHudsonHeaderSize, std::span<std::uint8_t>(chunk.data(), n * kHudsonHeaderSize));
    if (got < 0) return false;
    n = std::min(n, static_cast<std::size_t>(got) / kHudsonHeaderSize);
    std::size_t k = 0;
    for (; k < n; ++k) {
      if (!ShiftTemporaryHeader(MutableBytes(chunk.data() + k * kHudsonHeaderSize, kHudsonHeaderSize),
                                numberOffset, note.blockOffset,
                                MutableBytes(idx.data() + k * kHudsonIdxSize, kHudsonIdxSize),
                                MutableBytes(toIdx.data() + k * kHudsonToIdxSize, kHudsonToIdxSize)))
        break;
    }
    if (k == 0) break;
    if (!Compare(t.hdr, Bytes(chunk.data(), k * kHudsonHeaderSize), scratch) ||
        !Compare(t.idx, Bytes(idx.data(), k * kHudsonIdxSize), scratch) ||
        !Compare(t.toIdx, Bytes(toIdx.data(), k * kHudsonToIdxSize), scratch))
      return false;
    if (k < n) break;
    done += k;
  }
  return true;
}

bool CutBack(Tail& t) {
  if (!t.file.IsOpen() || t.size <= t.start) return true;
  return t.file.Truncate(t.start) && t.file.Flush();
}

// Marks the headers of the copy that are there whole deleted, with those
// of their index entries that are the copy's.
bool MarkCopiedDeleted(Tails& t) {
  const std::uint64_t whole = t.hdr.ours / kHudsonHeaderSize;
  std::array<std::uint8_t, kHudsonHeaderSize> image{};
  for (std::uint64_t i = 0; i < whole; ++i) {
    const std::uint64_t at = t.hdr.start + i * kHudsonHeaderSize;
    if (t.hdr.file.ReadAt(at, image) != static_cast<std::int64_t>(image.size())) return false;
    image[hhdr::msgAttr.off] |= kHudsonDeleted;
    if (!t.hdr.file.WriteAt(at, image)) return false;
    if ((i + 1) * kHudsonIdxSize <= t.idx.ours) {
      std::array<std::uint8_t, 2> number{};
      PutWord(number, 0, kHudsonIdxDeleted);
      if (!t.idx.file.WriteAt(t.idx.start + i * kHudsonIdxSize, number)) return false;
    }
    if ((i + 1) * kHudsonToIdxSize <= t.toIdx.ours &&
        !t.toIdx.file.WriteAt(t.toIdx.start + i * kHudsonToIdxSize, kHudsonToIdxDeletedMark))
      return false;
  }
  if (whole == 0) return true;
  return t.hdr.file.Flush() && (!t.idx.file.IsOpen() || t.idx.file.Flush()) &&
         (!t.toIdx.file.IsOpen() || t.toIdx.file.Flush());
}

Outcome Recover(const HudsonOptions& options, const HudsonUpdateNote& note, HudsonLock& lock) {
  std::array<std::uint8_t, kHudsonInfoSize> image{};
  const std::int64_t got = lock.info.ReadAt(0, image);
  if (got < 0) return Outcome::kFailed;
  if (got != static_cast<std::int64_t>(image.size())) image.fill(0);
  if (image == note.after) return Outcome::kDone;
  HudsonInfo now, before, after;
  DecodeHudsonInfo(image, now);
  DecodeHudsonInfo(note.before, before);
  DecodeHudsonInfo(note.after, after);

  Tails t;
  if (!OpenTail(options, "MSGHDR", std::uint64_t{note.headerOffset} * kHudsonHeaderSize, t.hdr) ||
      !OpenTail(options, "MSGIDX", std::uint64_t{note.headerOffset} * kHudsonIdxSize, t.idx) ||
      !OpenTail(options, "MSGTOIDX", std::uint64_t{note.headerOffset} * kHudsonToIdxSize, t.toIdx) ||
      !OpenTail(options, "MSGTXT", std::uint64_t{note.blockOffset} * kHudsonBlockSize, t.txt))
    return Outcome::kFailed;
  for (const Tail* tail : {&t.hdr, &t.idx, &t.toIdx, &t.txt}) {
    if (tail->size < tail->start) {
      // Rewritten since (packed or renumbered): nothing of it is known.
      LogMessage("The message base was changed after the interrupted update; it is left as it is",
                 kLogMessageBase);
      return Outcome::kKept;
    }
  }
  if (!CompareCopy(options, note, before.highMsg, t)) return Outcome::kFailed;

  const bool complete = t.hdr.ours == std::uint64_t{note.headers} * kHudsonHeaderSize &&
                        t.idx.ours == std::uint64_t{note.headers} * kHudsonIdxSize &&
                        t.toIdx.ours == std::uint64_t{note.headers} * kHudsonToIdxSize &&
                        t.txt.ours == note.textBytes;
  if (complete) {
    // Whether the update's own final MSGINFO came before the kill, and what
    // another program added after it, cannot be told from the counts: they
    // are counted anew from the headers.
    if (now.lowMsg == 0) now.lowMsg = after.lowMsg;
    now.highMsg = std::max(now.highMsg, after.highMsg);
    return CountHudsonInfo(t.hdr.file, now) && WriteLockedInfo(lock, now) == 0 ? Outcome::kDone
                                                                               : Outcome::kFailed;
  }
  const bool foreign = t.hdr.Foreign() || t.idx.Foreign() || t.toIdx.Foreign() || t.txt.Foreign();
  if (!foreign) {
    if (!CutBack(t.idx) || !CutBack(t.toIdx) || !CutBack(t.hdr) || !CutBack(t.txt))
      return Outcome::kFailed;
    // The reserved numbers go back (a count another program changed stays).
    if (now.highMsg == after.highMsg && now.highMsg != before.highMsg) {
      now.highMsg = before.highMsg;
      if (WriteLockedInfo(lock, now) != 0) return Outcome::kFailed;
    }
    return Outcome::kKept;
  }
  // Another program stored messages after the copied ones: those stay where
  // they are, and the copied ones, never counted in MSGINFO.BBS, are
  // marked deleted; the temporary base is copied again later.
  if (!MarkCopiedDeleted(t)) return Outcome::kFailed;
  LogMessage("Messages a crashed update had copied are marked deleted; they are copied again",
             kLogMessageBase);
  return Outcome::kKept;
}

}  // namespace

int RecoverHudsonUpdate(const HudsonUpdateNote& note, bool infoWritten) {
  HudsonOptions options;
  options.baseDir = note.baseDir;
  options.sharing = true;
  Outcome outcome = Outcome::kDone;
  if (!infoWritten) {
    HudsonLock lock;
    if (LockHudsonBase(options, lock) != 0) return 1;
    outcome = Recover(options, note, lock);
    UnlockHudsonBase(lock);
  }
  if (outcome == Outcome::kFailed) {
    LogMessage("Can't put the message base right after the interrupted update", kLogError);
    return 1;
  }
  if (outcome == Outcome::kDone) DeleteTemporaryBase(options);
  return 0;
}

}  // namespace morvo
