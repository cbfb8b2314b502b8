// SortAndLink: scanning the header file, sorting and linking in memory,
// and writing the result either as a new set of the three files or as a
// link rewrite in place.
#include "msgbase/hudson/hudson_sort.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/file_helpers.h"
#include "common/hudson_date.h"
#include "common/log.h"
#include "common/switch_over.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_console.h"
#include "msgbase/hudson/hudson_lock.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_sort_order.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo {

namespace {

// Headers per chunk of every pass over the header file.
constexpr std::uint32_t kSortRun = 248;
constexpr unsigned kPercentColumn = 39;

// The new set beside the base and the intent of its switch-over.
constexpr char kSortedHdrName[] = "MSGHDR.!!!";
constexpr char kSortedIdxName[] = "MSGIDX.!!!";
constexpr char kSortedToIdxName[] = "MSGTOIDX.!!!";
constexpr char kSortIntentName[] = "MSGHDR.SWI";

// The MSGTOIDX entry of a header marked received.
constexpr std::uint8_t kToIdxReceivedMark[13] = {12,  '*', ' ', 'R', 'e', 'c', 'e',
                                                 'i', 'v', 'e', 'd', ' ', '*'};

void ShowPercent(unsigned percent) {
  char text[8];
  std::snprintf(text, sizeof text, "%3u%%", percent);
  HudsonSetColumn(kPercentColumn);
  HudsonShow(text);
}

void ShowDone() {
  HudsonSetColumn(kPercentColumn);
  HudsonShow("100%\n");
}

unsigned PercentOf(std::uint64_t done, std::uint64_t total) {
  return total == 0 ? 0 : static_cast<unsigned>(done * 100 / total);
}

void LogBoardMessage(const char* format, unsigned number, unsigned board, std::uint16_t category) {
  char text[96];
  std::snprintf(text, sizeof text, format, number, board);
  LogMessage(text, category);
}

// What the scan keeps beside the table: the images of the new headers,
// which the sorted write takes from memory instead of reading them again.
struct SortInput {
  std::unique_ptr<std::uint8_t[]> fresh;  // (count - baseSize) headers, when sorting
};

// Step through the header file in chunks, recording number, board,
// subject key and (when sorting) time of every header. False when the file
// could not be read whole ("Can't read MsgHdr.BBS").
bool ScanHeaders(plat::DosFile& hdr, HudsonSortTable& t, bool sorting, SortInput& in) {
  HudsonShow("Scanning messages...");
  std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow)
                                            std::uint8_t[kSortRun * kHudsonHeaderSize]);
  if (!chunk) return false;
  for (std::uint32_t done = 0; done < t.count;) {
    const std::uint32_t m = t.count - done < kSortRun ? t.count - done : kSortRun;
    ShowPercent(PercentOf(done, t.count));
    std::span<std::uint8_t> bytes(chunk.get(), std::size_t{m} * kHudsonHeaderSize);
    if (hdr.ReadAt(std::uint64_t{done} * kHudsonHeaderSize, bytes) !=
        static_cast<std::int64_t>(bytes.size())) {
      HudsonNewLine();
      LogMessage("Can't read MsgHdr.BBS", kLogError);
      return false;
    }
    for (std::uint32_t k = 0; k < m; ++k) {
      const std::uint32_t i = done + k;
      Bytes image = bytes.subspan(std::size_t{k} * kHudsonHeaderSize, kHudsonHeaderSize);
      HudsonHeader h;
      DecodeHudsonHeader(image, h);
      t.number[i] = h.msgNum;
      t.board[i] = h.board;
      if (sorting && i >= t.baseSize) {
        std::memcpy(in.fresh.get() + std::size_t{i - t.baseSize} * kHudsonHeaderSize, image.data(),
                    kHudsonHeaderSize);
      }
      if (h.msgAttr & kHudsonDeleted) continue;  // key and time stay 0
      SubjectCache cache;
      if (h.subject[0] <= kSubjectCacheMaxLength && GetSubjectCache(h, cache)) {
        t.subjectKey[i] = cache.subjectCrc;
        if (sorting) t.time[i] = cache.messageTime;
        continue;
      }
      // The length byte counts at most the field's 72 characters.
      char subject[sizeof h.subject];
      GetHudsonText(h.subject, sizeof h.subject, subject, sizeof subject);
      t.subjectKey[i] = SubjectCrc(StripReplyPrefix(subject));
      if (!sorting) continue;
      unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
      if (ParseHudsonHeaderDate(h, year, month, day, hour, minute) == 0) {
        t.time[i] = static_cast<std::uint32_t>(MakeTime(year, month, day, hour, minute, 0));
      } else {
        HudsonNewLine();
        LogBoardMessage("Bad date in message base: message #%u in board #%u", h.msgNum, h.board,
                        kLogMessageBase);
      }
    }
    done += m;
  }
  ShowDone();
  return true;
}

