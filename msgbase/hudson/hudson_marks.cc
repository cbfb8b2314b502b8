// Marks, moves and deletions of Hudson headers by position.
#include "msgbase/hudson/hudson_marks.h"

#include <array>
#include <memory>
#include <new>

#include "common/bytes.h"
#include "msgbase/hudson/hudson_lock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace morvo {
namespace {

// The three files a mark may touch, opened when first needed.
struct MarkFiles {
  const HudsonOptions& options;
  plat::DosFile hdr, idx, toIdx;
  // Returns at once for a file that is open already, so the writers below can call it for each
  // mark and a run without moves or deletions leaves both index files alone.
  bool Open(plat::DosFile& f, const char* name) {
    return f.IsOpen() ||
           HudsonOpen(options, HudsonRealPath(options, name), plat::kOpenReadWrite, f) == plat::kDosOk;
  }
};

// Builds the complete MSGIDX record instead of changing part of it. A move passes the message's
// own number with the new board; a deletion passes kHudsonIdxDeleted with the old board.
bool WriteIndexBoard(MarkFiles& f, std::uint32_t position, std::uint16_t number, std::uint8_t board) {
  std::array<std::uint8_t, kHudsonIdxSize> image{};
  EncodeHudsonIdx(number, board, image);
  return f.Open(f.idx, "MSGIDX") && f.idx.WriteAt(std::uint64_t{position} * kHudsonIdxSize, image);
}

// The index files run parallel to MSGHDR.BBS, so one position finds the record in both. MSGTOIDX
// is touched after MSGIDX was written; a failure in either makes the caller leave the header as it
// was.
bool WriteDeletedMarks(MarkFiles& f, std::uint32_t position, std::uint8_t board) {
  return WriteIndexBoard(f, position, kHudsonIdxDeleted, board) && f.Open(f.toIdx, "MSGTOIDX") &&
         f.toIdx.WriteAt(std::uint64_t{position} * kHudsonToIdxSize, kHudsonToIdxDeletedMark);
}

// Board 1 counts in slot 0. A header may hold a board outside 1 to kHudsonBoards, which has no
// slot and would index past the array.
void Count(HudsonCountChange& c, std::uint8_t board, int by) {
  if (board >= 1 && board <= kHudsonBoards) c.active[board - 1] += by;
}

// One mark. `counted` gets what it changed in the counts.
bool ApplyOne(MarkFiles& f, const HudsonMark& m, HudsonCountChange& counted, std::uint32_t& sent) {
  // Widened before the multiplication, which could overflow 32 bits at a high position.
  const std::uint64_t at = std::uint64_t{m.position} * kHudsonHeaderSize;
  std::array<std::uint8_t, kHudsonHeaderSize> image{};
  const std::int64_t got = f.hdr.ReadAt(at, image);
  if (got < 0) return false;
  if (got != static_cast<std::int64_t>(image.size())) return true;  // no such header (any more)
  HudsonHeader h;
  DecodeHudsonHeader(image, h);
  // The number check guards against a base renumbered or packed since the mark was made. Together
  // with the deleted bit it turns a repeated deletion into a success that changes and counts
  // nothing.
  if (h.msgNum != m.msgNum || (h.msgAttr & kHudsonDeleted)) return true;
  switch (m.kind) {
    case kHudsonMarkSent: {
      // Marked already (a recovery making the mark again).
      if (!(h.msgAttr & (kHudsonUnmovedNet | kHudsonUnmovedEcho))) return true;
      h.msgAttr = static_cast<std::uint8_t>(h.msgAttr & ~(kHudsonUnmovedNet | kHudsonUnmovedEcho));
      if (h.msgAttr & kHudsonNetmail) {
        h.netAttr |= kHudsonSent;
        // A kill/sent netmail takes the same path as a deletion. If an index write fails, the
        // header on disk still has its waiting bit, so making the mark again repeats the whole
        // change.
        if (h.netAttr & kHudsonKillSent) {
          h.msgAttr |= kHudsonDeleted;
          if (!WriteDeletedMarks(f, m.position, h.board)) return false;
          Count(counted, h.board, -1);
          --counted.total;
        }
      }
      if (m.newText) {
        h.startBlock = m.startBlock;
        h.numBlocks = m.numBlocks;
      }
      // The first byte of the subject is its length; a subject above the limit is left without a
      // refreshed cache.
      if (h.subject[0] <= kSubjectCacheMaxLength) FillSubjectCache(h, f.options.runStartTime);
      ++sent;
      break;
    }
    case kHudsonMarkMove:
      // A move made earlier ends here, before Count could take the message off one board twice.
      // The total is not touched by a move.
      if (h.board == m.board) return true;
      if (!WriteIndexBoard(f, m.position, h.msgNum, m.board)) return false;
      Count(counted, h.board, -1);
      Count(counted, m.board, +1);
      h.board = m.board;
      break;
    case kHudsonMarkDelete:
      if (!WriteDeletedMarks(f, m.position, h.board)) return false;
      h.msgAttr |= kHudsonDeleted;
      Count(counted, h.board, -1);
      --counted.total;
      break;
    default:
      return true;
  }
  // Reached by the marks that changed something; the others returned above and leave the record on
  // disk untouched.
  EncodeHudsonHeader(h, image);
  return f.hdr.WriteAt(at, image);
}

// activeMsgs and totalMsgs from the headers of MSGHDR.BBS.
bool Recount(plat::DosFile& hdr, HudsonInfo& info) {
  constexpr std::size_t kRun = kHudsonHeaderRun;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kRun * kHudsonHeaderSize]);
  if (!buffer) return false;
  std::uint32_t active[kHudsonBoards] = {};
  std::uint32_t total = 0;
  for (std::uint64_t at = 0;; at += kRun * kHudsonHeaderSize) {
    const std::int64_t got = hdr.ReadAt(at, std::span<std::uint8_t>(buffer.get(), kRun * kHudsonHeaderSize));
    if (got < 0) return false;
    // The division drops an incomplete header at the end of the file.
    const std::size_t n = static_cast<std::size_t>(got) / kHudsonHeaderSize;
    for (std::size_t i = 0; i < n; ++i) {
      HudsonHeader h;
      DecodeHudsonHeader(Bytes(buffer.get() + i * kHudsonHeaderSize, kHudsonHeaderSize), h);
      // Messages without a valid board are left out of the total too, so it equals the sum of the
      // board counts before the limit below is applied.
      if ((h.msgAttr & kHudsonDeleted) || h.board < 1 || h.board > kHudsonBoards) continue;
      ++active[h.board - 1];
      ++total;
    }
    if (n < kRun) break;
  }
  // Counted in 32 bits and limited to what the 16-bit fields hold: 70000 messages are stored as
  // 65535, not as 4464.
  for (int b = 0; b < kHudsonBoards; ++b)
    info.activeMsgs[b] = static_cast<std::uint16_t>(active[b] > 0xFFFF ? 0xFFFF : active[b]);
  info.totalMsgs = static_cast<std::uint16_t>(total > 0xFFFF ? 0xFFFF : total);
  return true;
}

