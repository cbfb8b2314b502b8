// The Scan side of the Hudson base: reading messages for export and
// marking them sent.
#include "msgbase/hudson/hudson_read.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/kludges.h"
#include "common/log.h"
#include "common/run_stats.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_console.h"
#include "msgbase/hudson/hudson_marks.h"
#include "msgbase/hudson/hudson_sort.h"
#include "platform/dos_error.h"

namespace morvo {

namespace {

// Attribute bits of MessageRecord. ReadHudsonMessage translates the header's own bits to these one
// by one.
constexpr std::uint16_t kAttrPrivate = 0x0001;
constexpr std::uint16_t kAttrCrash = 0x0002;
constexpr std::uint16_t kAttrFileAttach = 0x0010;
constexpr std::uint16_t kAttrKillSent = 0x0080;
constexpr std::uint16_t kAttrFileRequest = 0x0800;

// Headers bigger than this many blocks do not fit the message record.
constexpr unsigned kMaxReadBlocks = 184;

// "<what>: message #<n> in board #<b>" with the CP437 arrow and " Skipped".
void LogSkipped(const char* what, unsigned number, unsigned board, std::uint16_t category) {
  HudsonSetColumn(0);
  char line[128];
  std::snprintf(line, sizeof line, "%s: message #%u in board #%u\xCD\xCD\x10 Skipped", what,
                number, board);
  LogMessage(line, category);
}

// Reads the header at `position` through the read-ahead buffer. Returns 1
// when read, 0 at the end, -1 on a read error.
int ReadHeader(HudsonScan& s, std::uint64_t position, HudsonHeader& h) {
  // The buffer holds positions cacheFirst up to, not including, cacheFirst + cacheCount. With 100
  // and 50, position 149 comes from memory and 150 starts a new read at 150. Reading forward
  // therefore costs one disk read per run, reading backward one per header.
  if (position < s.cacheFirst || position >= s.cacheFirst + s.cacheCount) {
    // Emptied before the read, so that a failure leaves no stale headers to be found by the next
    // call.
    s.cacheCount = 0;
    s.cacheFirst = position;
    if (s.hdr.Seek(static_cast<std::int64_t>(position * kHudsonHeaderSize)) < 0) return 0;
    std::int64_t got = s.hdr.Read(
        std::span<std::uint8_t>(s.headerBuf.get(), kHudsonHeaderRun * kHudsonHeaderSize));
    if (got < 0) return -1;
    s.cacheCount = static_cast<std::size_t>(got) / kHudsonHeaderSize;
    if (s.cacheCount == 0) return 0;
  }
  DecodeHudsonHeader(Bytes(s.headerBuf.get() + (position - s.cacheFirst) * kHudsonHeaderSize,
                           kHudsonHeaderSize),
                     h);
  return 1;
}

}  // namespace

// Keeps a pointer to `options`, which must outlive the scan. A MSGINFO that cannot be read is no
// failure; the scan goes on with default values.
int TryOpenHudsonForScan(const HudsonOptions& options, HudsonScan& s) {
  s.options = &options;
  if (ReadHudsonInfoFile(options, HudsonPath(options, "MSGINFO"), s.info) != 0) {
    s.info = HudsonInfo{};
  }
  s.headerBuf.reset(new (std::nothrow) std::uint8_t[kHudsonHeaderRun * kHudsonHeaderSize]);
  if (!s.headerBuf || !InitTextSink(s.text, &s.txt, kHudsonBlockRun, 0, nullptr)) {
    LogMessage("Not enough memory to allocate message base file buffers", kLogError, 2);
    return 1;
  }
  // The chain stops at the first failure, so the files are opened only after a successful sort
  // recovery.
  if (RecoverHudsonSort(options) != 0 ||
      HudsonOpen(options, HudsonRealPath(options, "MSGHDR"), plat::kOpenReadWrite, s.hdr) !=
          plat::kDosOk ||
      HudsonOpen(options, HudsonRealPath(options, "MSGTXT"), plat::kOpenReadWrite, s.txt) !=
          plat::kDosOk) {
    s.hdr.Close();
    s.txt.Close();
    return 1;
  }
  std::int64_t size = s.txt.Size();
  // New text blocks would start after the last whole block. StoreHudsonExportText works this out
  // again, as the file may have grown by then.
  s.text.nextBlock = size > 0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) / kHudsonBlockSize) : 0;
  s.cacheCount = 0;
  // No header read yet; MarkHudsonExported refuses to work in this state.
  s.lastPosition = -1;
  s.open = true;
  return 0;
}

void OpenHudsonForScan(const HudsonOptions& options, HudsonScan& s) {
  if (TryOpenHudsonForScan(options, s) != 0)
    LogMessage("Can't open message base files for input", kLogError, 1);
}

