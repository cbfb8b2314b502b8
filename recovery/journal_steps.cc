// The command frame's crash-journal steps over the run's own state.
#include <string>
#include <utility>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/exit_codes.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "tosser/base_steps.h"
#include "tosser/command_frame.h"
#include "tosser/dupe_db.h"
#include "tosser/netmail_dir.h"
#include "tosser/toss_journal.h"

namespace morvo {
namespace {

std::string_view OutDir() {
  return std::string_view(gConfig.outPath, FixedLength(gConfig.outPath, sizeof gConfig.outPath));
}

JournalSources RunSources(bool tossing) {
  JournalSources s;
  s.hudson = &TosserHudsonToss();
  s.nodes = &TosserTables().runNodes;
  s.ring = &RunDuplicates();
  s.temps = TemporaryMessagePaths();
  for (std::string_view dir : {PersonalDirectory(), NetmailDirectory()})
    if (!dir.empty()) s.tempDirs.emplace_back(dir);
  s.tossing = tossing;
  s.outDir = std::string(OutDir());
  return s;
}

}  // namespace

void RecoverInterruptedRun() {
  if (RecoverFromJournal(SystemDirectory(), DuplicateSettingsFromConfig(SystemDirectory())) != 0)
    LogMessage("Can't recover from the interrupted run", kLogError, kExitDiskError);
}

int JournalRunCommit(std::string_view input, bool tossing) {
  if (!JournalActive()) return 0;
  return JournalCommitPoint(input, RunSources(tossing));
}

namespace {

JournalSources GroupSources(const std::vector<std::string>& inputs, std::uint32_t keysEnd,
                            std::size_t jamCovered) {
  JournalSources sources = RunSources(true);
  sources.inputs = inputs;
  sources.keysEndSet = true;
  sources.keysEnd = keysEnd;
  sources.jamCovered = jamCovered;
  return sources;
}

}  // namespace

int JournalRunStartCommitGroup(const std::vector<std::string>& inputs, std::uint32_t keysEnd,
                               std::size_t jamCovered, std::vector<std::string> removeFirst) {
  if (!JournalActive()) return JournalStartCommitGroup(nullptr, std::move(removeFirst));
  const JournalSources sources = GroupSources(inputs, keysEnd, jamCovered);
  return JournalStartCommitGroup(&sources, std::move(removeFirst));
}

int JournalRunCommitGroupNow(const std::vector<std::string>& inputs, std::uint32_t keysEnd,
                             std::size_t jamCovered) {
  if (!JournalActive()) return JournalCommitGroupNow(nullptr);
  const JournalSources sources = GroupSources(inputs, keysEnd, jamCovered);
  return JournalCommitGroupNow(&sources);
}

int EndRunJournal() { return EndJournal(RunSources(false)); }

}  // namespace morvo