// Stops at both ends instead of wrapping: 0 with -1 stays 0, and 65535 with +1 stays 65535.
std::uint16_t Adjusted(std::uint16_t value, std::int32_t by) {
  const std::int32_t v = static_cast<std::int32_t>(value) + by;
  return static_cast<std::uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
}

}  // namespace

int ApplyHudsonMarks(const HudsonOptions& options, std::span<const HudsonMark> marks, bool recount,
                     HudsonCountChange* change, std::uint32_t* sent) {
  if (marks.empty()) return 0;
  HudsonLock lock;
  if (LockHudsonBase(options, lock) != 0) return 1;
  MarkFiles files{options, {}, {}, {}};
  bool ok = files.Open(files.hdr, "MSGHDR");
  HudsonCountChange counted;
  std::uint32_t made = 0;
  // Ends at the first mark that fails. The marks before it stay made, and their counts are still
  // saved below.
  for (std::size_t i = 0; ok && i < marks.size(); ++i) ok = ApplyOne(files, marks[i], counted, made);
  // The total alone would miss moves: one from board 3 to board 5 gives -1 in slot 2, +1 in slot 4
  // and a total of 0.
  bool counts = false;
  for (std::int32_t a : counted.active) counts = counts || a != 0;
  if (files.hdr.IsOpen() && (recount || counts || counted.total != 0)) {
    HudsonInfo info;
    bool infoOk = ReadLockedInfo(lock, info) == 0;
    if (infoOk && recount) {
      // Runs after the marks, so it counts the headers in their new state; adding `counted` as
      // well would count those changes twice.
      infoOk = Recount(files.hdr, info);
    } else if (infoOk) {
      for (int b = 0; b < kHudsonBoards; ++b) info.activeMsgs[b] = Adjusted(info.activeMsgs[b], counted.active[b]);
      info.totalMsgs = Adjusted(info.totalMsgs, counted.total);
    }
    // `ok` stands last so that MSGINFO.BBS is written even when a mark failed, while the result
    // still reports the failure.
    ok = infoOk && WriteLockedInfo(lock, info) == 0 && ok;
  }
  UnlockHudsonBase(lock);
  if (change != nullptr) {
    for (int b = 0; b < kHudsonBoards; ++b) change->active[b] += counted.active[b];
    change->total += counted.total;
  }
  if (sent != nullptr) *sent += made;
  return ok ? 0 : 1;
}

}  // namespace morvo
