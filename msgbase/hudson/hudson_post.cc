// PostHudsonMessage: one message added straight to the real base.
#include "msgbase/hudson/hudson_post.h"

#include <array>

#include "common/crc32.h"
#include "common/hudson_date.h"
#include "common/log.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_lock.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_sort.h"
#include "msgbase/hudson/hudson_text.h"
#include "platform/dos_error.h"
#include "platform/dos_system.h"

namespace morvo {

namespace {
constexpr unsigned kFilesRw = plat::kOpenReadWrite | plat::kOpenCreate;

std::uint64_t SizeOf(const plat::DosFile& f) {
  std::int64_t size = f.Size();
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}
}  // namespace

// The sort recovery comes first, before this function holds any of the four files open.
// HudsonOpenAll closes what it had opened when a later file fails, so no cleanup is needed here.
int OpenHudsonForPost(const HudsonOptions& options, HudsonPostFiles& f) {
  if (RecoverHudsonSort(options) != 0) {
    LogMessage("Can't open message base files for output", kLogError);
    return 1;
  }
  const std::string failed =
      HudsonOpenAll(options, {{HudsonRealPath(options, "MSGHDR"), kFilesRw, &f.hdr},
                              {HudsonRealPath(options, "MSGTXT"), kFilesRw, &f.txt},
                              {HudsonRealPath(options, "MSGTOIDX"), kFilesRw, &f.toIdx},
                              {HudsonRealPath(options, "MSGIDX"), kFilesRw, &f.idx}});
  if (!failed.empty()) {
    LogMessage("Can't open message base files for output: " + failed, kLogError);
    return 1;
  }
  return 0;
}

// The IsOpen check lets this be called after a failed open, or twice.
void CloseHudsonForPost(HudsonPostFiles& f) {
  for (plat::DosFile* file : {&f.hdr, &f.txt, &f.toIdx, &f.idx}) {
    if (file->IsOpen()) file->Close();
  }
}

int PostHudsonMessage(const HudsonOptions& options, HudsonPostFiles& f, const MessageRecord& m,
                      unsigned board, bool netmail) {
  if (board == 0) return 0;
  HudsonLock lock;
  if (LockHudsonBase(options, lock) != 0) return 1;
  HudsonInfo info;
  // A newly created MSGINFO.BBS reads as zeros, so its first message gets number 1.
  if (ReadLockedInfo(lock, info) != 0) info = HudsonInfo{};
  // Tested before the addition below, so the new number is at most kHudsonMaxMsgNum.
  if (info.highMsg >= kHudsonMaxMsgNum) {
    LogMessage("Highest allowed message number has been reached", kLogError);
    UnlockHudsonBase(lock);
    return 1;
  }
  HudsonHeader h;
  h.msgNum = static_cast<std::uint16_t>(info.highMsg + 1);

  // The files as they were, to cut back to when a write fails.
  const std::uint64_t hdrSize = SizeOf(f.hdr), txtSize = SizeOf(f.txt);
  // Counts whole headers; an incomplete one at the end is overwritten. This position is used for
  // the header and both index files, which keeps their records in step.
  const std::uint64_t position = hdrSize / kHudsonHeaderSize;
  // Usable until MSGINFO.BBS is changed. With 10 headers before the call, the header and index
  // files are cut back to 10 records each, and the text to its exact former size. It also lets go
  // of the lock, so a caller returns its result directly.
  auto fail = [&]() {
    (void)f.hdr.Truncate(position * kHudsonHeaderSize);
    (void)f.idx.Truncate(position * kHudsonIdxSize);
    (void)f.toIdx.Truncate(position * kHudsonToIdxSize);
    (void)f.txt.Truncate(txtSize);
    UnlockHudsonBase(lock);
    return 1;
  };

  // The text, from the first whole block at the end of MSGTXT.BBS; one
  // write for the message's blocks.
  HudsonTextSink sink;
  // The division rounds down, so one more block is added for the rest of the longest text.
  const std::size_t kMaxBlocks = kMessageTextRoom / kHudsonBlockText + 1;
  if (!InitTextSink(sink, &f.txt, kMaxBlocks, static_cast<std::uint32_t>(txtSize / kHudsonBlockSize),
                    nullptr)) {
    LogMessage("Not enough memory to allocate message base file buffers", kLogError, 2);
    return 1;
  }
  // The text goes first because the header needs the start block and block count this call fills
  // in, and must not name blocks that are not on disk. The flush writes what the sink still holds.
  if (StoreHudsonText(sink, m.text, nullptr, nullptr, false, h.startBlock, h.numBlocks) != 0 ||
      FlushTextSink(sink) != 0) {
    return fail();
  }

  std::tm now = plat::LocalTime(plat::Now());
  SetHudsonDateTime(h, static_cast<unsigned>(now.tm_year + 1900),
                    static_cast<unsigned>(now.tm_mon + 1), static_cast<unsigned>(now.tm_mday),
                    static_cast<unsigned>(now.tm_hour), static_cast<unsigned>(now.tm_min));
  h.board = static_cast<std::uint8_t>(board);
  FillHudsonHeaderFields(m, netmail, 0, h);
  // Or-ed in after FillHudsonHeaderFields so that the bits it set survive. Local together with the
  // matching waiting bit is what ReadHudsonMessage asks for in outgoing mode.
  h.msgAttr |= kHudsonLocal | (netmail ? (kHudsonNetmail | kHudsonUnmovedNet) : kHudsonUnmovedEcho);
  if (h.subject[0] <= kSubjectCacheMaxLength) {
    SubjectCache cache;
    char subject[sizeof m.subject];
    // Taken back from the header instead of from the message, so that the checksum covers the
    // subject as it was stored, possibly shortened. Without its reply prefix, a reply matches the
    // subject it answers.
    GetHudsonText(h.subject, sizeof h.subject, subject, sizeof subject);
    cache.subjectCrc = SubjectCrc(StripReplyPrefix(subject));
    // Made from the same clock reading as the header date, but with the seconds, which
    // SetHudsonDateTime is not given.
    cache.messageTime = static_cast<std::uint32_t>(
        MakeTime(static_cast<unsigned>(now.tm_year + 1900), static_cast<unsigned>(now.tm_mon + 1),
                 static_cast<unsigned>(now.tm_mday), static_cast<unsigned>(now.tm_hour),
                 static_cast<unsigned>(now.tm_min), static_cast<unsigned>(now.tm_sec)));
    cache.storedTime = static_cast<std::uint32_t>(plat::Now());
    SetSubjectCache(h, cache);
  }

  // WriteHudsonHeaderRecords writes at the current file positions, so the three files must be
  // placed first.
  if (f.hdr.Seek(static_cast<std::int64_t>(position * kHudsonHeaderSize)) < 0 ||
      f.idx.Seek(static_cast<std::int64_t>(position * kHudsonIdxSize)) < 0 ||
      f.toIdx.Seek(static_cast<std::int64_t>(position * kHudsonToIdxSize)) < 0 ||
      WriteHudsonHeaderRecords(f.hdr, f.idx, f.toIdx, h) != 0) {
    return fail();
  }

  // The export list names the header only once the header is there.
  plat::DosFile list;
  // A list that cannot be opened does not fail the call: the message is stored, and its header
  // carries the waiting bit all the same.
  if (plat::DosFile::Open(HudsonRealPath(options, netmail ? "NETMAIL" : "ECHOMAIL"),
                          plat::kOpenWrite | plat::kOpenCreate | plat::kOpenAppend,
                          plat::Share::DenyNone, list) == plat::kDosOk) {
    std::array<std::uint8_t, 2> entry{};
    // The entry is the header position, counted from 0, not the message number.
    PutWord(entry, 0, static_cast<std::uint16_t>(position));
    (void)list.Write(entry);
    list.Close();
  }

  // The counters change last: when an earlier step failed, highMsg on disk is unchanged and the
  // next message can take this number.
  info.highMsg = h.msgNum;
  // 0 means that the base had no lowest message yet.
  if (info.lowMsg == 0) info.lowMsg = h.msgNum;
  // Board 0 returned at the top, so the index cannot go below 0. A board above kHudsonBoards is
  // counted in the total alone.
  if (board <= static_cast<unsigned>(kHudsonBoards)) ++info.activeMsgs[board - 1];
  ++info.totalMsgs;
  if (WriteLockedInfo(lock, info) != 0) {
    // The lock is released before the message is logged, because this error ends the program.
    UnlockHudsonBase(lock);
    LogMessage("Can't open file MsgInfo.BBS for output: " + HudsonRealPath(options, "MSGINFO"),
               kLogError, 1);
    return 1;
  }
  UnlockHudsonBase(lock);
  return 0;
}

}  // namespace morvo
