// Sent marks of exported JAM messages.
#include "msgbase/jam/jam_mark.h"

#include "msgbase/jam/jam_base.h"
#include "platform/dos_error.h"
#include "platform/dos_system.h"

namespace morvo {

JamSentMark JamSentMarkOf(const JamMessageHeader& header) {
  return JamSentMark{header.msgNum, header.subfieldLen, header.txtLen, header.dateWritten,
                     header.msgIdCrc};
}

bool MarkJamMessagesSent(const char* basePath, std::span<const JamSentMark> marks, int lockAttempts,
                         int lockPauseMs) {
  if (marks.empty()) return true;
  // A lock this process holds on the base in held mode would refuse ours.
  (void)JamEndHolds(basePath);
  JamContext jam;
  if (!JamInit(jam, basePath, kJamWorkBufferSize)) return false;
  if (!JamOpen(jam)) {
    const bool gone = jam.osError == plat::kFileNotFound || jam.osError == plat::kPathNotFound;
    (void)JamDeinit(jam);
    return gone;
  }
  bool ok = false;
  for (int attempt = 0; attempt < lockAttempts && !ok; ++attempt) {
    if (attempt > 0 && lockPauseMs > 0) plat::SleepMs(lockPauseMs);
    ok = JamLock(jam, false);
  }
  for (std::size_t i = 0; ok && i < marks.size(); ++i) {
    const JamSentMark& m = marks[i];
    // A number beyond the index, below the base or without a whole
    // header holds no message of the mark.
    if (!JamReadHeader(jam, m.msgNum, false)) continue;
    const JamMessageHeader& h = jam.header;
    if (h.msgNum != m.msgNum || h.subfieldLen != m.subfieldLen || h.txtLen != m.txtLen ||
        h.dateWritten != m.dateWritten || h.msgIdCrc != m.msgIdCrc)
      continue;
    if (h.attribute & (kJamDeleted | kJamSent)) continue;
    ok = JamMarkProcessed(jam);
  }
  if (jam.isLocked) (void)JamUnlock(jam, false);
  (void)JamClose(jam);
  (void)JamDeinit(jam);
  return ok;
}

}  // namespace morvo
