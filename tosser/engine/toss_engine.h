// The toss engine: for every message taken out of an inbound packet it
// decides what becomes of it and carries that out. Netmail goes to the
// netmail directory (or to the AreaMgr), echomail of a known active area is
// checked for its sender's rights and for duplicates, forwarded to the other
// connected nodes and stored in its Hudson board or JAM base; whatever
// cannot be placed goes to the bad-message board. Personal messages are
// also copied into the personal mail directory. Everything but JAM writes
// is provisional until the packet reader commits the packet.
#pragma once

#include <cstdint>

#include "common/message_record.h"
#include "common/node_address.h"
#include "common/unknown_areas.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

struct HudsonToss;

// ClassifyMessage results besides an area index.
inline constexpr int kClassNetmail = -1;
inline constexpr int kClassBad = -4;

// Stored-message targets and modes for the netmail writer.
inline constexpr int kStoredNetmailDir = -1;
inline constexpr int kStoredPersonalDir = -2;
inline constexpr int kStoredTemporary = 0;  // becomes a stored message when the packet commits
inline constexpr int kStoredAtOnce = 1;
inline constexpr int kStoredLocked = 2;     // temporary, written as a locked message

// What the engine knows of the packet the message came from.
struct TossPacketFacts {
  NodeAddress origin, destination;  // the packet header's; a zone of 0 is unknown
  int ownAka = 0;                   // own address the packet is addressed to
};

// Writes the message record as a stored message into `target` with `mode`.
// Returns 1 when it was written, 0 when not (the writer shows why and
// leaves no partial file).
using StoredMessageWriter = int (*)(MessageRecord& message, int target, int mode);

// The pieces the engine works with, installed by the command (tests install
// their own). A piece left nullptr:
// - `hudson`: no Hudson base is open; storing fails as a disk error, so the
//   packet stays.
// - `writeStoredMessage`: netmail cannot be written; a tossed netmail makes
//   the toss error a disk error, so the packet stays; personal copies are
//   skipped.
// - `isAreaMgrAddressee` / `processAreaMgrRequest`: no AreaMgr; a netmail
//   to it is stored as ordinary netmail.
struct TossEngineSetup {
  RunTables* tables = nullptr;
  UnknownAreaList* unknownAreas = nullptr;
  HudsonToss* hudson = nullptr;
  StoredMessageWriter writeStoredMessage = nullptr;
  bool (*isAreaMgrAddressee)(const char* toName) = nullptr;
  // 0 when the request was processed, -1 when the AreaMgr could not start.
  int (*processAreaMgrRequest)(MessageRecord& message) = nullptr;
};

// Installs `setup` (copied). Does not touch an open JAM base.
void SetTossEngine(const TossEngineSetup& setup);

// Classifies the message by its first line: an area index (0 or more),
// kClassNetmail, or kClassBad (shown: "Message has no valid area tag ",
// "Area is local: TAG ", "Area is not active: TAG ", "Unknown area: TAG ").
// The text is echomail when it begins with "AREA:" or SOH "AREA:" (that SOH
// is removed; a netmail's leading kludge keeps its SOH). The tag follows
// after blanks, at most 50 bytes, cut at the first control character and
// the first blank; a tag that is then empty or holds a byte outside
// 0x21-0x7E or a '"' is not valid. Found case-blind by binary search, then
// among the aliases (the AREA line is then rewritten to the real tag). An
// unknown tag is added to the unknown-area list with the packet's origin
// and own address index.
[[nodiscard]] int ClassifyMessage(MessageRecord& message, const TossPacketFacts& packet);

// Processes the message in `message` from the packet `packet`.
// `fromLocalDir`: the packet came from the "Local PKTs" directory (no
// security check); `noAreaMgr`: Toss /A. Failures are ORed into gTossError
// (a JAM failure sets it to 14).
void TossMessage(MessageRecord& message, const TossPacketFacts& packet, bool fromLocalDir,
                 bool noAreaMgr);

// The end of a packet's JAM writes: every base TossMessage holds locked
// since the packet's first message into it gets its header info written
// (active count and modCounter raised) and its lock released, so that no
// other program finds a base locked between two packets. Returns 0, or 1
// after "Can't write JAM message" (logged) when a header info could not be
// written (the lock is released all the same); gTossError is left alone.
[[nodiscard]] int FinishTossJamBases();

// Writes out the JAM messages TossMessage buffered for the packet (every
// held base). Returns 0, or 1 after a failed write-out ("Can't write JAM
// message" logged, gTossError set to 14): the base then holds none of the
// batch, and the packet must not be committed.
[[nodiscard]] int FlushTossJamBases();

// The end of a packet whose toss went through: the JAM messages buffered
// for it stay buffered (they are written out when the commit group is
// finished, a buffer is full or a base is given up), but their records go
// into the crash journal now, for all held bases in one write, and they
// are marked as kept (DropTossJamAppends no longer takes them back).
// Returns 0, or 1 after "Can't write JAM message" (logged, gTossError set
// to 14) when the journal could not be written: the packet must not be
// committed. A later failed write-out that loses such kept messages ends
// the run as a crash would ("Can't make the tossed packets permanent",
// errorlevel 1), for the next run's recovery to undo the commit group.
[[nodiscard]] int JournalTossJamBases();

// Forgets the JAM messages buffered and not written yet for the packet (a
// packet that failed or was stopped is tossed again later: nothing of them
// reaches a base, and nothing then needs withdrawing).
void DropTossJamAppends();

// Closes and releases the JAM bases left open by TossMessage, if any.
// Failures are logged ("Unable to close the JAM messagebase", "Unable to
// deinitialize the JAM messagebase") and set gTossError to 14.
void CloseTossJamBase();

// Gives up the JAM base used least recently (written out, its lock
// released and its files closed), for an open that found no file
// descriptor left. True when one was open. Failures as CloseTossJamBase.
[[nodiscard]] bool ReleaseTossJamBase();

// The area whose JAM base is open, or -1 (tests).
[[nodiscard]] int OpenJamArea();

}  // namespace morvo
