// The tosser's run state as the crash journal's commit records take it.
#pragma once

#include "recovery/toss_journal.h"

namespace morvo {

// The frame's Hudson append state, the outbound packets of the run node
// list, the run's duplicate ring, the temporary stored messages with their
// directories, the configured outbound directory, and Scan's header
// changes still to be made and AreaMgr rescan packets (`tossing`: a toss is
// under way). Installed with SetJournalRunSources before the recovery.
[[nodiscard]] JournalSources TosserJournalSources(bool tossing);

}  // namespace morvo
