// The AreaMgr in the netmail scan and the toss engine.
#include "tosser/areamgr/areamgr_hooks.h"

#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/log.h"
#include "common/config_record.h"
#include "common/run_state.h"
#include "common/stored_message.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "recovery/journal_steps.h"
#include "recovery/toss_journal.h"
#include "tosser/areamgr/areamgr.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/netmail/netmail_scan.h"

namespace morvo {
namespace {

// The request file as it stands with Received added: the kept copy.
std::int64_t WriteKeptCopy(const std::string& path, std::uint16_t attribute) {
  std::string file;
  if (plat::ReadWholeFile(path, file) != plat::kDosOk || file.size() < smh::kSize) return -1;
  std::vector<std::uint8_t> image(file.begin(), file.end());
  PutWord(image, smh::attribute.off, static_cast<std::uint16_t>(attribute | kMsgReceived));
  return WriteStoredImage(image, kTargetNetmail, kWriteTemporary | kWriteOwnerOnly);
}

// A step after the commit record failed: the next run's recovery finishes
// the request from the record.
void LeaveToRecovery(std::string_view what, const std::string& path) {
  std::string text(what);
  text.append(path);
  LogMessage(text, kLogError, 0);
  HoldJournal();
  gTossError |= kTossErrorDisk;
}

}  // namespace

bool IsAreaMgrAddresseeName(const char* toName) {
  return toName != nullptr && IsAreaMgrAddressee(toName);
}

void InstallAreaMgrScanHooks() {
  NetmailScanHooks hooks = GetNetmailScanHooks();
  hooks.isAreaMgrAddressee = &IsAreaMgrAddressee;
  hooks.processAreaMgrRequest = &ProcessAreaMgrRequest;
  hooks.finishAreaMgrRequest = &FinishStoredAreaMgrRequest;
  SetNetmailScanHooks(hooks);
}

void FinishStoredAreaMgrRequest(std::uint32_t, const std::string& path, std::uint16_t attribute) {
  if (AreaMgrRequestFailed()) {
    DiscardTemporaryMessages();
    return;
  }
  const bool keep = (gConfig.mgrOptions & kMgrKeepRequests) != 0;
  const std::int64_t copy = keep ? WriteKeptCopy(path, attribute) : -1;
  if (keep && copy < 0) {
    DiscardTemporaryMessages();
    gTossError |= kTossErrorDisk;
    return;
  }
  // From this record on the request is answered: the recovery renames what
  // it names and deletes the request file.
  if (JournalRunCommit(path, true) != 0) {
    DiscardTemporaryMessages();
    gTossError |= kTossErrorDisk;
    return;
  }
  if (CommitTemporaryMessages() != 0) {
    LeaveToRecovery("Can't finish the AreaMgr request ", path);
    return;
  }
  if (plat::DeleteFile(path) != plat::kDosOk) {
    LeaveToRecovery("Can't delete the AreaMgr request ", path);
    return;
  }
  if (keep) {
    const std::int64_t stored = CommittedStoredNumber(static_cast<std::uint32_t>(copy));
    if (stored >= 0)
      MoveStoredMessage(StoredMessagePath(NetmailDirectory(), static_cast<std::uint32_t>(stored)),
                        ReceivedNetmailDirectory());
  }
}

}  // namespace morvo
