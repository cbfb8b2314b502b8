// The Hudson base and the duplicate database as the command frame runs
// them: the run's Hudson settings (filled from gConfig once the
// configuration is read) and the open append or scan state, for the steps
// that store into or read out of the base.
#pragma once

#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_options.h"
#include "msgbase/hudson/hudson_read.h"

namespace morvo {

// The run's Hudson settings. Refreshed from gConfig by
// RefreshHudsonOptions (the frame switches "Message base sharing" and
// "Sort new messages" for the rest of some runs).
[[nodiscard]] HudsonOptions& TosserHudsonOptions();
void RefreshHudsonOptions();
// The append state of Toss and Import (open between OpenHudsonForNewMessages
// and CloseHudsonBase).
[[nodiscard]] HudsonToss& TosserHudsonToss();
// The read state of Scan (open between OpenHudsonForInput and CloseHudsonBase).
[[nodiscard]] HudsonScan& TosserHudsonScan();

}  // namespace morvo
