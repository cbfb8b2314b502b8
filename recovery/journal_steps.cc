// The crash journal's steps over the run's own state.
#include "recovery/journal_steps.h"

#include <string>
#include <utility>

#include "common/dupe_db.h"
#include "common/exit_codes.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "msgbase/hudson/hudson_config.h"
#include "msgbase/hudson/hudson_sort.h"

namespace morvo {
namespace {

JournalRunSources gRunSources = nullptr;

JournalSources RunSources(bool tossing) {
  if (gRunSources != nullptr) return gRunSources(tossing);
  JournalSources s;
  s.tossing = tossing;
  return s;
}

}  // namespace

void SetJournalRunSources(JournalRunSources sources) { gRunSources = sources; }

void RecoverInterruptedRun() {
  // An interrupted sort of the Hudson base goes first. It never waits beside
  // anything the journal holds: the toss's journal records end before the
  // sort, and the update after it starts only once the sort is put right.
  HudsonOptions hudson;
  HudsonOptionsFromConfig(hudson, 0);
  if (RecoverHudsonSort(hudson) != 0 ||
      RecoverFromJournal(SystemDirectory(), DuplicateSettingsFromConfig(SystemDirectory())) != 0)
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
