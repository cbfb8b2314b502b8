// Taking back a message that a writer appended to a JAM base (or began to
// append) for a toss that was never committed. The message is marked
// deleted in place, so that messages another program appended after it
// stay where they are; only a half-written message that is still the last
// one of the base is cut off, as the writer itself does after a failed write.
#pragma once

#include <cstdint>

#include "msgbase/jam/jam_records.h"

namespace morvo {

// What identifies a message written by this system: the header fields
// known before it is written.
struct JamFingerprint {
  std::uint32_t subfieldLen = 0, txtLen = 0, dateWritten = 0, dateProcessed = 0, attribute = 0,
                msgIdCrc = 0, replyCrc = 0;
};
[[nodiscard]] JamFingerprint FingerprintOf(const JamMessageHeader& header);

enum class JamWithdrawal {
  kWithdrawn,  // marked deleted, cut off, or its index entry emptied
  kNothing,    // nothing of it is in the base (or the base is gone or was renumbered)
  kFailed,     // the base could not be opened, locked, read or written: try again later
};

// Withdraws message `msgNum` of the base `basePath` (path and name without
// extension) whose append began when .jdx, .jhr and .jdt were `idxBefore`,
// `hdrBefore` and `txtBefore` bytes long, with a header of `fingerprint`:
//   - a whole header of another fingerprint there: another program stored
//     its message after the writer died before its first write; nothing;
//   - whole (index entry, header and text written): the header gets the
//     deleted bit;
//   - not whole and the last message of the base: the three files are cut
//     back to the lengths before it;
//   - not whole with later messages after it: its index entry is emptied
//     (no header, no CRC).
// Then the header info's active count is counted anew from the headers.
// Works under the base's lock (`lockAttempts` tries, `lockPauseMs` apart).
// A second call for the same message finds it withdrawn and changes nothing.
[[nodiscard]] JamWithdrawal WithdrawJamMessage(const char* basePath, std::uint32_t msgNum,
                                               std::uint64_t idxBefore, std::uint64_t hdrBefore,
                                               std::uint64_t txtBefore,
                                               const JamFingerprint& fingerprint,
                                               int lockAttempts = 15,
                                               int lockPauseMs = 200);

// The number of messages of the open base of `jam` whose header is whole
// and not deleted; -1 on a read error. The current message changes.
struct JamContext;
[[nodiscard]] std::int64_t CountActiveJamMessages(JamContext& jam);

}  // namespace morvo
