// The per-packet commit sequence and the commit groups.
#include "tosser/recovery/packet_commit.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "common/log.h"
#include "common/run_state.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/sync_barrier.h"
#include "recovery/journal_steps.h"
#include "recovery/toss_journal.h"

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
// The group passed on whose barrier and record are under way.
CommitGroup gPassed;
bool gPassedOn = false;
// The packets of a durable group, left for the next group's worker to
// delete.
std::vector<std::string> gToRemove;

int Run(int (*step)()) { return step != nullptr ? step() : 0; }

// Keys entered in the run ring between its last commit and `mark`.
std::uint32_t KeysSinceCommit(std::uint32_t mark) {
  constexpr auto kSlots = static_cast<std::uint32_t>(kDuplicateSlots);
  const std::uint32_t committed = RunDuplicates().committedIndex % kSlots;
  const std::uint32_t at = mark % kSlots;
  return at >= committed ? at - committed : at + kSlots - committed;
}

// Keys of the open group: those after the group passed on, if any.
std::uint32_t GroupKeys() {
  constexpr auto kSlots = static_cast<std::uint32_t>(kDuplicateSlots);
  if (!gPassedOn) return KeysSinceCommit(gGroup.keysMark);
  const std::uint32_t from = gPassed.keysMark % kSlots;
  const std::uint32_t at = gGroup.keysMark % kSlots;
  return at >= from ? at - from : at + kSlots - from;
}

bool GroupFull() {
  return gGroup.paths.size() >= static_cast<std::size_t>(kCommitGroupPackets) ||
         gGroup.bytes >= kCommitGroupBytes || GroupKeys() >= kCommitGroupKeys ||
         plat::MonotonicMs() - gGroup.startMs >= kCommitGroupMs;
}

// A group that cannot be made durable: the packets stay, but what was done
// for them cannot be taken back here (outbound data, Hudson and JAM
// messages); the run ends as a crashed one would, and the next run's
// recovery undoes the group from the journal's last commit record.
int CannotMakePermanent() {
  HoldJournal();
  gTossError |= kTossErrorDisk;
  LogMessage("Can't make the tossed packets permanent", kLogError, kExitDiskError);
  return 1;
}

// Sets aside what is committed so far for the group's commit (after its
// JAM bases are finished, so that the barrier takes them too).
int SealGroup() {
  if (Run(gHooks.finishJamBases) != 0) return CannotMakePermanent();
  if (gHooks.sealTemporaryMessages != nullptr) gHooks.sealTemporaryMessages();
  if (gHooks.sealPackets != nullptr) gHooks.sealPackets();
  return 0;
}

// Passes the open group on: its JAM bases' header infos are written and
// their locks released first, so that the barrier takes them too; what is
// committed so far is set aside for this group; the barrier and the
// record start on the worker.
int PassOnGroup() {
  if (gGroup.paths.empty()) return 0;
  gPassed = std::move(gGroup);
  gGroup = CommitGroup{};
  gPassedOn = true;
  if (SealGroup() != 0) return 1;
  std::vector<std::string> remove = std::move(gToRemove);
  gToRemove.clear();
  if (JournalRunStartCommitGroup(gPassed.paths, gPassed.keysMark, gPassed.jamCovered,
                                 std::move(remove)) != 0)
    return CannotMakePermanent();
  return 0;
}

int NotDeleted(const std::string& path) {
  char line[400];
  std::snprintf(line, sizeof line, "Unable to delete packet %s", path.c_str());
  LogMessage(line, kLogError);
  gTossError |= kTossErrorDisk;
  return 1;
}

// The packets a worker could not delete, and those still left to delete.
int RemoveLeftPackets() {
  int rc = 0;
  for (const std::string& path : JournalTakeNotRemoved()) rc |= NotDeleted(path);
  for (const std::string& path : gToRemove)
    if (plat::DeleteFile(path) != plat::kDosOk) rc |= NotDeleted(path);
  gToRemove.clear();
  return rc;
}

// The steps once everything a group's packets wrote is on disk and the
// record that calls it committed is written: from then on a run that dies
// is completed by the next one's recovery (the renames, the packets'
// deletion).
int AfterDurable(CommitGroup& group, bool deleteNow) {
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
  if (!deleteNow) {
    // The next group's worker deletes them, while the toss goes on.
    gToRemove = std::move(group.paths);
    return rc;
  }
  for (const std::string& path : group.paths)
    if (plat::DeleteFile(path) != plat::kDosOk) rc |= NotDeleted(path);
  return rc;
}

// Completes the group passed on; its packets are deleted now, or by the
// next group's worker.
int CompletePassedGroup(bool deleteNow) {
  if (!gPassedOn) return RemoveLeftPackets();
  CommitGroup group = std::move(gPassed);
  gPassed = CommitGroup{};
  gPassedOn = false;
  if (JournalWaitCommitGroup() != 0) return CannotMakePermanent();
  int rc = RemoveLeftPackets();
  rc |= AfterDurable(group, deleteNow);
  return rc;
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
  // Low on disk, the group is finished at once, so that the early close
  // hands on durable mail only.
  if (gHooks.outboundLowOnDisk != nullptr && gHooks.outboundLowOnDisk()) return FinishCommitGroup();
  if (!GroupFull()) return 0;
  if (CompletePassedGroup(false) != 0) {
    (void)RemoveLeftPackets();
    return 1;
  }
  return PassOnGroup();
}

int FinishCommitGroup() {
  int rc = 0;
  if (gPassedOn && !gGroup.paths.empty()) {
    // The open group joins the group passed on: its barrier runs while
    // that one's does, and its record, which follows that one's, calls the
    // packets of both committed.
    CommitGroup group = std::move(gPassed);
    gPassed = CommitGroup{};
    gPassedOn = false;
    group.paths.insert(group.paths.end(), std::make_move_iterator(gGroup.paths.begin()),
                       std::make_move_iterator(gGroup.paths.end()));
    group.keysMark = gGroup.keysMark;
    group.jamCovered = gGroup.jamCovered;
    gGroup = CommitGroup{};
    if (SealGroup() != 0) return 1;
    if (JournalRunCommitGroupNow(group.paths, group.keysMark, group.jamCovered) != 0)
      return CannotMakePermanent();
    rc = RemoveLeftPackets();
    rc |= AfterDurable(group, true);
  } else {
    if (CompletePassedGroup(true) != 0) return 1;
    if (PassOnGroup() != 0) return 1;
    rc = CompletePassedGroup(true);
  }
  if (Run(gHooks.freeDiskSpace) != 0) {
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
