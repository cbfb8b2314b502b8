// The per-packet commit sequence.
#include "tosser/packet_commit.h"

#include <cstdio>

#include "common/log.h"
#include "common/run_state.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/sync_barrier.h"
#include "tosser/toss_journal.h"

namespace morvo {
namespace {

PacketCommitHooks gHooks;

int Run(int (*step)()) { return step != nullptr ? step() : 0; }

}  // namespace

void SetPacketCommitHooks(const PacketCommitHooks& hooks) { gHooks = hooks; }

const PacketCommitHooks& GetPacketCommitHooks() { return gHooks; }

int CommitTossedPacket(std::string_view packetPath) {
  // The outbound packets are committed only after the Hudson buffers were
  // written: a full disk must stop the packet before anything is permanent.
  // The journal's commit point comes before the temporary messages are
  // renamed: from there on a run that dies is completed by the next one's
  // recovery (the renames, the packet's deletion). Before the commit record
  // one sync barrier puts everything the packet wrote on disk (outbound
  // packets, message bases, temporary messages); the JAM bases' header
  // infos are written first, so that the barrier takes them too.
  if (Run(gHooks.finishJamBases) != 0 || Run(gHooks.flushHudsonBuffers) != 0 ||
      Run(gHooks.commitPackets) != 0 || Run(gHooks.commitHudsonPacket) != 0 ||
      plat::SyncWrittenFileSystems() != plat::kDosOk || JournalRunCommit(packetPath, true) != 0) {
    gTossError |= kTossErrorDisk;
    return 1;
  }
  if (Run(gHooks.commitTemporaryMessages) != 0) {
    // Committed in the journal: the next run's recovery finishes the
    // renames and deletes the packet, and nothing later may replace that.
    HoldJournal();
    gTossError |= kTossErrorDisk;
    return 1;
  }
  if (gHooks.commitDuplicates != nullptr) gHooks.commitDuplicates();
  const int deleted = plat::DeleteFile(packetPath);
  if (gHooks.areaTable != nullptr) {
    for (std::size_t i = 0; i < gHooks.areaTable->count; ++i) {
      AreaEntry& area = gHooks.areaTable->entries[i];
      area.messages = area.pendingMessages;
      area.dupes = area.pendingDupes;
    }
  }
  if (gHooks.promoteCounts != nullptr) gHooks.promoteCounts();
  if (deleted != plat::kDosOk) {
    char line[400];
    std::snprintf(line, sizeof line, "Unable to delete packet %.*s", static_cast<int>(packetPath.size()),
                  packetPath.data());
    LogMessage(line, kLogError);
    gTossError |= kTossErrorDisk;
    return 1;
  }
  return 0;
}

}  // namespace morvo
