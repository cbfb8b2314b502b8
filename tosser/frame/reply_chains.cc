// Toss step 11: the JAM bases that received messages in this run are
// packed with no switches (nothing deleted, renumbered and relinked), each
// with its record read again from the area file. And the recovery step's
// part for the packs a killed run left.
#include <string>
#include <unordered_set>
#include <vector>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/log.h"
#include "common/record_file.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "msgbase/jam/jam_pack.h"
#include "recovery/toss_journal.h"
#include "tosser/frame/steps.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

void LinkJamReplyChains() {
  std::unordered_set<std::string> received;
  const AreaTable& areas = TosserTables().areas;
  for (std::size_t i = 0; i < areas.count; ++i) {
    const AreaEntry& a = areas.entries[i];
    if (a.jamPath[0] != 0 && a.messages != 0)
      received.emplace(a.jamPath, FixedLength(a.jamPath, sizeof a.jamPath));
  }
  if (received.empty()) return;
  // Withdrawals still pending for a base run before it is renumbered.
  std::vector<JournalJam> pending;
  const bool journalRead = ReadPendingJamRecords(SystemDirectory(), pending);
  if (!OpenRecordFile(kAreaFile, SystemDirectory())) {
    LogMessage("Can't open the area file to update the JAM reply chains", kLogError);
    return;
  }
  AreaRecord area;
  for (unsigned i = 0; i < RecordHeader(kAreaFile)->totalRecords && !received.empty(); ++i) {
    if (gStopFlag) break;
    if (!ReadRecord(kAreaFile, i)) continue;
    DecodeAreaRecord(RecordBuffer(kAreaFile), area);
    const std::string path(area.jamPath, FixedLength(area.jamPath, sizeof area.jamPath));
    // Each base once, also when two records name it.
    if (path.empty() || received.erase(path) == 0) continue;
    if (!journalRead || WithdrawPendingJamOf(pending, path) != 0) {
      LogMessage("JAM area " + std::string(area.areaName, FixedLength(area.areaName, sizeof area.areaName)) +
                     " is not relinked: a withdrawal is still pending",
                 kLogMessageBase);
      continue;
    }
    std::uint64_t saved = 0;
    (void)PackJamBase(area, 0, saved);  // a failure is logged and leaves the base as it was
  }
  (void)CloseRecordFile(kAreaFile);
}

void RecoverJamPacksOfAreas() {
  std::vector<std::string> paths;
  const AreaTable& areas = TosserTables().areas;
  for (std::size_t i = 0; i < areas.count; ++i) {
    const AreaEntry& a = areas.entries[i];
    if (a.jamPath[0] != 0) paths.emplace_back(a.jamPath, FixedLength(a.jamPath, sizeof a.jamPath));
  }
  (void)RecoverJamPacks(paths);
}

}  // namespace morvo
