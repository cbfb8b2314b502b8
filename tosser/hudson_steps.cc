// The command frame's Hudson steps over the Hudson base layer.
#include "tosser/hudson_steps.h"

#include "common/log.h"
#include "common/run_stats.h"
#include "msgbase/hudson/hudson_config.h"
#include "msgbase/hudson/hudson_temp.h"
#include "tosser/open_file.h"
#include "tosser/steps.h"

namespace morvo {

namespace {

// One set of options and one state for each direction serve the whole run; the functions below all
// work on these three objects.
HudsonOptions gOptions;
HudsonToss gToss;
HudsonScan gScan;

int OpenThroughTosser(std::string_view path, unsigned flags, plat::Share share,
                      plat::DosFile& out) {
  return OpenFile(path, flags, share, out);
}

// Refills the one options object in place, which is why callers may ignore the returned reference.
// The open hook is set after the settings are taken over, so it holds whatever that step leaves
// there.
HudsonOptions& Refreshed() {
  HudsonOptionsFromConfig(gOptions, static_cast<std::uint32_t>(RunStartTime()));
  gOptions.openFile = OpenThroughTosser;
  return gOptions;
}

}  // namespace

HudsonOptions& HudsonRunOptions() { return Refreshed(); }
HudsonToss& HudsonTossState() { return gToss; }
HudsonScan& HudsonScanState() { return gScan; }

// A message is counted only once it is stored, and one for board 0 is stored without being
// counted.
int StoreHudsonMessage(MessageRecord& message, unsigned board, bool keepSeenBy) {
  if (!gToss.open) return 1;
  (void)Refreshed();
  if (AddHudsonMessage(gToss, message, board, keepSeenBy) != 0) return 1;
  if (board != 0) ++gRunStats.pending.hudsonMessages;
  return 0;
}

int MarkHudsonSent(MessageRecord& message) {
  if (!gScan.open) return 1;
  (void)Refreshed();
  if (MarkHudsonExported(gScan, message) != 0) return 1;
  ++gRunStats.reported.hudsonMessages;
  return 0;
}

int UpdateMessageBaseFiles() { return UpdateHudsonBase(Refreshed()); }

void RecordHudsonBaseSize() { gRunStats.hudsonBaseSize = MeasureHudsonBase(Refreshed()); }

// Reports success in every case; whether the base is really open shows in gToss.open, which the
// storing, committing and closing steps test.
int OpenHudsonForNewMessages() {
  OpenHudsonForToss(Refreshed(), gToss);
  return 0;
}

int OpenHudsonForInput() {
  OpenHudsonForScan(Refreshed(), gScan);
  return 0;
}

int AddHudsonMessage(unsigned board, MessageRecord& msg) {
  return StoreHudsonMessage(msg, board, true);
}

// With the base closed there is nothing to commit, which counts as success.
int CommitHudsonMessages() {
  if (!gToss.open) return 0;
  (void)Refreshed();
  return CommitHudsonPacket(gToss);
}

// The two states are tested separately, so this may be called whichever of them is open, or
// neither.
void CloseHudsonBase() {
  if (gToss.open) {
    (void)Refreshed();
    CloseHudsonForToss(gToss);
  }
  if (gScan.open) CloseHudsonForScan(gScan);
}

}  // namespace morvo
