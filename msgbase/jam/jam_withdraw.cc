// Withdrawing the messages of an uncommitted toss from a JAM base.
#include "msgbase/jam/jam_withdraw.h"

#include "msgbase/jam/jam_base.h"
#include "platform/dos_error.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// File lengths in bytes, signed so that a failed size query can be told from an empty file.
struct Sizes {
  std::int64_t idx, hdr, txt;
};

Sizes SizesOf(JamContext& jam) {
  return {jam.ops->size(jam, kJamIdxFile), jam.ops->size(jam, kJamHdrFile),
          jam.ops->size(jam, kJamTxtFile)};
}

// Cuts a file only when it is longer than `length`. An append that stopped early may not have
// reached this file, and truncating to a greater length must not extend it.
bool CutTo(JamContext& jam, int file, std::int64_t size, std::uint64_t length) {
  if (size <= static_cast<std::int64_t>(length)) return true;
  return jam.ops->truncate(jam, file, length);
}

// The deleted bit is masked on both sides, so a message already marked is still recognised:
// 0x81000001 matches 0x01000001. Fields outside the fingerprint, such as timesRead, may have
// changed since.
bool Matches(const JamMessageHeader& h, const JamFingerprint& f) {
  return h.subfieldLen == f.subfieldLen && h.txtLen == f.txtLen &&
         h.dateWritten == f.dateWritten && h.dateProcessed == f.dateProcessed &&
         (h.attribute & ~kJamDeleted) == (f.attribute & ~kJamDeleted) &&
         h.msgIdCrc == f.msgIdCrc && h.replyCrc == f.replyCrc;
}

// Needs the lock held and jam.info loaded. The checks follow the writer's order of index, header,
// text, so the first incomplete part shows how far the append got.
JamWithdrawal Withdraw(JamContext& jam, std::uint32_t msgNum, std::uint64_t idxBefore,
                       std::uint64_t hdrBefore, std::uint64_t txtBefore,
                       const JamFingerprint& fingerprint) {
  const Sizes sizes = SizesOf(jam);
  if (sizes.idx < 0 || sizes.hdr < 0 || sizes.txt < 0) return JamWithdrawal::kFailed;
  // With base 1, message 5 belongs at (5 - 1) * 8 = 32, which must equal idxBefore. Testing msgNum
  // < base first keeps the unsigned subtraction from wrapping.
  const std::uint32_t base = jam.info.baseMsgNum;
  // A base renumbered or cut since (a maintenance run) no longer holds the
  // message where the writer put it.
  if (msgNum < base || static_cast<std::uint64_t>(msgNum - base) * jix::kSize != idxBefore ||
      sizes.idx < static_cast<std::int64_t>(idxBefore))
    return JamWithdrawal::kNothing;
  const auto idxEnd = static_cast<std::int64_t>(idxBefore + jix::kSize);
  if (sizes.idx < idxEnd) {
    // The index entry was never written whole: the writer stopped at its
    // first step, so nothing of the message is elsewhere.
    if (sizes.idx == static_cast<std::int64_t>(idxBefore)) return JamWithdrawal::kNothing;
    // One to seven bytes of the entry are there; cutting them off leaves the index a whole number
    // of records.
    return jam.ops->truncate(jam, kJamIdxFile, idxBefore) ? JamWithdrawal::kWithdrawn
                                                          : JamWithdrawal::kFailed;
  }
  if (!JamReadIndex(jam, msgNum)) return JamWithdrawal::kFailed;
  if (jam.index.hdrOffset == kJamNoMessage) return JamWithdrawal::kNothing;  // emptied before
  if (jam.index.hdrOffset != hdrBefore) return JamWithdrawal::kNothing;      // not the writer's
  // A header that is too short, unreadable or numbered differently counts as not whole rather than
  // as an error, and leads to the cut or the emptied entry below.
  const bool header = sizes.hdr >= static_cast<std::int64_t>(hdrBefore + jmh::kSize) &&
                      JamReadHeader(jam, msgNum, false) && jam.header.msgNum == msgNum;
  if (header && !Matches(jam.header, fingerprint)) return JamWithdrawal::kNothing;
  // Whole means that subfields and text both end inside their files. With hdrBefore 1024 and
  // subfieldLen 100, the .jhr must hold at least 1024 + 76 + 100 = 1200 bytes. The sums are
  // 64-bit, so large field values cannot wrap.
  if (header && jam.header.txtOffset == txtBefore &&
      hdrBefore + jmh::kSize + jam.header.subfieldLen <= static_cast<std::uint64_t>(sizes.hdr) &&
      std::uint64_t{jam.header.txtOffset} + jam.header.txtLen <=
          static_cast<std::uint64_t>(sizes.txt)) {
    // An earlier call or another program has marked it already, so nothing is written.
    if (jam.header.attribute & kJamDeleted) return JamWithdrawal::kNothing;
    jam.header.attribute |= kJamDeleted;
    return JamWriteHeader(jam, msgNum) ? JamWithdrawal::kWithdrawn : JamWithdrawal::kFailed;
  }
  if (sizes.idx == idxEnd) {
    // Not whole and still the last message: finish the writer's own roll-back.
    const bool ok = CutTo(jam, kJamIdxFile, sizes.idx, idxBefore) &&
                    CutTo(jam, kJamHdrFile, sizes.hdr, hdrBefore) &&
                    CutTo(jam, kJamTxtFile, sizes.txt, txtBefore);
    return ok ? JamWithdrawal::kWithdrawn : JamWithdrawal::kFailed;
  }
  // Later messages follow, so a cut would take them too. Emptying the entry in place keeps their
  // numbers, which come from their positions in the index.
  jam.index.userCrc = kJamNoCrc;
  jam.index.hdrOffset = kJamNoMessage;
  return JamWriteIndex(jam, msgNum) ? JamWithdrawal::kWithdrawn : JamWithdrawal::kFailed;
}

}  // namespace

