// The Hudson base in the tosser's run: settings taken from gConfig at every
// step, one append state (Toss, Import) and one read state (Scan). The
// command frame's Hudson steps (tosser/steps.h) are built on these.
#pragma once

#include "common/message_record.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_options.h"
#include "msgbase/hudson/hudson_read.h"

namespace morvo {

// The run's Hudson settings, refreshed from gConfig (message base
// directory, switches, boards, the run's start time) and opening files
// through the tosser's OpenFile.
HudsonOptions& HudsonRunOptions();
// The append state between OpenHudsonForNewMessages and CloseHudsonBase.
HudsonToss& HudsonTossState();
// The read state between OpenHudsonForInput and CloseHudsonBase.
HudsonScan& HudsonScanState();

// Stores one message on `board` through the append state (toss engine,
// bad-board retoss, personal notice, Import) and counts it in the pending
// hudsonMessages. Returns 0, or 1 when it could not be stored (logged).
[[nodiscard]] int StoreHudsonMessage(MessageRecord& message, unsigned board, bool keepSeenBy);

// Marks the message just read by ReadHudsonMessage (on HudsonScanState())
// as sent and counts it in the reported hudsonMessages. Returns 0 or 1.
[[nodiscard]] int MarkHudsonSent(MessageRecord& message);

}  // namespace morvo