// Returns the board number of a message, -1 for one to pass over, or 0 at the end and on a read
// error, so a caller goes on after -1 and stops at 0. Raw mode shows no progress and keeps SEEN-BY
// and PATH lines; outgoing mode accepts local messages that still wait.
int ReadHudsonMessage(HudsonScan& s, std::uint32_t position, MessageRecord& m, int mode) {
  const HudsonOptions& o = *s.options;
  HudsonHeader h;
  int got = ReadHeader(s, position, h);
  if (got == 0) return 0;
  if (got < 0) {
    LogMessage("Can't read MsgHdr.BBS", kLogError);
    return 0;
  }
  // Set before the checks below, so HudsonSentMark names the header read last even if that message
  // was passed over.
  s.lastPosition = position;
  s.lastMsgNum = h.msgNum;
  if (mode != kHudsonReadRaw) {
    char progress[24];
    std::snprintf(progress, sizeof progress, "(%u) ", static_cast<unsigned>(h.msgNum));
    HudsonSetColumn(1);
    HudsonShow(progress);
  }
  // Board 0 is no board; returning it would read as the end of the list.
  if ((h.msgAttr & kHudsonDeleted) || h.board == 0) return -1;
  bool netmail = HudsonIsNetmailBoard(o, h.board);
  if (mode == kHudsonReadOutgoing) {
    // Which waiting bit counts depends on the configured netmail boards, not on the netmail bit in
    // the header.
    bool waiting = netmail ? (h.msgAttr & kHudsonUnmovedNet) : (h.msgAttr & kHudsonUnmovedEcho);
    if (!(h.msgAttr & kHudsonLocal) || !waiting) return -1;
  }
  if (h.numBlocks > kMaxReadBlocks) {
    LogSkipped("Message too big", h.msgNum, h.board, kLogError);
    return -1;
  }
  // Clears the text as well, which leaves a message without blocks with an empty string.
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  GetHudsonText(h.whoFrom, sizeof h.whoFrom, m.fromName, sizeof m.fromName);
  GetHudsonText(h.whoTo, sizeof h.whoTo, m.toName, sizeof m.toName);
  GetHudsonText(h.subject, sizeof h.subject, m.subject, sizeof m.subject);
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (ParseHudsonHeaderDate(h, year, month, day, hour, minute) != 0) {
    LogSkipped("Bad date in message base", h.msgNum, h.board, kLogMessageBase);
    return -1;
  }
  // The header year has two digits: 95 becomes 1995, 79 becomes 2079, and anything from 100 up
  // becomes 1980.
  if (year >= 100) {
    year = 1980;
  } else if (year < 80) {
    year += 2000;
  } else {
    year += 1900;
  }
  // Fields out of range are replaced instead of rejecting the message. The day is not checked
  // against the month, so 31 February passes.
  if (month == 0 || month > 12) month = 1;
  if (day == 0 || day > 31) day = 1;
  if (hour > 23) hour = 0;
  if (minute > 59) minute = 0;
  m.year = static_cast<std::uint16_t>(year);
  m.month = static_cast<std::uint16_t>(month);
  m.day = static_cast<std::uint16_t>(day);
  m.hour = static_cast<std::uint16_t>(hour);
  m.minute = static_cast<std::uint16_t>(minute);
  // The header date has no seconds. The counter runs from 0 to 59 and round again, giving messages
  // read one after another different times within the same minute.
  m.second = static_cast<std::uint16_t>(s.secondCounter);
  s.secondCounter = (s.secondCounter + 1) % 60;
  if (h.msgAttr & kHudsonPrivate) m.attribute |= kAttrPrivate;

  // The text: all blocks in one read, their characters joined.
  std::size_t bytes = static_cast<std::size_t>(h.numBlocks) * kHudsonBlockSize;
  if (bytes > 0) {
    std::span<std::uint8_t> blocks(s.text.buffer.get(), bytes);
    // The blocks are read into the text sink's buffer, so the sink must not count anything there
    // as waiting to be written. The buffer has to hold at least kMaxReadBlocks blocks.
    s.text.count = 0;
    if (s.txt.Seek(static_cast<std::int64_t>(h.startBlock) * 256) < 0 ||
        s.txt.Read(blocks) != static_cast<std::int64_t>(bytes)) {
      HudsonShow("\nError reading MsgTxt.BBS.\n");
      return 0;
    }
    std::size_t len = 0;
    for (unsigned b = 0; b < h.numBlocks; ++b) {
      const std::uint8_t* block = blocks.data() + b * kHudsonBlockSize;
      // A block starts with its length byte, so it adds at most 255 characters; 184 blocks give up
      // to 46920, plus the closing zero.
      std::size_t n = block[0];
      std::memcpy(m.text + len, block + 1, n);
      len += n;
    }
    m.text[len] = 0;
  }
  if (o.removeLfSoftCr) (void)NormalizeLineEnds(m.text);

  if (netmail) {
    // Applies in raw mode too: a netmail with this flag is passed over whatever the caller asked
    // for.
    if (HudsonHasFlag(m.text, "LOK")) return -1;
    if (h.netAttr & kHudsonKillSent) m.attribute |= kAttrKillSent;
    if (h.netAttr & kHudsonFileAttach) m.attribute |= kAttrFileAttach;
    if (h.netAttr & kHudsonCrash) m.attribute |= kAttrCrash;
    if (h.netAttr & kHudsonFileRequest) m.attribute |= kAttrFileRequest;
    m.cost = h.cost;
    m.origin = NodeAddress{h.origZone, h.origNet, h.origNode, 0};
    m.destination = NodeAddress{h.destZone, h.destNet, h.destNode, 0};
    unsigned zone = 0;
    if (HudsonMsgIdZone(m.text, zone)) {
      // The header keeps just the low byte of a zone. If MSGID says 300, its low byte is 44, so a
      // header zone of 44 becomes 300, while a header zone of 2 stays 2. Origin and destination
      // are tested separately.
      if ((zone & 0xFF) == h.origZone) m.origin.zone = static_cast<std::uint16_t>(zone);
      if ((zone & 0xFF) == h.destZone) m.destination.zone = static_cast<std::uint16_t>(zone);
    }
    (void)NormalizePoints(m);
  } else if (mode != kHudsonReadRaw) {
    HudsonRemoveSeenByPath(m.text);
  }
  return h.board;
}