// The values are listed in the declaration order of JamFingerprint; changing one order without the
// other would silently mix up fields.
JamFingerprint FingerprintOf(const JamMessageHeader& h) {
  return {h.subfieldLen, h.txtLen,    h.dateWritten, h.dateProcessed,
          h.attribute,   h.msgIdCrc,  h.replyCrc};
}

std::int64_t CountActiveJamMessages(JamContext& jam) {
  const std::int64_t idx = jam.ops->size(jam, kJamIdxFile);
  if (idx < 0) return -1;
  const std::uint32_t base = jam.info.baseMsgNum;
  // The division drops a partial record at the end: 44 bytes count as 5 records.
  const auto records = static_cast<std::uint64_t>(idx) / jix::kSize;
  std::int64_t active = 0;
  // base + i is computed in 64 bits, so the loop stops at the highest message number instead of
  // wrapping to 0.
  for (std::uint64_t i = 0; i < records && base + i <= 0xFFFFFFFFu; ++i) {
    const auto n = static_cast<std::uint32_t>(base + i);
    if (!JamReadIndex(jam, n)) return -1;
    if (jam.index.hdrOffset == kJamNoMessage) continue;
    if (!JamReadHeader(jam, n, false)) continue;  // no whole header: not a message
    if (jam.header.msgNum == n && (jam.header.attribute & kJamDeleted) == 0) ++active;
  }
  return active;
}

// Opens the base in a context of its own, withdraws under the lock, then recounts the active
// messages before the header info is written.
JamWithdrawal WithdrawJamMessage(const char* basePath, std::uint32_t msgNum,
                                 std::uint64_t idxBefore, std::uint64_t hdrBefore,
                                 std::uint64_t txtBefore, const JamFingerprint& fingerprint,
                                 int lockAttempts, int lockPauseMs) {
  // A lock this process still holds on the base in held mode would refuse
  // the withdrawal's own.
  (void)JamEndHolds(basePath);
  JamContext jam;
  if (!JamInit(jam, basePath, kJamWorkBufferSize)) return JamWithdrawal::kFailed;
  if (!JamOpen(jam)) {
    // Read before JamDeinit, while the context still holds the error of the open. A missing base
    // has nothing to withdraw; other errors ask for another try.
    const bool gone = jam.osError == plat::kFileNotFound || jam.osError == plat::kPathNotFound;
    (void)JamDeinit(jam);
    return gone ? JamWithdrawal::kNothing : JamWithdrawal::kFailed;
  }
  bool locked = false;
  // There is no pause before the first try, so the defaults of 15 tries and 200 ms sleep at most
  // 14 * 200 = 2800 ms.
  for (int attempt = 0; attempt < lockAttempts && !locked; ++attempt) {
    if (attempt > 0 && lockPauseMs > 0) plat::SleepMs(lockPauseMs);
    locked = JamLock(jam, true);
  }
  JamWithdrawal result = JamWithdrawal::kFailed;
  if (locked) {
    result = Withdraw(jam, msgNum, idxBefore, hdrBefore, txtBefore, fingerprint);
    // The count and the header info are written only after a change. In the other cases the lock
    // is left for JamClose to release.
    if (result == JamWithdrawal::kWithdrawn) {
      const std::int64_t active = CountActiveJamMessages(jam);
      if (active >= 0) jam.info.activeMsgs = static_cast<std::uint32_t>(active);
      if (active < 0 || !JamUnlock(jam, true)) result = JamWithdrawal::kFailed;
    }
  }
  (void)JamClose(jam);
  (void)JamDeinit(jam);
  return result;
}

}  // namespace morvo
