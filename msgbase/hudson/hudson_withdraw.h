// Taking back what a killed toss appended to a Hudson base after its last
// commit. The files are cut back to the commit only while everything after
// it is provably the run's own; when another program stored messages after
// the crash, the run's uncommitted messages are marked deleted instead, so
// that the other program's messages stay where they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "msgbase/hudson/hudson_records.h"
#include "platform/dos_file.h"

namespace morvo {

// The last commit of a toss into a Hudson base, and how far its writes
// reached since (told by the append path before each write).
struct HudsonCommitPoint {
  std::string hdr, txt, idx, toIdx, info;  // the files
  std::uint32_t headers = 0, blocks = 0;    // committed
  std::array<std::uint8_t, kHudsonInfoSize> infoImage{};  // MSGINFO as committed
  bool hasPrint = false;       // there is a committed header, with
  std::uint32_t lastPrint = 0; // HudsonHeaderPrint of the last of them
  std::uint32_t extentHeaders = 0, extentBlocks = 0;  // the most the writes reached
  // CRC-32s of the MSGINFO records the run may have left (0 to 2 known):
  // another one means another program stored messages since.
  int infoCrcs = 0;
  std::uint32_t infoCrc[2] = {};
};

enum class HudsonWithdrawal {
  kCutBack,   // the files cut back to the commit, MSGINFO as committed
  kMarked,    // other messages after the run's: its uncommitted ones marked deleted
  kUnchanged, // the base was rewritten since (shorter, or another last committed header)
  kFailed,    // a file could not be read or written, or the lock not had
};

// Puts the base right after a kill. The sharing lock of the real base is
// held meanwhile when the files are the real ones. Another program stored
// messages since when a file reaches past the extent or MSGINFO is none of
// the records the run may have left. kMarked: a header past the commit
// gets the deleted mark when its number follows the committed ones and it
// is not a local message (the toss stores none); its MSGIDX and MSGTOIDX
// entries only when they are its own; MSGINFO is then counted anew from
// the headers.
[[nodiscard]] HudsonWithdrawal WithdrawHudsonTail(const HudsonCommitPoint& point);

// Counts `info` anew from the headers of MSGHDR (`hdr`, open for reading):
// totalMsgs and activeMsgs of the messages not deleted (a deleted one on a
// board outside 1 to 200 stays in the total, as Scan deletes), highMsg at
// least the highest number of a header. lowMsg is kept. False on a read error.
[[nodiscard]] bool CountHudsonInfo(plat::DosFile& hdr, HudsonInfo& info);

}  // namespace morvo
