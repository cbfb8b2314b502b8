// Changes to headers of the real Hudson base that Scan and the bad-board
// retoss make once the commit that sends or moves their messages is
// recorded: marking a message sent, moving it to another board, deleting
// it. Each change names its header by position and message number and can
// be made again without harm, so that the recovery after a kill finishes
// what a commit record names.
#pragma once

#include <cstdint>
#include <span>

#include "msgbase/hudson/hudson_options.h"
#include "msgbase/hudson/hudson_records.h"

namespace morvo {

enum HudsonMarkKind : std::uint8_t {
  kHudsonMarkSent = 1,    // exported: waiting bits cleared; a netmail gets "sent" (deleted with kill/sent)
  kHudsonMarkMove = 2,    // moved to `board` (header and MSGIDX)
  kHudsonMarkDelete = 3,  // deleted (header, MSGIDX and MSGTOIDX marks)
};

struct HudsonMark {
  std::uint32_t position = 0;  // header position in MSGHDR.BBS
  std::uint16_t msgNum = 0;    // a header of another number there is left alone
  std::uint8_t kind = kHudsonMarkSent;
  std::uint8_t board = 0;      // kHudsonMarkMove: the new board
  // kHudsonMarkSent with "Update text after Scan": the blocks the text was
  // stored anew into (StoreHudsonExportText).
  bool newText = false;
  std::uint16_t startBlock = 0, numBlocks = 0;
};

// What the marks changed in MSGINFO's counts.
struct HudsonCountChange {
  std::int32_t active[kHudsonBoards] = {};
  std::int32_t total = 0;
};

// Makes `marks` in MSGHDR.BBS, MSGIDX.BBS and MSGTOIDX.BBS of
// options.baseDir, in one hold of the sharing lock (LockHudsonBase). A
// mark whose header is deleted already, or holds another message number,
// changes nothing, nor does a sent mark of a message that waits no more,
// or a move of one on its board already; a sent mark refreshes the subject cache
// (options.runStartTime). Per message the index entries are written
// before the header, so that a header in its new state means the whole
// change is made.
// Counts: without `recount` each change is counted into MSGINFO.BBS (read
// and written under the lock) and added to `change` (may be null; the
// caller applies it to copies of MSGINFO it keeps). With `recount` (the
// recovery, which cannot know which counts a killed run changed already)
// activeMsgs and totalMsgs are counted anew from MSGHDR.BBS.
// `sent` (may be null) is raised per sent mark made.
// Returns 0, or 1 when the lock was not had (logged by LockHudsonBase) or
// a file could not be opened, read or written; the marks before are made.
[[nodiscard]] int ApplyHudsonMarks(const HudsonOptions& options, std::span<const HudsonMark> marks,
                                   bool recount, HudsonCountChange* change = nullptr,
                                   std::uint32_t* sent = nullptr);

}  // namespace morvo
