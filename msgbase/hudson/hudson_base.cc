// The tosser's buffered append path into the Hudson base, with its commit
// per packet and the roll-back to the last commit.
#include "msgbase/hudson/hudson_base.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "common/crc32.h"
#include "common/hudson_date.h"
#include "common/log.h"
#include "common/run_stats.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_sort.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo {

namespace {

// Message attribute bits of the message record.
constexpr std::uint16_t kAttrPrivate = 0x0001;
constexpr std::uint16_t kAttrCrash = 0x0002;
constexpr std::uint16_t kAttrFileAttach = 0x0010;
constexpr std::uint16_t kAttrKillSent = 0x0080;

constexpr unsigned kFilesRw = plat::kOpenReadWrite | plat::kOpenCreate;

void FatalInfoWrite(const std::string& path) {
  LogMessage("Can't open file MsgInfo.BBS for output: " + path, kLogError, 1);
}

// While this is null, NoteExtent accepts each extent without telling anyone, so appending works
// with no observer set.
HudsonAppendObserver gAppendObserver = nullptr;

// Tells the observer the extent a write is about to reach (and the MSGINFO
// record it writes, when `info`), unless it knows all that already.
bool NoteExtent(HudsonToss& t, std::uint64_t headers, std::uint64_t blocks,
                const HudsonInfo* info = nullptr) {
  HudsonAppendNote note;
  // An announced extent does not shrink: a text write passes fileHeaders, which can lie below a
  // header count announced earlier, and the larger count stays.
  note.headers = static_cast<std::uint32_t>(std::max(headers, t.notedHeaders));
  note.blocks = static_cast<std::uint32_t>(std::max(blocks, t.notedBlocks));
  if (info != nullptr) {
    std::array<std::uint8_t, kHudsonInfoSize> image{};
    // The CRC covers the same encoding that WriteHudsonInfoFile writes, so it matches the bytes
    // that end up in MSGINFO.
    EncodeHudsonInfo(*info, image);
    note.info = true;
    note.infoCrc = CrcExactCounted(image);
  }
  // A note that carries a MSGINFO record goes to the observer even when the extent is unchanged.
  if (!note.info && note.headers == t.notedHeaders && note.blocks == t.notedBlocks) return true;
  if (gAppendObserver != nullptr && !gAppendObserver(note)) return false;
  // Remembered only after the observer has accepted, so a refused extent is announced again at the
  // next attempt.
  t.notedHeaders = note.headers;
  t.notedBlocks = note.blocks;
  return true;
}

// Hook of the text sink; OpenHudsonForToss installs it with the toss state as owner. A refusal by
// the observer is passed on to the sink as false.
bool BeforeTextWrite(void* owner, std::uint32_t blocksAfter) {
  HudsonToss& t = *static_cast<HudsonToss*>(owner);
  return NoteExtent(t, t.fileHeaders, blocksAfter);
}

// The call is counted before the write, so a failed write counts as well.
bool WriteCounted(plat::DosFile& f, const std::uint8_t* data, std::size_t n,
                  std::uint64_t& writeCalls) {
  ++writeCalls;
  return f.Write(std::span<const std::uint8_t>(data, n));
}

// Writes the buffered headers and their index entries; empties the run.
int WriteHeaderRun(HudsonToss& t) {
  std::size_t n = t.headerCount;
  if (n == 0) return 0;
  // The run counts as empty from here on even if a write below fails; n keeps its length for the
  // write sizes and for fileHeaders.
  t.headerCount = 0;
  bool ok = NoteExtent(t, t.fileHeaders + n, t.notedBlocks) &&
            WriteCounted(t.hdr, t.headerBuf.get(), n * kHudsonHeaderSize, t.writeCalls) &&
            WriteCounted(t.idx, t.idxBuf.get(), n * kHudsonIdxSize, t.writeCalls) &&
            WriteCounted(t.toIdx, t.toIdxBuf.get(), n * kHudsonToIdxSize, t.writeCalls);
  // The chain above stops at the first failure, so fileHeaders moves only when all three files
  // took the whole run: 1000 headers on file and 104 buffered give 1104.
  if (ok) t.fileHeaders += n;
  return ok ? 0 : 1;
}

// Counts whole records: 1000 bytes at 300 a record give 3, and the 100 bytes left over do not
// count. An empty file or a negative size gives 0.
std::uint64_t CountOf(const plat::DosFile& f, std::size_t recordSize) {
  std::int64_t size = f.Size();
  return size > 0 ? static_cast<std::uint64_t>(size) / recordSize : 0;
}

// Records of `recordSize` the file reaches into, a part of one included.
std::uint64_t RecordsTouched(const plat::DosFile& f, std::size_t recordSize) {
  // With a record size of 1, CountOf returns the plain byte size. The same 1000 bytes at 300 a
  // record then touch 4 records.
  const std::uint64_t bytes = CountOf(f, 1);
  return bytes / recordSize + (bytes % recordSize != 0 ? 1 : 0);
}

}  // namespace

