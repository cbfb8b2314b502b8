// The maintenance tool's direct add of one message to the real Hudson base
// (no temporary base), marked as waiting for Scan.
#pragma once

#include "common/message_record.h"
#include "msgbase/hudson/hudson_options.h"
#include "platform/dos_file.h"

namespace morvo {

// MSGHDR.BBS, MSGTXT.BBS, MSGTOIDX.BBS and MSGIDX.BBS, open for PostHudsonMessage.
struct HudsonPostFiles {
  plat::DosFile hdr, txt, toIdx, idx;
};

// Opens the four real files (read/write, created, deny-none). Returns 0, or
// 1 with all closed ("Can't open message base files for output" logged).
[[nodiscard]] int OpenHudsonForPost(const HudsonOptions& options, HudsonPostFiles& files);
void CloseHudsonForPost(HudsonPostFiles& files);

// Adds `message` to `board` under the sharing lock: the next number after
// MSGINFO.BBS's highMsg, the text as written (no AREA stripping, no SEEN-BY
// or PATH), the current date and time, local and waiting for Scan (netmail:
// 0x06 and the netmail fields without "sent"; echomail: 0x20), its header
// position appended to NETMAIL.BBS or ECHOMAIL.BBS, MSGINFO.BBS counted up.
// Board 0 returns 0 without storing. Returns 0, or 1: lock not had,
// "Highest allowed message number has been reached", "Maximum message base
// size has been reached", a short write (the four files are then cut back
// to their sizes before). Fatal: "Can't open file MsgInfo.BBS for output"
// (errorlevel 1) when MSGINFO.BBS cannot be written.
[[nodiscard]] int PostHudsonMessage(const HudsonOptions& options, HudsonPostFiles& files,
                                    const MessageRecord& message, unsigned board, bool netmail);

}  // namespace morvo
