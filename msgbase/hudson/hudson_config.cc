// Hudson settings from gConfig.
#include "msgbase/hudson/hudson_config.h"

#include "common/bytes.h"
#include "common/config_record.h"

namespace morvo {

// Copies the run's settings out of the global gConfig into HudsonOptions, testing one bit of
// mbOptions for each switch and cutting the base path at its NUL or at the end of its field.
void HudsonOptionsFromConfig(HudsonOptions& o, std::uint32_t runStartTime) {
  const ConfigRecord& c = gConfig;
  o.baseDir.assign(c.bbsPath, FixedLength(c.bbsPath, sizeof c.bbsPath));
  o.sharing = (c.mbOptions & kMbSharing) != 0;
  o.quickToss = (c.mbOptions & kMbQuickToss) != 0;
  o.removeRe = (c.mbOptions & kMbRemoveRe) != 0;
  o.removeLfSoftCr = (c.mbOptions & kMbRemoveLfSoftCr) != 0;
  o.updateTextAfterScan = (c.mbOptions & kMbUpdateTextAfterScan) != 0;
  o.sortNew = (c.mbOptions & kMbSortNew) != 0;
  o.useSubject = (c.mbOptions & kMbUseSubject) != 0;
  o.updateReplyChains = (c.mbOptions & kMbUpdateReplyChains) != 0;
  o.badBoard = c.badBoard;
  o.dupBoard = c.dupBoard;
  // Own addresses 0 to 11 carry a netmail board each.
  for (std::size_t k = 0; k < sizeof o.netmailBoards / sizeof o.netmailBoards[0]; ++k) {
    // The bound is the size of the destination array, so netmailBoard in the configuration needs
    // at least as many entries.
    o.netmailBoards[k] = c.netmailBoard[k];
  }
  o.runStartTime = runStartTime;
}

}  // namespace morvo