void SetHudsonAppendObserver(HudsonAppendObserver observer) { gAppendObserver = observer; }

// Chains one CRC through four stretches of the encoded header. Two of them span neighbouring
// fields: the four bytes at startBlock take in the block count, and the stretch at board runs on
// through time and date. The result therefore depends on these fields staying adjacent in the
// record. The sender is hashed as the whole field, fill included.
std::uint32_t HudsonHeaderPrint(Bytes image) {
  std::uint32_t crc = CrcExactCounted(image.subspan(hhdr::msgNum.off, hhdr::msgNum.size));
  crc = CrcExactCounted(image.subspan(hhdr::startBlock.off, 4), crc);
  crc = CrcExactCounted(image.subspan(hhdr::board.off, 1 + hhdr::postTime.size + hhdr::postDate.size), crc);
  return CrcExactCounted(image.subspan(hhdr::whoFrom.off, hhdr::whoFrom.size), crc);
}

// Any failure to get the size counts as an empty base, and a partial header at the end of the file
// is left out.
std::uint32_t MeasureHudsonBase(const HudsonOptions& options) {
  std::uint64_t size = 0;
  if (plat::GetFileSize(HudsonPath(options, "MSGHDR"), size) != plat::kDosOk) return 0;
  return static_cast<std::uint32_t>(size / kHudsonHeaderSize);
}

int ReadHudsonInfoFile(const HudsonOptions& options, const std::string& path, HudsonInfo& info) {
  std::array<std::uint8_t, kHudsonInfoSize> image{};
  plat::DosFile f;
  // A failed open, whatever its reason, leaves the zero image to be decoded and still returns 0;
  // only a read error returns 1.
  if (HudsonOpen(options, path, plat::kOpenRead, f) == plat::kDosOk) {
    std::int64_t got = f.Read(image);
    if (got < 0) return 1;
    // A short read, say 400 of the 406 bytes, would decode into counters that do not belong
    // together, so the whole image is cleared.
    if (got != static_cast<std::int64_t>(image.size())) image.fill(0);
  }
  DecodeHudsonInfo(image, info);
  return 0;
}

int WriteHudsonInfoFile(const HudsonOptions& options, const std::string& path,
                        const HudsonInfo& info, bool flush) {
  std::array<std::uint8_t, kHudsonInfoSize> image{};
  EncodeHudsonInfo(info, image);
  plat::DosFile f;
  if (HudsonOpen(options, path, kFilesRw, f) != plat::kDosOk) return 1;
  bool ok = f.Write(image) && (!flush || f.Flush());
  // Close runs before ok is looked at, so the file is closed after a failed write too, and an
  // error from the close itself also makes the call fail.
  return (f.Close() == plat::kDosOk && ok) ? 0 : 1;
}