// Sets number and links of a header image and builds its two index entries.
void FinishHeader(std::uint8_t* header, std::uint16_t number, const HudsonSortTable& t,
                  std::uint32_t i, std::uint8_t* idx, std::uint8_t* toIdx) {
  MutableBytes image(header, kHudsonHeaderSize);
  PutWord(image, hhdr::msgNum.off, number);
  if (t.prevLink) {
    PutWord(image, hhdr::prevReply.off, t.prevLink[i]);
    PutWord(image, hhdr::nextReply.off, t.nextLink[i]);
  }
  const std::uint8_t attr = header[hhdr::msgAttr.off];
  const std::uint8_t board = header[hhdr::board.off];
  EncodeHudsonIdx((attr & kHudsonDeleted) ? kHudsonIdxDeleted : number, board,
                  MutableBytes(idx, kHudsonIdxSize));
  if (attr & kHudsonDeleted) {
    std::memset(toIdx, 0, kHudsonToIdxSize);
    std::memcpy(toIdx, kHudsonToIdxDeletedMark, sizeof kHudsonToIdxDeletedMark);
  } else if (attr & kHudsonReceived) {
    std::memset(toIdx, 0, kHudsonToIdxSize);
    std::memcpy(toIdx, kToIdxReceivedMark, sizeof kToIdxReceivedMark);
  } else {
    std::memcpy(toIdx, header + hhdr::whoTo.off, kHudsonToIdxSize);
  }
}

struct SortedFiles {
  std::string hdr, idx, toIdx;           // the base's files
  std::string hdrNew, idxNew, toIdxNew;  // the new set beside them
};

void RemoveNewSet(const SortedFiles& f) {
  for (const std::string* p : {&f.hdrNew, &f.idxNew, &f.toIdxNew}) (void)plat::DeleteFile(*p);
}

