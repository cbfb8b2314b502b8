// The crash journal's steps as a command runs them: the recovery at its
// start and the commit points of the run, each taken from the run's own
// state, which the command installs as a routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/toss_journal.h"

namespace morvo {

// The run's state for a commit record (`tossing`: a toss is under way).
// Without one installed a record holds no run state.
using JournalRunSources = JournalSources (*)(bool tossing);
void SetJournalRunSources(JournalRunSources sources);

// RecoverHudsonSort on the configured message base, then RecoverFromJournal
// on the system directory with the run's duplicate settings.
// RecoverInterruptedRun ends the program with "Can't recover
// from the interrupted run" (errorlevel 1) when the files could not be put
// right: a toss on top of them would lose or double mail.
void RecoverInterruptedRun();
[[nodiscard]] int JournalRunCommit(std::string_view input, bool tossing);
// Starts the commit of a group of tossed packets (JournalStartCommitGroup):
// `inputs` made permanent, the run ring's keys up to `keysEnd`, the first
// `jamCovered` JAM appends noted since the last record. Without an active
// journal, the barrier alone.
[[nodiscard]] int JournalRunStartCommitGroup(const std::vector<std::string>& inputs,
                                             std::uint32_t keysEnd, std::size_t jamCovered,
                                             std::vector<std::string> removeFirst);
// The same through JournalCommitGroupNow.
[[nodiscard]] int JournalRunCommitGroupNow(const std::vector<std::string>& inputs,
                                           std::uint32_t keysEnd, std::size_t jamCovered);
[[nodiscard]] int EndRunJournal();

}  // namespace morvo