// The order matters: sort recovery must finish before the files are opened and measured, and the
// positions must be set before anything is appended. On a fresh state a failing step returns with
// open still false; after that AddHudsonMessage returns 1, while flush, commit and close do
// nothing.
void OpenHudsonForToss(const HudsonOptions& options, HudsonToss& t) {
  t.options = &options;
  t.infoPath = HudsonPath(options, "MSGINFO");
  if (ReadHudsonInfoFile(options, t.infoPath, t.working) != 0) {
    t.working = HudsonInfo{};
  }
  t.committed = t.working;
  // The nothrow form turns a failed allocation into a null pointer, which the check below reports
  // instead of an exception leaving the function.
  t.headerBuf.reset(new (std::nothrow) std::uint8_t[kHudsonHeaderRun * kHudsonHeaderSize]);
  t.idxBuf.reset(new (std::nothrow) std::uint8_t[kHudsonHeaderRun * kHudsonIdxSize]);
  t.toIdxBuf.reset(new (std::nothrow) std::uint8_t[kHudsonHeaderRun * kHudsonToIdxSize]);
  if (!t.headerBuf || !t.idxBuf || !t.toIdxBuf ||
      !InitTextSink(t.text, &t.txt, kHudsonBlockRun, 0, &t.writeCalls)) {
    LogMessage("Not enough memory to allocate message base file buffers", kLogError, 2);
    return;
  }
  // A sort that a kill interrupted is finished or undone before anything is appended.
  if (RecoverHudsonSort(options) != 0) {
    LogMessage("Can't open message base files for output", kLogError, 1);
    return;
  }
  const std::string failed = HudsonOpenAll(options, {{HudsonPath(options, "MSGHDR"), kFilesRw, &t.hdr},
                                                     {HudsonPath(options, "MSGTXT"), kFilesRw, &t.txt},
                                                     {HudsonPath(options, "MSGTOIDX"), kFilesRw, &t.toIdx},
                                                     {HudsonPath(options, "MSGIDX"), kFilesRw, &t.idx}});
  if (!failed.empty()) {
    LogMessage("Can't open message base files for output: " + failed, kLogError, 1);
    return;
  }
  // These two counts are the first roll-back point. Closing without a commit cuts the files back
  // to them, which also drops a partial record that was at the end.
  t.rollbackHeaders = CountOf(t.hdr, kHudsonHeaderSize);
  t.rollbackBlocks = CountOf(t.txt, kHudsonBlockSize);
  // Headers and index entries go after the last whole header of MSGHDR, text
  // after the last whole block, so every file stays in step with the others.
  if (t.hdr.Seek(static_cast<std::int64_t>(t.rollbackHeaders * kHudsonHeaderSize)) < 0 ||
      t.idx.Seek(static_cast<std::int64_t>(t.rollbackHeaders * kHudsonIdxSize)) < 0 ||
      t.toIdx.Seek(static_cast<std::int64_t>(t.rollbackHeaders * kHudsonToIdxSize)) < 0) {
    LogMessage("Can't open message base files for output: " + t.hdr.Path(), kLogError, 1);
    return;
  }
  // Blocks are numbered from 0, so with 500 whole blocks in MSGTXT the next text starts at block
  // 500.
  t.text.nextBlock = static_cast<std::uint32_t>(t.rollbackBlocks);
  t.text.beforeWrite = &BeforeTextWrite;
  t.text.owner = &t;
  t.headerCount = 0;
  t.provisionalMessages = 0;
  t.fileHeaders = t.rollbackHeaders;
  // What the files hold now, a part of a record at their ends included.
  t.notedHeaders = t.notedBlocks = 0;
  (void)NoteExtent(t, RecordsTouched(t.hdr, kHudsonHeaderSize),
                   RecordsTouched(t.txt, kHudsonBlockSize), &t.working);
  t.hasLast = false;
  std::array<std::uint8_t, kHudsonHeaderSize> last{};
  if (t.rollbackHeaders > 0 &&
      t.hdr.ReadAt((t.rollbackHeaders - 1) * kHudsonHeaderSize, last) ==
          static_cast<std::int64_t>(last.size())) {
    // The newest header already on file supplies the print until a message is added. If it cannot
    // be read whole, hasLast stays false and the print must not be used.
    t.lastPrint = HudsonHeaderPrint(last);
    t.hasLast = true;
  }
  t.committedPrint = t.lastPrint;
  t.hasCommitted = t.hasLast;
  t.open = true;
}

void FillHudsonHeaderFields(const MessageRecord& m, bool netmail, std::uint8_t netAttrBase,
                            HudsonHeader& h) {
  // A plain assignment, so attribute bits that h held before the call are dropped; the netmail bit
  // is added to this value afterwards.
  h.msgAttr = (m.attribute & kAttrPrivate) ? kHudsonPrivate : 0;
  if (netmail) {
    h.msgAttr |= kHudsonNetmail;
    h.netAttr = netAttrBase;
    if (m.attribute & kAttrKillSent) h.netAttr |= kHudsonKillSent;
    if (m.attribute & kAttrCrash) h.netAttr |= kHudsonCrash;
    if (m.attribute & kAttrFileAttach) h.netAttr |= kHudsonFileAttach;
    // Zones take one byte in the header, so only values up to 255 come through unchanged.
    h.origZone = static_cast<std::uint8_t>(m.origin.zone);
    h.origNet = m.origin.net;
    h.origNode = m.origin.node;
    h.destZone = static_cast<std::uint8_t>(m.destination.zone);
    h.destNet = m.destination.net;
    h.destNode = m.destination.node;
    h.cost = m.cost;
  } else {
    // The zeros are set explicitly, so a header reused after a netmail does not carry over its
    // addresses or cost.
    h.netAttr = 0;
    h.origZone = h.destZone = 0;
    h.origNet = h.origNode = h.destNet = h.destNode = 0;
    h.cost = 0;
  }
  SetHudsonText(h.whoTo, sizeof h.whoTo,
                std::string_view(m.toName, FixedLength(m.toName, sizeof m.toName)));
  SetHudsonText(h.whoFrom, sizeof h.whoFrom,
                std::string_view(m.fromName, FixedLength(m.fromName, sizeof m.fromName)));
  SetHudsonText(h.subject, sizeof h.subject,
                std::string_view(m.subject, FixedLength(m.subject, sizeof m.subject)));
}