// Writes the new set of the three files in the new order; true when every
// byte of it was written, each file holds exactly one entry per header and
// the header file still holds exactly the headers scanned. The switch-over
// flushes the new set before anything is decided.
bool WriteNewSet(const HudsonOptions& options, const HudsonSortTable& t, const SortInput& in,
                 const SortedFiles& f) {
  plat::DosFile hdr, hdrNew, idxNew, toIdxNew;
  constexpr unsigned kCreate = plat::kOpenReadWrite | plat::kOpenCreate | plat::kOpenTruncate;
  if (HudsonOpen(options, f.hdr, plat::kOpenRead, hdr) != plat::kDosOk ||
      HudsonOpen(options, f.hdrNew, kCreate, hdrNew) != plat::kDosOk ||
      HudsonOpen(options, f.idxNew, kCreate, idxNew) != plat::kDosOk ||
      HudsonOpen(options, f.toIdxNew, kCreate, toIdxNew) != plat::kDosOk) {
    return false;
  }
  using Buffer = std::unique_ptr<std::uint8_t[]>;
  Buffer hdrBuf(new (std::nothrow) std::uint8_t[kSortRun * kHudsonHeaderSize]);
  Buffer idxBuf(new (std::nothrow) std::uint8_t[kSortRun * kHudsonIdxSize]);
  Buffer toIdxBuf(new (std::nothrow) std::uint8_t[kSortRun * kHudsonToIdxSize]);
  if (!hdrBuf || !idxBuf || !toIdxBuf) return false;
  for (std::uint32_t done = 0; done < t.count;) {
    const std::uint32_t m = t.count - done < kSortRun ? t.count - done : kSortRun;
    ShowPercent(PercentOf(done, t.count));
    // The old headers of the chunk stand in their places: one read.
    const std::uint32_t left = done < t.baseSize ? t.baseSize - done : 0;
    const std::uint32_t old = left < m ? left : m;
    const std::span<std::uint8_t> oldPart(hdrBuf.get(), std::size_t{old} * kHudsonHeaderSize);
    if (old > 0 && hdr.ReadAt(std::uint64_t{done} * kHudsonHeaderSize, oldPart) !=
                       static_cast<std::int64_t>(oldPart.size())) {
      return false;
    }
    for (std::uint32_t k = 0; k < m; ++k) {
      const std::uint32_t i = t.order[done + k];
      std::uint8_t* header = hdrBuf.get() + std::size_t{k} * kHudsonHeaderSize;
      if (k >= old) {
        std::memcpy(header, in.fresh.get() + std::size_t{i - t.baseSize} * kHudsonHeaderSize,
                    kHudsonHeaderSize);
      }
      FinishHeader(header, t.number[i], t, i, idxBuf.get() + std::size_t{k} * kHudsonIdxSize,
                   toIdxBuf.get() + std::size_t{k} * kHudsonToIdxSize);
    }
    using Out = std::span<const std::uint8_t>;
    if (!hdrNew.Write(Out(hdrBuf.get(), std::size_t{m} * kHudsonHeaderSize)) ||
        !idxNew.Write(Out(idxBuf.get(), std::size_t{m} * kHudsonIdxSize)) ||
        !toIdxNew.Write(Out(toIdxBuf.get(), std::size_t{m} * kHudsonToIdxSize))) {
      return false;
    }
    done += m;
  }
  ShowDone();
  const std::int64_t count = t.count;
  return hdrNew.Size() == count * static_cast<std::int64_t>(kHudsonHeaderSize) &&
         idxNew.Size() == count * static_cast<std::int64_t>(kHudsonIdxSize) &&
         toIdxNew.Size() == count * static_cast<std::int64_t>(kHudsonToIdxSize) &&
         hdr.Size() == count * static_cast<std::int64_t>(kHudsonHeaderSize) &&
         hdrNew.Close() == plat::kDosOk && idxNew.Close() == plat::kDosOk &&
         toIdxNew.Close() == plat::kDosOk;
}

void WriteSorted(const HudsonOptions& options, const HudsonSortTable& t, const SortInput& in) {
  HudsonShow("Writing MsgHdr.BBS and index files...");
  SortedFiles f;
  f.hdr = HudsonPath(options, "MSGHDR");
  f.idx = HudsonPath(options, "MSGIDX");
  f.toIdx = HudsonPath(options, "MSGTOIDX");
  f.hdrNew = plat::JoinPath(options.baseDir, kSortedHdrName);
  f.idxNew = plat::JoinPath(options.baseDir, kSortedIdxName);
  f.toIdxNew = plat::JoinPath(options.baseDir, kSortedToIdxName);
  // The backup name of an older way of switching the header file.
  (void)plat::DeleteFile(plat::JoinPath(options.baseDir, "MSGHDR.ZZZ"));
  if (!WriteNewSet(options, t, in, f)) {
    HudsonNewLine();
    RemoveNewSet(f);
    LogMessage("Can't create sorted/linked message files", kLogError);
    return;
  }
  // The indexes first, the header file last; once the intent is written
  // the switch is decided and a kill leaves it to RecoverHudsonSort.
  const SwitchStep steps[] = {{SwitchKind::kReplace, f.idxNew, f.idx},
                              {SwitchKind::kReplace, f.toIdxNew, f.toIdx},
                              {SwitchKind::kReplace, f.hdrNew, f.hdr}};
  bool decided = false;
  if (RunSwitchOver(plat::JoinPath(options.baseDir, kSortIntentName), steps, &decided) !=
      plat::kDosOk) {
    if (!decided) RemoveNewSet(f);
    LogMessage(decided ? "Can't finish switching to the sorted message base files"
                       : "Can't create sorted/linked message files",
               kLogError);
    return;
  }
  LogMessage("New messages have been sorted", kLogMessageBase);
  if (t.prevLink) LogMessage("Reply chains have been updated", kLogMessageBase);
}

