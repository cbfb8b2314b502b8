// What is done when all messages of an inbound packet are read: the steps
// that make the packet's results permanent, in their fixed order, and the
// table of routines through which the tosser's other pieces take part.
#pragma once

#include <string_view>

#include "common/dupe_db.h"
#include "common/run_stats.h"
#include "tosser/tables/run_tables.h"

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
  // Turns the temporary netmail and personal files set aside for a durable
  // group into stored messages (CommitSealedTemporaryMessages): 0 or an
  // error.
  int (*commitTemporaryMessages)() = nullptr;
  // When a group is committed: sets its outbound packets committed whole
  // aside for its commit (SealCommittedPackets).
  void (*sealPackets)() = nullptr;
  // After a group is durable: hands on those packets
  // (HandOnCommittedPackets): 0 or an error.
  int (*handOnPackets)() = nullptr;
  // With no commit under way: the early close after a low-disk notice
  // (FreeDiskSpaceIfLow): 0 or an error.
  int (*freeDiskSpace)() = nullptr;
  // True when the outbound disk runs low (OutboundLowOnDisk): the group is
  // finished at once, so that the early close hands on durable mail only.
  bool (*outboundLowOnDisk)() = nullptr;
  // Marks the temporary files written so far as a committed packet's
  // (MarkTemporaryMessagesCommitted).
  void (*markTemporaryMessages)() = nullptr;
  // Sets the marked ones aside for the group's commit (SealTemporaryMessages).
  void (*sealTemporaryMessages)() = nullptr;
  // The run ring's write position after a packet, and the commit of the
  // keys up to such a position.
  std::uint32_t (*duplicateMark)() = &RunDuplicateMark;
  void (*commitDuplicates)(std::uint32_t mark) = &CommitRunDuplicatesUpTo;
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

// A toss commits its packets in groups: each packet's results are made
// final in memory as it ends, and a group of them is made durable at once,
// with one sync barrier and one commit record of the crash journal, before
// their packet files are deleted. A crash before that undoes the whole
// group from the previous record, and its packets are tossed again. A full
// group's barrier and record are made on a worker thread while the next
// group is tossed. Once both are done (checked when the next group is
// full) the group is completed, and its packet files are deleted by the
// next group's worker ahead of that group's barrier; FinishCommitGroup
// completes and deletes everything at once.
//
// CommitPacketToGroup, for the packet `packetPath` whose messages were all
// read, in this order: flush the Hudson buffers; commit the outbound
// packets (with the disk check); commit the Hudson packet; mark the
// temporary messages and the duplicate keys as the packet's; promote the
// counts; add the packet to the group. When the group is full
// (kCommitGroupPackets packets, kCommitGroupBytes bytes of packets,
// kCommitGroupKeys keys, or kCommitGroupMs since its first packet), the
// group before it is completed and this one is passed on; when the outbound
// disk runs low, FinishCommitGroup runs. A failing step ORs kTossErrorDisk
// into gTossError and ends the sequence, so the packet file stays to be
// tossed again. Returns 0 or 1.
inline constexpr int kCommitGroupPackets = 64;
inline constexpr std::uint64_t kCommitGroupBytes = 8u << 20;
inline constexpr std::uint32_t kCommitGroupKeys = 8192;
// The JAM bases a group stores into stay locked until it is passed on:
// the time limit also bounds how long another program may wait for one.
inline constexpr std::int64_t kCommitGroupMs = 1000;
[[nodiscard]] int CommitPacketToGroup(std::string_view packetPath);

// Makes every group durable and deletes its packets: a group passed on
// is completed, then the open group is passed on and completed, then the
// early close after a low-disk notice runs. Passing a group on: the JAM
// bases finished (header infos written, locks released), the temporary
// messages and the outbound packets committed whole set aside, the sync
// barrier and the journal's commit record started. Completing it: both
// waited for, the temporary messages renamed into stored messages, the
// duplicate keys committed, the packets handed on, the packet files
// deleted. When the barrier or the record fails, the journal is held (the
// next run undoes the group) and kTossErrorDisk is set; the packets stay
// ("Can't make the tossed packets permanent", errorlevel 1). A packet file
// that cannot be deleted after everything was committed is logged as an
// error and also sets kTossErrorDisk (tossing it again would store its
// messages twice). Returns 0, or 1 on any failure.
[[nodiscard]] int FinishCommitGroup();

// Both for one packet: CommitPacketToGroup, then FinishCommitGroup.
// Returns 0 when the packet was committed and deleted, else 1.
[[nodiscard]] int CommitTossedPacket(std::string_view packetPath);

}  // namespace morvo
