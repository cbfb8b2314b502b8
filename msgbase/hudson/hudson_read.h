// Reading messages out of the real Hudson base for export (Scan) and
// marking them sent.
#pragma once

#include <cstdint>
#include <memory>

#include "common/message_record.h"
#include "msgbase/hudson/hudson_lock.h"
#include "msgbase/hudson/hudson_marks.h"
#include "msgbase/hudson/hudson_options.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_text.h"
#include "platform/dos_file.h"

namespace morvo {

// Which messages ReadHudsonMessage takes.
enum HudsonReadMode : int {
  kHudsonReadOutgoing = 0,  // local and waiting for Scan (0x20 echomail, 0x02 netmail)
  kHudsonReadAll = 1,       // every message not deleted
  kHudsonReadRaw = 2,       // every message not deleted, quietly, SEEN-BY and PATH kept
};

struct HudsonScan {
  const HudsonOptions* options = nullptr;
  bool open = false;
  HudsonInfo info;
  plat::DosFile hdr, txt;
  std::unique_ptr<std::uint8_t[]> headerBuf;  // 104 headers read ahead
  std::uint64_t cacheFirst = 0;               // position of the first cached header
  std::size_t cacheCount = 0;
  HudsonTextSink text;           // 200 blocks: reads, and the rewrite of "Update text after Scan"
  std::int64_t lastPosition = -1;  // header position of the last message read
  std::uint16_t lastMsgNum = 0;    // and its message number
  unsigned secondCounter = 0;    // the seconds given to read messages, 0 to 59
  std::uint32_t exported = 0;    // messages marked sent
  HudsonLock lock;
};

// Reads HudsonPath("MSGINFO"), allocates the buffers and opens MSGHDR.BBS
// and MSGTXT.BBS (read/write, deny-none, not created). `options` must
// outlive the state. Fatal: "Not enough memory to allocate message base
// file buffers" (errorlevel 2), "Can't open message base files for input"
// (errorlevel 1).
void OpenHudsonForScan(const HudsonOptions& options, HudsonScan& scan);
// The same without the fatal end when a file cannot be opened: returns 0
// (open), or 1 with nothing open and no message (a base not made yet).
// Memory is still fatal.
[[nodiscard]] int TryOpenHudsonForScan(const HudsonOptions& options, HudsonScan& scan);

// Reads the message at header `position` into `message` (cleared first).
// Returns its board; -1 when it is skipped (deleted, board 0, not selected by
// `mode`, LOK netmail, too big, bad date: the last two logged); 0 at the
// end of MSGHDR.BBS or after a read error ("Can't read MsgHdr.BBS" logged,
// "Error reading MsgTxt.BBS." shown).
[[nodiscard]] int ReadHudsonMessage(HudsonScan& scan, std::uint32_t position,
                                    MessageRecord& message, int mode);

// Marks the message ReadHudsonMessage just returned as sent, under the
// sharing lock: clears its waiting bits; a netmail gets "sent", and with
// kill/sent it is deleted (header, MSGIDX, MSGTOIDX; MSGINFO.BBS counts
// lowered). With "Update text after Scan" its text is stored anew from
// `message` (text, seenBy, path). Counts it in the reported hudsonMessages
// of gRunStats. Returns 0, or 1 (lock not had, read or
// write failed). Fatal: "Can't open message base files for update"
// (errorlevel 1).
[[nodiscard]] int MarkHudsonExported(HudsonScan& scan, MessageRecord& message);

// The two halves of MarkHudsonExported for a caller that marks later (after
// a commit record, ApplyHudsonMarks): the sent mark of the message
// ReadHudsonMessage returned last, and for "Update text after Scan" its
// text stored anew from `message` (text, seenBy, path) at the end of
// MSGTXT.BBS under the sharing lock, giving the blocks for the mark.
// StoreHudsonExportText returns 0, or 1 (lock not had, a write failed).
[[nodiscard]] HudsonMark HudsonSentMark(const HudsonScan& scan);
[[nodiscard]] int StoreHudsonExportText(HudsonScan& scan, const MessageRecord& message,
                                        std::uint16_t& startBlock, std::uint16_t& numBlocks);

// Closes both files and frees the buffers.
void CloseHudsonForScan(HudsonScan& scan);

}  // namespace morvo