// Encodes all three records before the first write. Each write goes to the file's current
// position, so the caller must have the files at matching records. When a later write fails, the
// earlier ones stay in their files.
int WriteHudsonHeaderRecords(plat::DosFile& hdr, plat::DosFile& idx, plat::DosFile& toIdx,
                             const HudsonHeader& h) {
  std::array<std::uint8_t, kHudsonHeaderSize> header{};
  std::array<std::uint8_t, kHudsonIdxSize> idxEntry{};
  std::array<std::uint8_t, kHudsonToIdxSize> toIdxEntry{};
  EncodeHudsonHeader(h, header);
  EncodeHudsonIdx(h.msgNum, h.board, idxEntry);
  EncodeHudsonToIdx(h, toIdxEntry);
  return (hdr.Write(header) && idx.Write(idxEntry) && toIdx.Write(toIdxEntry)) ? 0 : 1;
}

// The text is stored first because that yields the start block and block count for the header. The
// header then takes one slot in three parallel buffers, and the counters in working move last, so
// a return of 1 leaves the numbering as it was. The caller's record may be changed on the way, in
// seenBy and subject. Board 0 is answered before the open check and so succeeds on a closed path
// too.
int AddHudsonMessage(HudsonToss& t, MessageRecord& m, unsigned board, bool keepSeenBy) {
  if (board == 0) return 0;
  if (!t.open) return 1;
  const HudsonOptions& o = *t.options;
  // The limit itself can still be assigned: after 32766 a message gets 32767, and the next one is
  // refused.
  if (t.working.highMsg >= kHudsonMaxMsgNum) {
    LogMessage("Highest allowed message number has been reached", kLogError);
    return 1;
  }
  std::uint16_t number = static_cast<std::uint16_t>(t.working.highMsg + 1);
  if (!keepSeenBy) m.seenBy[0] = 0;
  bool stripArea = board != o.badBoard && board != o.dupBoard;
  HudsonHeader h;
  if (StoreHudsonText(t.text, m.text, m.seenBy, m.path, stripArea, h.startBlock, h.numBlocks) !=
      0) {
    return 1;
  }
  h.msgNum = number;
  SetHudsonDateTime(h, m.year, m.month, m.day, m.hour, m.minute);
  h.board = static_cast<std::uint8_t>(board);
  if (o.removeRe) {
    // Forces a terminator so that strlen stays inside the array when the subject fills it.
    m.subject[sizeof m.subject - 1] = 0;
    std::size_t len = std::strlen(m.subject);
    std::size_t skip = static_cast<std::size_t>(StripReplyPrefix(m.subject) - m.subject);
    if (skip > 0) {
      // For "Re: Hello" with a four-character prefix, len is 9 and skip is 4: five characters move
      // to the front. The memset clears everything behind them and so supplies the terminator,
      // which the move leaves out.
      std::memmove(m.subject, m.subject + skip, len - skip);
      std::memset(m.subject + len - skip, 0, sizeof m.subject - (len - skip));
    }
  }
  FillHudsonHeaderFields(m, HudsonIsNetmailBoard(o, board), kHudsonSent, h);
  // The first byte of the length-prefixed subject is its length; longer subjects are stored
  // without the cached values.
  if (h.subject[0] <= kSubjectCacheMaxLength) {
    SubjectCache cache;
    char subject[sizeof m.subject];
    GetHudsonText(h.subject, sizeof h.subject, subject, sizeof subject);
    // Reply prefixes are left out of the CRC even when removeRe is off, so "Re: Hello" and "Hello"
    // give the same value. The subject is taken back from the header, so the CRC covers the text
    // as it was stored.
    cache.subjectCrc = SubjectCrc(StripReplyPrefix(subject));
    cache.messageTime =
        static_cast<std::uint32_t>(MakeTime(m.year, m.month, m.day, m.hour, m.minute, m.second));
    cache.storedTime = o.runStartTime;
    SetSubjectCache(h, cache);
  }
  // A full run waits until another message needs a slot: the 105th message writes the first 104.
  if (t.headerCount == kHudsonHeaderRun && WriteHeaderRun(t) != 0) return 1;
  std::size_t k = t.headerCount++;
  const MutableBytes image(t.headerBuf.get() + k * kHudsonHeaderSize, kHudsonHeaderSize);
  EncodeHudsonHeader(h, image);
  // Taken from the encoded image, the form that OpenHudsonForToss reads back from MSGHDR, so both
  // places compute the print over the same layout.
  t.lastPrint = HudsonHeaderPrint(image);
  t.hasLast = true;
  EncodeHudsonIdx(h.msgNum, h.board, MutableBytes(t.idxBuf.get() + k * kHudsonIdxSize, kHudsonIdxSize));
  EncodeHudsonToIdx(h, MutableBytes(t.toIdxBuf.get() + k * kHudsonToIdxSize, kHudsonToIdxSize));
  t.working.highMsg = number;
  if (t.working.lowMsg == 0) t.working.lowMsg = number;
  // Boards count from 1 and the array from 0, so board 1 is counted in activeMsgs[0]. A board
  // above kHudsonBoards has no slot and is counted in the total alone.
  if (board <= static_cast<unsigned>(kHudsonBoards)) ++t.working.activeMsgs[board - 1];
  ++t.working.totalMsgs;
  ++t.provisionalMessages;
  ++gRunStats.pending.hudsonMessages;
  return 0;
}