// The links written over the headers in place, chunk by chunk under the
// lock. A header whose links are already right is not written.
void RewriteLinks(HudsonOptions& options, const HudsonSortTable& t, bool afterUpdate) {
  HudsonShow("Updating MsgHdr.BBS...");
  plat::DosFile hdr;
  if (HudsonOpen(options, HudsonPath(options, "MSGHDR"), plat::kOpenReadWrite | plat::kOpenCreate,
                 hdr) != plat::kDosOk) {
    LogMessage("Can't create purged/packed message files", kLogError, 1);
    return;
  }
  if (afterUpdate) options.sharing = true;
  HudsonLock lock;
  if (LockHudsonBase(options, lock) != 0) return;
  std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow)
                                            std::uint8_t[kSortRun * kHudsonHeaderSize]);
  bool complete = chunk != nullptr;
  for (std::uint32_t done = 0; complete && done < t.count;) {
    const std::uint32_t m = t.count - done < kSortRun ? t.count - done : kSortRun;
    if (options.beforeLinkChunk != nullptr) options.beforeLinkChunk();
    if (UnlockRequested(options, lock)) {
      complete = false;
      break;
    }
    ShowPercent(PercentOf(done, t.count));
    std::span<std::uint8_t> bytes(chunk.get(), std::size_t{m} * kHudsonHeaderSize);
    const std::uint64_t at = std::uint64_t{done} * kHudsonHeaderSize;
    if (hdr.ReadAt(at, bytes) != static_cast<std::int64_t>(bytes.size())) {
      complete = false;
      break;
    }
    bool changed = false;
    for (std::uint32_t k = 0; k < m; ++k) {
      MutableBytes image = bytes.subspan(std::size_t{k} * kHudsonHeaderSize, kHudsonHeaderSize);
      const std::uint16_t prev = t.prevLink[done + k], next = t.nextLink[done + k];
      if (GetWord(image, hhdr::prevReply.off) == prev &&
          GetWord(image, hhdr::nextReply.off) == next)
        continue;
      PutWord(image, hhdr::prevReply.off, prev);
      PutWord(image, hhdr::nextReply.off, next);
      changed = true;
    }
    if (changed && !hdr.WriteAt(at, bytes)) {
      complete = false;
      break;
    }
    done += m;
  }
  if (complete)
    ShowDone();
  else
    HudsonNewLine();
  const bool closed = hdr.Close() == plat::kDosOk;
  UnlockHudsonBase(lock);
  if (complete && closed) LogMessage("Reply chains have been updated", kLogMessageBase);
}

}  // namespace

