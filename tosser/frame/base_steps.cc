// The frame's Hudson and duplicate-database steps over their layers.
#include "tosser/frame/base_steps.h"

#include "common/config_record.h"
#include "common/dupe_db.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "common/run_stats.h"
#include "msgbase/hudson/hudson_config.h"
#include "msgbase/hudson/hudson_sort.h"
#include "msgbase/hudson/hudson_temp.h"
#include "platform/dos_names.h"
#include "tosser/frame/steps.h"

namespace morvo {
namespace {

// One append state and one read state serve the whole run. The accessors below hand out references
// to these objects, so a caller sees what the latest refresh or open left in them.
HudsonOptions gHudsonOptions;
HudsonToss gHudsonToss;
HudsonScan gHudsonScan;

}  // namespace

HudsonOptions& TosserHudsonOptions() { return gHudsonOptions; }
HudsonToss& TosserHudsonToss() { return gHudsonToss; }
HudsonScan& TosserHudsonScan() { return gHudsonScan; }

void RefreshHudsonOptions() {
  // The fill comes first, so the counter hook set after it cannot be overwritten by it.
  HudsonOptionsFromConfig(gHudsonOptions, static_cast<std::uint32_t>(RunStartTime()));
  gHudsonOptions.promoteCounters = &PromotePendingStats;
}

void SortAndLinkHudson(std::uint32_t hudsonBaseSize, bool baseUpdated) {
  RefreshHudsonOptions();
  SortAndLink(gHudsonOptions, hudsonBaseSize, baseUpdated);
  // The settings the sort switched hold for the rest of the run.
  std::uint16_t& mb = gConfig.mbOptions;
  // Written back to gConfig because the other steps here refill the settings from it first;
  // without this the next refresh would undo the switch. Sorting is only ever turned off here and
  // sharing only turned on.
  if (!gHudsonOptions.sortNew) mb = static_cast<std::uint16_t>(mb & ~kMbSortNew);
  if (gHudsonOptions.sharing) mb = static_cast<std::uint16_t>(mb | kMbSharing);
}

int UpdateMessageBaseFiles() {
  RefreshHudsonOptions();
  return UpdateHudsonBase(gHudsonOptions);
}

void RecordHudsonBaseSize() {
  RefreshHudsonOptions();
  gRunStats.hudsonBaseSize = MeasureHudsonBase(gHudsonOptions);
}

int OpenHudsonForNewMessages() {
  RefreshHudsonOptions();
  OpenHudsonForToss(gHudsonOptions, gHudsonToss);
  return 0;
}

int OpenHudsonForInput() {
  RefreshHudsonOptions();
  // A system whose BBS has not made the base yet scans an empty one.
  if (!plat::FileExists(HudsonRealPath(gHudsonOptions, "MSGHDR")) &&
      !plat::FileExists(HudsonRealPath(gHudsonOptions, "MSGTXT")))
    return 0;
  // One of the two files is enough to get here. After the early return above, the read state was
  // not opened by this call, which CloseHudsonBase allows for by testing its flag.
  OpenHudsonForScan(gHudsonOptions, gHudsonScan);
  return 0;
}

int AddHudsonMessage(unsigned board, MessageRecord& msg) {
  return AddHudsonMessage(gHudsonToss, msg, board, false);
}

int CommitHudsonMessages() { return CommitHudsonPacket(gHudsonToss); }

// Serves Toss, Import and Scan alike, since each state is closed only if it is open.
void CloseHudsonBase() {
  if (gHudsonToss.open) CloseHudsonForToss(gHudsonToss);
  if (gHudsonScan.open) CloseHudsonForScan(gHudsonScan);
}

void LoadDupeDatabase() { LoadDuplicates(DuplicateSettingsFromConfig(SystemDirectory())); }

void SaveDupeDatabase() { SaveDuplicates(); }

}  // namespace morvo