// Appends the text and reports its blocks without touching the header, which keeps naming the old
// text until a mark with newText is made.
int StoreHudsonExportText(HudsonScan& s, const MessageRecord& m, std::uint16_t& startBlock,
                          std::uint16_t& numBlocks) {
  const HudsonOptions& o = *s.options;
  if (LockHudsonBase(o, s.lock) != 0) return 1;
  // The end is measured under the lock, so with sharing on another program honouring it cannot
  // append between this and the write.
  const std::int64_t size = s.txt.Size();
  s.text.count = 0;
  s.text.nextBlock =
      size > 0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) / kHudsonBlockSize) : 0;
  const int rc = size < 0 || StoreHudsonText(s.text, m.text, m.seenBy, m.path, true, startBlock,
                                             numBlocks) != 0 || FlushTextSink(s.text) != 0;
  // Drops blocks left over from a failed write, which a later flush would otherwise store.
  s.text.count = 0;
  // Must be released before ApplyHudsonMarks, which takes the lock through a HudsonLock of its own
  // and would conflict with this one.
  UnlockHudsonBase(s.lock);
  return rc;
}

// Describes the change without making it. Before the first read it gives position 0, so a caller
// should have read a message.
HudsonMark HudsonSentMark(const HudsonScan& s) {
  HudsonMark mark;
  mark.position = static_cast<std::uint32_t>(s.lastPosition < 0 ? 0 : s.lastPosition);
  mark.msgNum = s.lastMsgNum;
  mark.kind = kHudsonMarkSent;
  return mark;
}

int MarkHudsonExported(HudsonScan& s, MessageRecord& m) {
  if (s.lastPosition < 0) return 1;
  HudsonMark mark = HudsonSentMark(s);
  if (s.options->updateTextAfterScan) {
    // The new text is stored before the mark, so that the header never names blocks still to be
    // written. If this fails, the message goes on waiting.
    if (StoreHudsonExportText(s, m, mark.startBlock, mark.numBlocks) != 0) return 1;
    mark.newText = true;
  }
  std::uint32_t sent = 0;
  const int rc = ApplyHudsonMarks(*s.options, std::span<const HudsonMark>(&mark, 1), false, nullptr,
                                  &sent);
  // The marks went through another handle: the read-ahead copies are old.
  s.cacheCount = 0;
  // A mark can succeed without changing anything, for example when the header was deleted or
  // marked since it was read. `sent` is then 0 and the message is not counted as exported.
  if (rc != 0 || sent == 0) return 1;
  ++s.exported;
  ++gRunStats.reported.hudsonMessages;
  return 0;
}

// Frees the buffers too, so another read needs a new TryOpenHudsonForScan, which allocates them
// again.
void CloseHudsonForScan(HudsonScan& s) {
  if (s.hdr.IsOpen()) s.hdr.Close();
  if (s.txt.IsOpen()) s.txt.Close();
  s.headerBuf.reset();
  s.text.buffer.reset();
  s.cacheCount = 0;
  s.open = false;
}

}  // namespace morvo
