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
  // After a group is durable: hands on the outbound packets committed
  // whole (HandOnCommittedPackets): 0 or an error.
  int (*handOnPackets)() = nullptr;
  // True when the outbound disk runs low (OutboundLowOnDisk): the group is
  // finished at once, so that the early close hands on durable mail only.
  bool (*outboundLowOnDisk)() = nullptr;
  // Marks the temporary files written so far as a committed packet's
  // (MarkTemporaryMessagesCommitted).
  void (*markTemporaryMessages)() = nullptr;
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
// group from the previous record, and its packets are tossed again.
//
// CommitPacketToGroup, for the packet `packetPath` whose messages were all
// read, in this order: flush the Hudson buffers; commit the outbound
// packets (with the disk check); commit the Hudson packet; mark the
// temporary messages and the duplicate keys as the packet's; promote the
// counts; add the packet to the group, and finish the group when it is full
// (kCommitGroupPackets packets, kCommitGroupBytes bytes of packets,
// kCommitGroupKeys keys, or kCommitGroupMs since its first packet). A
// failing step ORs kTossErrorDisk into gTossError and ends the sequence, so
// the packet file stays to be tossed again. Returns 0 or 1.
inline constexpr int kCommitGroupPackets = 64;
inline constexpr std::uint64_t kCommitGroupBytes = 8u << 20;
inline constexpr std::uint32_t kCommitGroupKeys = 8192;
// The JAM bases a group stores into stay locked until it is finished:
// the time limit also bounds how long another program may wait for one.
inline constexpr std::int64_t kCommitGroupMs = 1000;
[[nodiscard]] int CommitPacketToGroup(std::string_view packetPath);

// Makes the group durable: the JAM bases finished (header infos written,
// locks released), the sync barrier, the journal's commit record,
// the temporary messages renamed into stored messages, the duplicate keys
// committed, the packet files deleted. When the barrier or the record
// fails, the journal is held (the next run undoes the group) and
// kTossErrorDisk is set; the packets stay. A packet file that cannot be
// deleted after everything was committed is logged as an error and also
// sets kTossErrorDisk (tossing it again would store its messages twice).
// Nothing is done for an empty group. Returns 0, or 1 on any failure.
[[nodiscard]] int FinishCommitGroup();

// Both for one packet: CommitPacketToGroup, then FinishCommitGroup.
// Returns 0 when the packet was committed and deleted, else 1.
[[nodiscard]] int CommitTossedPacket(std::string_view packetPath);

}  // namespace morvo
