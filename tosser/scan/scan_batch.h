// The batches in which Scan and the bad-board retoss make their work
// permanent. While a batch fills, messages go into the outbound packets,
// temporary stored messages (*.MRV) and JAM bases, their duplicate keys
// into the ring, and the header changes they need are noted here. A full
// batch is passed on: its outbound packets committed (CommitPackets), what
// is committed set aside, and one sync barrier and one commit record of
// the crash journal, which names the packets, the temporaries and the
// header changes, made on the journal's worker while the next batch fills.
// It is completed before the next one is passed on: the packets committed
// whole handed on, the temporaries renamed, the header changes made
// (Hudson marks, moves and deletions; JAM sent marks), the duplicate keys
// committed. A kill before the record undoes the batch (its messages stay
// outgoing); a kill after it is finished by the next run's recovery, which
// makes the header changes the record names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/hudson/hudson_marks.h"
#include "msgbase/jam/jam_mark.h"
#include "recovery/toss_journal.h"

namespace morvo {

// A batch is finished at this many messages or bytes of message text.
inline constexpr std::size_t kScanBatchMessages = 1024;
inline constexpr std::uint64_t kScanBatchBytes = 8u << 20;

// Forgets everything (the start of a run).
void ResetScanBatch();

// One message of the batch and its text bytes.
void CountBatchMessage(std::uint64_t textBytes);
// A Hudson header change, a JAM sent mark of the base `base` (its real
// path without extension, see JamBaseIdentity).
void AddHudsonMark(const HudsonMark& mark);
void AddJamMark(const std::string& base, const JamSentMark& mark);
// True when the batch (or a failed earlier one) holds a change of that
// header or message: it is exported already and only waits for its mark.
[[nodiscard]] bool HudsonMarkPending(std::uint32_t position);
[[nodiscard]] bool JamMarkPending(const std::string& base, std::uint32_t msgNum);

[[nodiscard]] bool ScanBatchFull();

// Completes the batch passed on and passes the filling one on (when it
// holds anything). Hudson count changes of moves and deletions are also
// applied to the MSGINFO copies of an open Toss append state on the real
// files. Failures: a packet commit ("Disk-related error" at the end)
// undoes the filling batch (its temporaries deleted, its keys left
// uncommitted); a barrier or commit record that cannot be made ends the
// run ("Can't make the exported messages permanent", errorlevel 1) for the
// recovery to undo; temporaries that cannot be renamed keep the journal
// as it stands for the recovery; a header change that cannot be made is
// logged and kept for every later record of the run, so that a recovery
// makes it. All failures go into gTossError (14 for a JAM base). Returns
// 0 or 1.
[[nodiscard]] int FinishScanBatch();

// Everything made permanent and marked now: the batch passed on
// completed, the filling one passed on and completed, then the early
// close of the outbound packets after a low-disk notice. Before an export
// list is deleted and at the end of a scan step. Returns 0 or 1.
int SettleScanBatches();

// Gives the batch up after a failed export: its temporaries are deleted,
// its marks forgotten; its packet data, never committed, is cut off when
// the packets are closed and its keys stay uncommitted, so that its
// messages stay outgoing. Changes carried from earlier batches stay.
void AbandonScanBatch();

// The end of a scan step: the batches settled, or, when gTossError is set
// (an export failed: scanning stopped there), the batch passed on
// completed and the filling one given up.
void EndScanBatches();

// The header changes still to be made, for a commit record.
[[nodiscard]] JournalMarks PendingScanMarks();

// The identity of a JAM base path as the batch and ECHOMAIL.JAM compare
// it: the real path of its .jhr file without the extension, or the path as
// given when that cannot be had. Found once per path and run: the
// reference stays valid until the next run starts.
[[nodiscard]] const std::string& JamBaseIdentity(std::string_view jamPath);

}  // namespace morvo
