// The command frame's crash-journal steps over the run's own state.
#include <string>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/exit_codes.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "tosser/base_steps.h"
#include "tosser/command_frame.h"
#include "tosser/dupe_db.h"
#include "tosser/toss_journal.h"

namespace morvo {
namespace {

// The field's size limits the length, as the path may fill it.
std::string_view OutDir() {
  return std::string_view(gConfig.outPath, FixedLength(gConfig.outPath, sizeof gConfig.outPath));
}

}  // namespace

void RecoverInterruptedRun() {
  if (RecoverFromJournal(SystemDirectory(), DuplicateSettingsFromConfig(SystemDirectory())) != 0)
    LogMessage("Can't recover from the interrupted run", kLogError, kExitDiskError);
}

// Without an active journal this is a successful no-op, so callers need not ask first. Otherwise
// the commit point works on the live Hudson state, node list and duplicate ring, as they stand at
// the moment of the call.
int JournalRunCommit(std::string_view input, bool tossing) {
  if (!JournalActive()) return 0;
  return JournalCommitPoint(input, &TosserHudsonToss(), &TosserTables().runNodes,
                            &RunDuplicates(), tossing, OutDir());
}

// Uses the same node list and outbound directory as the commit points.
int EndRunJournal() { return EndJournal(&TosserTables().runNodes, OutDir()); }

}  // namespace morvo
