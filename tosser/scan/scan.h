// Scan: the outbound half of every conference. Messages written on this
// system and marked outgoing in the Hudson base (ECHOMAIL.BBS and
// NETMAIL.BBS, or the whole base) and in the JAM bases (ECHOMAIL.JAM, or
// every base) are exported: netmail into the netmail directory, echomail
// with tear line, origin, AREA, SEEN-BY and PATH lines into the outbound
// packets of the area's nodes. Also the retoss of the bad-message board
// (Toss /B), which moves its messages into the areas that now exist.
//
// What is exported is made permanent in bounded batches (scan_batch.h): a
// message is marked sent only after the commit record that names its
// packets, its stored messages and its mark, so that a kill at any moment
// neither loses a message nor sends it twice.
#pragma once

#include <cstdint>

#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_options.h"
#include "msgbase/hudson/hudson_read.h"
#include "recovery/toss_journal.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

// The command's pieces Scan works with. A piece left nullptr:
// - `hudson` (or a scan state not open): the Hudson base is taken as empty;
// - `toss`: the retoss has no append state to keep in step.
struct ScanSetup {
  RunTables* tables = nullptr;
  const HudsonOptions* hudsonOptions = nullptr;
  HudsonScan* hudson = nullptr;  // Scan: the base open for input
  HudsonToss* toss = nullptr;    // Toss: the base open for new messages
};
// Installs `setup` (copied) and starts a new run: tear line and batch
// state are forgotten.
void SetScanSetup(const ScanSetup& setup);

// The JAM scan (Scan unless /H or /N): ECHOMAIL.JAM of the message base
// directory, or every JAM base with /S or "Scan always"; sets the reported
// jamMessages to the number of JAM messages exported. Shows "Scanning JAM
// message bases for outgoing messages...", "Rescanning all JAM areas",
// "Rescanning selected JAM areas", "Scanning JAM area %s..." and "No new
// outgoing messages". Failures go into gTossError (14 for a JAM base).
void ScanJamBases(std::uint32_t switchMask);

// The Hudson scan (Scan unless /J): ECHOMAIL.BBS (not with /N) and
// NETMAIL.BBS (not with /E), and the whole base when a list held a
// position that was no outgoing message of its kind (or with /S or "Scan
// always"). A system without Hudson files has an empty base. Failures go
// into gTossError.
void ScanHudsonBase(std::uint32_t switchMask);

// The retoss of the bad-message board (Toss /B), run after the Toss's first
// commit record: every message of the bad board whose area now exists is
// moved into it (Hudson board, JAM base) or, for a pass-through area,
// deleted; messages that carry "MORVO BAD:" (a security violation) stay.
// A message whose duplicate key is in the ring already is deleted from the
// bad board instead of being stored a second time.
void RetossBadBoard();

// For the crash journal's commit records: the header changes the current
// batch and earlier failed ones still have to make, and the packets of
// AreaMgr rescans under way.
void ListScanJournal(JournalSources& sources);

}  // namespace morvo