int FlushHudsonBuffers(HudsonToss& t) {
  if (!t.open) return 0;
  // One note for both writes.
  if (!NoteExtent(t, t.fileHeaders + t.headerCount, t.text.nextBlock)) return 1;
  // With 1000 headers on file and 10 buffered, the note above already announced 1010, so the one
  // inside WriteHeaderRun finds nothing new and returns at once.
  int rc = WriteHeaderRun(t);
  // The text is written even when the headers failed; either failure makes the result 1.
  if (FlushTextSink(t.text) != 0) rc = 1;
  return rc;
}

int CommitHudsonPacket(HudsonToss& t) {
  if (!t.open) return 0;
  if (FlushHudsonBuffers(t) != 0) return 1;
  // "Quick toss" leaves out only the MSGINFO write. The data files and
  // MSGINFO reach the disk at the caller's sync barrier, before the commit
  // record of the crash journal, which holds the MSGINFO written here: a
  // crash before that record is undone from the previous one.
  if (!t.options->quickToss && !NoteExtent(t, t.fileHeaders, t.text.nextBlock, &t.working))
    return 1;
  // The committed state is untouched up to here, so a failed flush or a refused note leaves the
  // previous roll-back point in force.
  t.committed = t.working;
  if (!t.options->quickToss &&
      WriteHudsonInfoFile(*t.options, t.infoPath, t.committed, false) != 0) {
    FatalInfoWrite(t.infoPath);
  }
  // Measured after the flush, so the new roll-back point takes in this packet's text and headers.
  t.rollbackBlocks = CountOf(t.txt, kHudsonBlockSize);
  t.rollbackHeaders = CountOf(t.hdr, kHudsonHeaderSize);
  t.committedPrint = t.lastPrint;
  t.hasCommitted = t.hasLast;
  t.messages += t.provisionalMessages;
  t.provisionalMessages = 0;
  if (t.options->promoteCounters != nullptr) t.options->promoteCounters();
  return 0;
}

// Clears open first, so a second call does nothing. Both index files are cut by the header count
// and not by their own sizes, which keeps MSGHDR, MSGIDX and MSGTOIDX matching record for record.
// Headers and text still in the buffers are dropped unwritten.
void CloseHudsonForToss(HudsonToss& t) {
  if (!t.open) return;
  t.open = false;
  (void)t.hdr.Truncate(t.rollbackHeaders * kHudsonHeaderSize);
  t.hdr.Close();
  (void)t.toIdx.Truncate(t.rollbackHeaders * kHudsonToIdxSize);
  t.toIdx.Close();
  (void)t.idx.Truncate(t.rollbackHeaders * kHudsonIdxSize);
  t.idx.Close();
  (void)t.txt.Truncate(t.rollbackBlocks * kHudsonBlockSize);
  t.txt.Close();
  t.headerBuf.reset();
  t.idxBuf.reset();
  t.toIdxBuf.reset();
  t.text.buffer.reset();
  t.headerCount = 0;
  t.text.count = 0;
  t.provisionalMessages = 0;
  // With "Quick toss" this is the write that brings the committed counters to MSGINFO, as the
  // commits skipped it. It uses the default flush.
  if (WriteHudsonInfoFile(*t.options, t.infoPath, t.committed) != 0) FatalInfoWrite(t.infoPath);
}

}  // namespace morvo
