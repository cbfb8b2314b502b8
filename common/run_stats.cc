// The run counters and flags.
#include "common/run_stats.h"

namespace morvo {

RunStats gRunStats;
int gNetmailMoved = 0;
bool gMailBombStop = false;
int gUpdateResult = 0;

// Adds field by field, so a new counter in RunCounters needs its own line here, or the reset below
// loses its pending count.
void PromotePendingStats() {
  RunCounters& r = gRunStats.reported;
  const RunCounters& p = gRunStats.pending;
  r.netmailWritten += p.netmailWritten;
  r.personalWritten += p.personalWritten;
  r.sysopNetmail += p.sysopNetmail;
  r.hudsonMessages += p.hudsonMessages;
  r.jamMessages += p.jamMessages;
  r.baseNetmail += p.baseNetmail;
  r.baseEchomail += p.baseEchomail;
  r.baseDupes += p.baseDupes;
  r.baseBad += p.baseBad;
  r.netDirChanges += p.netDirChanges;
  // Keeps a second call from adding the same counts twice.
  gRunStats.pending = RunCounters{};
}

void DropPendingStats() { gRunStats.pending = RunCounters{}; }

// Also clears hudsonBaseSize, which has to be set after this call.
void ResetRunStats() {
  gRunStats = RunStats{};
  gNetmailMoved = 0;
  gMailBombStop = false;
  gUpdateResult = 0;
}

}  // namespace morvo
