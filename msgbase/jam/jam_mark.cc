// Sent marks of exported JAM messages.
#include "msgbase/jam/jam_mark.h"

#include <cstring>

#include "msgbase/jam/jam_base.h"
#include "platform/dos_error.h"
#include "platform/dos_system.h"

namespace morvo {

JamSentMark JamSentMarkOf(const JamMessageHeader& header, std::uint32_t hdrOffset) {
  return JamSentMark{header.msgNum, header.subfieldLen, header.txtLen, header.dateWritten,
                     header.msgIdCrc, hdrOffset};
}

namespace {

bool SameMessage(const JamMessageHeader& h, const JamSentMark& m) {
  return std::memcmp(h.signature, kJamSignature, sizeof kJamSignature) == 0 && h.msgNum == m.msgNum &&
         h.subfieldLen == m.subfieldLen && h.txtLen == m.txtLen && h.dateWritten == m.dateWritten &&
         h.msgIdCrc == m.msgIdCrc;
}

// Marks one message. False when a read or write failed.
bool MarkOne(JamContext& jam, const JamSentMark& m) {
  std::uint8_t image[jmh::kSize];
  JamMessageHeader h;
  std::uint64_t at = m.hdrOffset;
  // The header where it was when exported; looked up by its number when
  // it is not there any more.
  const std::int64_t got = jam.ops->readAt(jam, kJamHdrFile, at, image, sizeof image);
  if (got < 0) return false;
  bool found = got == static_cast<std::int64_t>(sizeof image);
  if (found) {
    DecodeJamMessageHeader(image, h);
    found = SameMessage(h, m);
  }
  if (!found) {
    // A number beyond the index, below the base or without a whole header
    // holds no message of the mark.
    if (!JamReadHeader(jam, m.msgNum, false) || !SameMessage(jam.header, m)) return true;
    h = jam.header;
    at = jam.index.hdrOffset;
  }
  if (h.attribute & (kJamDeleted | kJamSent)) return true;
  h.attribute |= kJamSent;
  h.dateProcessed = JamTimeNow();
  EncodeJamMessageHeader(h, image);
  return jam.ops->writeAt(jam, kJamHdrFile, at, image, sizeof image);
}

}  // namespace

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
  for (std::size_t i = 0; ok && i < marks.size(); ++i) ok = MarkOne(jam, marks[i]);
  if (jam.isLocked) (void)JamUnlock(jam, false);
  (void)JamClose(jam);
  (void)JamDeinit(jam);
  return ok;
}

}  // namespace morvo