int RecoverHudsonSort(const HudsonOptions& options) {
  const std::string intent = plat::JoinPath(options.baseDir, kSortIntentName);
  const std::string work[] = {plat::JoinPath(options.baseDir, kSortedHdrName),
                              plat::JoinPath(options.baseDir, kSortedIdxName),
                              plat::JoinPath(options.baseDir, kSortedToIdxName)};
  const bool pending = SwitchOverPending(intent);
  bool leftovers = false;
  for (const std::string& w : work) leftovers = leftovers || plat::FileExists(w);
  if (!pending && !leftovers) return 0;
  const SwitchRecovery r = FinishSwitchOver(intent);
  if (r == SwitchRecovery::kFailed) {
    LogMessage("Can't finish switching to the sorted message base files", kLogError);
    return 1;
  }
  // What is left of the new set was never decided (or is already in place).
  const bool clean = DiscardWorkFiles(work);
  LogMessage(pending ? "Finished switching to the sorted message base files"
                     : "Removed unfinished sorted message base files",
             kLogMessageBase);
  return clean ? 0 : 1;
}

void SortAndLink(HudsonOptions& options, std::uint32_t hudsonBaseSize, bool afterUpdate) {
  bool sorting = options.sortNew;
  const bool linking = options.updateReplyChains;
  if (!sorting && !linking) return;
  if (RecoverHudsonSort(options) != 0) return;
  plat::DosFile hdr;
  if (HudsonOpen(options, HudsonPath(options, "MSGHDR"), plat::kOpenRead, hdr) != plat::kDosOk) {
    HudsonShow("Can't open MsgHdr.BBS for update.\n");
    return;
  }
  const std::int64_t size = hdr.Size();
  const std::uint32_t count =
      size > 0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) / kHudsonHeaderSize)
               : 0;
  if (sorting) {
    // The new set of all three files stands beside the old one until the switch.
    const std::int64_t needed =
        std::int64_t{count} *
        static_cast<std::int64_t>(kHudsonHeaderSize + kHudsonIdxSize + kHudsonToIdxSize);
    const std::int64_t free = FreeDiskSpace(options.baseDir);
    if (free >= 0 && free < needed) {
      LogMessage("Not enough free diskspace to sort new messages", kLogError);
      if (!linking) return;
      sorting = false;
      options.sortNew = false;
    }
  }
  const std::uint32_t baseSize = hudsonBaseSize < count ? hudsonBaseSize : count;
  if (count == baseSize) {
    hdr.Close();
    HudsonShow("There are no new messages to sort and/or link.\n");
    return;
  }

  HudsonSortTable table;
  SortInput in;
  if (sorting) {
    in.fresh.reset(new (std::nothrow)
                       std::uint8_t[std::size_t{count - baseSize} * kHudsonHeaderSize]);
  }
  if (!AllocateHudsonSortTable(table, count, baseSize, sorting, linking) ||
      (sorting && !in.fresh)) {
    hdr.Close();
    LogMessage("Not enough memory to sort the message base", kLogError);
    return;
  }
  const bool scanned = ScanHeaders(hdr, table, sorting, in);
  hdr.Close();
  if (!scanned) return;

  if (sorting) {
    char text[64];
    std::snprintf(text, sizeof text, "Sorting %u new messages...",
                  static_cast<unsigned>(count - baseSize));
    HudsonShow(text);
    if (!OrderNewHudsonHeaders(table, options.useSubject, &ShowPercent)) {
      HudsonNewLine();
      LogMessage("Not enough memory to sort the message base", kLogError);
      return;
    }
    ShowDone();
    if (RenumberNewHudsonHeaders(table) != 0) {
      // The numbers the sort would give do not fit: the order stays.
      LogMessage("Highest allowed message number has been reached", kLogError);
      for (std::uint32_t p = 0; p < count; ++p) table.order[p] = p;
      sorting = false;
      if (!linking) return;
    }
  }
  if (linking) {
    HudsonShow("Updating reply-chains in memory...");
    if (!LinkHudsonReplyChains(table, &ShowPercent)) {
      HudsonNewLine();
      LogMessage("Not enough memory to sort the message base", kLogError);
      return;
    }
    ShowDone();
  }
  if (sorting)
    WriteSorted(options, table, in);
  else
    RewriteLinks(options, table, afterUpdate);
}

}  // namespace morvo
