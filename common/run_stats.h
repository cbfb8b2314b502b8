// The tosser's run counters and the run-wide flags the command frame reads
// at the end. Counters are 32-bit; the printed formats stay "%u".
#pragma once

#include <cstdint>

namespace morvo {

struct RunCounters {
  std::uint32_t netmailWritten = 0;   // "Netmail:" messages written into the netmail directory
  std::uint32_t personalWritten = 0;  // "Personal:" copies in the personal mail directory
  std::uint32_t sysopNetmail = 0;     // tossed netmail addressed to the sysop
  std::uint32_t hudsonMessages = 0;   // "Hudson:" stored into (Toss, Import) or sent out of (Scan) the Hudson base
  std::uint32_t jamMessages = 0;      // "JAMbase:" stored into JAM bases; after Scan, sent out of them
  std::uint32_t baseNetmail = 0;      // "Msgbase net:" netmail moved between base and netmail directory
  std::uint32_t baseEchomail = 0;     // "echo:" echomail stored (Toss) or sent out (Scan)
  std::uint32_t baseDupes = 0;        // "dup:" duplicates found while tossing
  std::uint32_t baseBad = 0;          // "bad:" messages stored on the bad-message board
  std::uint32_t netDirChanges = 0;    // netmail files created or rewritten in the netmail directory
};

// `reported` is what the frame prints; `pending` is counted while one
// packet (or one imported message) is processed and moves into `reported`
// only when its results are permanent (PromotePendingStats), or is dropped.
struct RunStats {
  RunCounters reported;
  RunCounters pending;
  std::uint32_t hudsonBaseSize = 0;  // message headers in the Hudson base before the run
};

extern RunStats gRunStats;

// Adds every pending counter to the reported one and zeroes the pending ones.
void PromotePendingStats();
// Forgets the pending counters (the packet stays to be tossed again).
void DropPendingStats();

// The netmail-moved flag: 0 nothing moved; 1 a *.MSG was moved or killed;
// 2 set after the first AreaMgr request. Any value but 0 counts as set.
extern int gNetmailMoved;
// Set together with gStopFlag by the mail-bomb protection, to tell it from Ctrl-Break.
extern bool gMailBombStop;
// The last result of updating the actual message base files: 0 success.
extern int gUpdateResult;

// Zeroes the counters and the flags above (program start, tests).
void ResetRunStats();

}  // namespace morvo
