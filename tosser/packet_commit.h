// What is done when all messages of an inbound packet are read: the steps
// that make the packet's results permanent, in their fixed order, and the
// table of routines through which the tosser's other pieces take part.
#pragma once

#include <string_view>

#include "common/run_stats.h"
#include "tosser/dupe_db.h"
#include "tosser/run_tables.h"

namespace morvo {

// The steps of the per-packet commit that belong to other pieces of the
// tosser. Each routine works on that piece's own run state. A routine left
// nullptr is a step with nothing to do, taken as successful. Steps whose
// run state is global start out as the real routine.
struct PacketCommitHooks {
  // Writes the header info of the JAM bases the packet's messages went to
  // and releases their locks (FinishTossJamBases): 0 or an error.
  int (*finishJamBases)() = nullptr;
  // Writes the buffered Hudson messages (FlushHudsonBuffers): 0 or an error.
  int (*flushHudsonBuffers)() = nullptr;
  // Records the outbound packets' lengths and checks the free disk space
  // (CommitPackets): 0 or an error.
  int (*commitPackets)() = nullptr;
  // Makes the Hudson messages permanent and promotes their counters
  // (CommitHudsonPacket): 0 or an error.
  int (*commitHudsonPacket)() = nullptr;
  // Turns the temporary netmail and personal files into stored messages
  // (CommitTemporaryMessages): 0 or an error.
  int (*commitTemporaryMessages)() = nullptr;
  // Commits the duplicate keys of the packet in the run's ring.
  void (*commitDuplicates)() = static_cast<void (*)()>(&CommitDuplicates);
  // The command's area table: every area's pendingMessages and
  // pendingDupes are copied into its messages and dupes when the packet
  // is committed. nullptr: no areas.
  AreaTable* areaTable = nullptr;
  // Promotes the pending run counters (after the areas' counts).
  void (*promoteCounts)() = PromotePendingStats;
  // Closes the outbound packet files left open (CloseOpenPackets); run at
  // the end of every packet, committed or not.
  void (*closeOpenPackets)() = nullptr;
};

// Installs the routines (the tosser's set-up does this once per command;
// tests install recording ones). Copies `hooks`.
void SetPacketCommitHooks(const PacketCommitHooks& hooks);
[[nodiscard]] const PacketCommitHooks& GetPacketCommitHooks();

// Makes the results of the packet `packetPath` permanent, in this order:
// finish the JAM bases; flush the Hudson buffers; commit the outbound packets (with the disk
// check); commit the Hudson packet; commit the temporary messages; commit
// the duplicate keys; delete the packet file; promote the counts. The first
// failing step ORs kTossErrorDisk into gTossError and ends the sequence, so
// the packet file stays to be tossed again. A packet file that cannot be
// deleted after everything was committed is logged as an error and also
// sets kTossErrorDisk (tossing it again would store its messages twice),
// but its counts are promoted since its messages are stored.
// Returns 0 when the packet was committed and deleted, else 1.
[[nodiscard]] int CommitTossedPacket(std::string_view packetPath);

}  // namespace morvo
