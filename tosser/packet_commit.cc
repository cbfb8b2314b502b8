// The per-packet commit sequence and the commit groups.
#include "tosser/packet_commit.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "common/log.h"
#include "common/run_state.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/sync_barrier.h"
#include "tosser/toss_journal.h"

namespace morvo {
namespace {

PacketCommitHooks gHooks;

// The packets committed in memory but not yet made durable.
struct CommitGroup {
  std::vector<std::string> paths;
  std::uint64_t bytes = 0;
  std::int64_t startMs = 0;
  std::uint32_t keysMark = 0;   // the ring's write position after the last packet
  std::size_t jamCovered = 0;   // JAM appends noted up to the last packet
};

CommitGroup gGroup;

int Run(int (*step)()) { return step != nullptr ? step() : 0; }

// Keys entered in the run ring between its last commit and `mark`.
std::uint32_t KeysSinceCommit(std::uint32_t mark) {
  constexpr auto kSlots = static_cast<std::uint32_t>(kDuplicateSlots);
  const std::uint32_t committed = RunDuplicates().committedIndex % kSlots;
  const std::uint32_t at = mark % kSlots;
  return at >= committed ? at - committed : at + kSlots - committed;
}

bool GroupFull() {
  return gGroup.paths.size() >= static_cast<std::size_t>(kCommitGroupPackets) ||
         gGroup.bytes >= kCommitGroupBytes || KeysSinceCommit(gGroup.keysMark) >= kCommitGroupKeys ||
         plat::MonotonicMs() - gGroup.startMs >= kCommitGroupMs;
}

}  // namespace

void SetPacketCommitHooks(const PacketCommitHooks& hooks) { gHooks = hooks; }

const PacketCommitHooks& GetPacketCommitHooks() { return gHooks; }

int CommitPacketToGroup(std::string_view packetPath) {
  // The outbound packets are committed only after the Hudson buffers were
  // written: a full disk must stop the packet before anything is final.
  // The JAM bases stay held for the group (their messages are written out
  // at the end of each packet).
  if (Run(gHooks.flushHudsonBuffers) != 0 || Run(gHooks.commitPackets) != 0 ||
      Run(gHooks.commitHudsonPacket) != 0) {
    gTossError |= kTossErrorDisk;
    return 1;
  }
  if (gHooks.markTemporaryMessages != nullptr) gHooks.markTemporaryMessages();
  gGroup.keysMark = gHooks.duplicateMark != nullptr ? gHooks.duplicateMark() : 0;
  gGroup.jamCovered = JournalPendingJamCount();
  if (gHooks.areaTable != nullptr) {
    for (std::size_t i = 0; i < gHooks.areaTable->count; ++i) {
      AreaEntry& area = gHooks.areaTable->entries[i];
      area.messages = area.pendingMessages;
      area.dupes = area.pendingDupes;
    }
  }
  if (gHooks.promoteCounts != nullptr) gHooks.promoteCounts();
  if (gGroup.paths.empty()) gGroup.startMs = plat::MonotonicMs();
  gGroup.paths.emplace_back(packetPath);
  std::uint64_t size = 0;
  if (plat::GetFileSize(packetPath, size) == plat::kDosOk) gGroup.bytes += size;
  const bool lowDisk = gHooks.outboundLowOnDisk != nullptr && gHooks.outboundLowOnDisk();
  return GroupFull() || lowDisk ? FinishCommitGroup() : 0;
}

int FinishCommitGroup() {
  if (gGroup.paths.empty()) return 0;
  CommitGroup group = std::move(gGroup);
  gGroup = CommitGroup{};
  // The JAM bases' header infos are written and their locks released
  // first, so that the barrier takes them too. Everything the packets
  // wrote (outbound packets, message bases, temporary messages) is on disk
  // before the record that calls it committed. From the record on, a run
  // that dies is completed by the next one's recovery (the renames, the
  // packets' deletion).
  if (Run(gHooks.finishJamBases) != 0 || plat::SyncWrittenFileSystems() != plat::kDosOk ||
      JournalRunCommitGroup(group.paths, group.keysMark, group.jamCovered) != 0) {
    // The packets stay, but what was done for them cannot be taken back
    // here (outbound data, Hudson and JAM messages): the run ends as a
    // crashed one would, and the next run's recovery undoes the group
    // from the journal's last commit record.
    HoldJournal();
    gTossError |= kTossErrorDisk;
    LogMessage("Can't make the tossed packets permanent", kLogError, kExitDiskError);
    return 1;
  }
  if (Run(gHooks.commitTemporaryMessages) != 0) {
    // Committed in the journal: the next run's recovery finishes the
    // renames and deletes the packets, and nothing later may replace that.
    HoldJournal();
    gTossError |= kTossErrorDisk;
    return 1;
  }
  if (gHooks.commitDuplicates != nullptr) gHooks.commitDuplicates(group.keysMark);
  int rc = 0;
  if (Run(gHooks.handOnPackets) != 0) {
    gTossError |= kTossErrorDisk;
    rc = 1;
  }
  for (const std::string& path : group.paths) {
    if (plat::DeleteFile(path) == plat::kDosOk) continue;
    char line[400];
    std::snprintf(line, sizeof line, "Unable to delete packet %s", path.c_str());
    LogMessage(line, kLogError);
    gTossError |= kTossErrorDisk;
    rc = 1;
  }
  return rc;
}

int CommitTossedPacket(std::string_view packetPath) {
  if (CommitPacketToGroup(packetPath) != 0) return 1;
  return FinishCommitGroup();
}

}  // namespace morvo
