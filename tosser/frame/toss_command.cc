// The Toss pieces put together.
#include "tosser/frame/toss_command.h"

#include "common/dupe_db.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "msgbase/hudson/hudson_base.h"
#include "tosser/engine/toss_engine.h"
#include "tosser/frame/base_steps.h"
#include "tosser/frame/steps.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/packets/packet_reader.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/recovery/packet_commit.h"

namespace morvo {
namespace {

RunTables* gTossTables = nullptr;

void TossFromPacket(MessageRecord& message, const PacketInfo& packet, bool fromLocalDir,
                    bool noAreaMgr) {
  TossMessage(message, TossPacketFacts{packet.origin, packet.destination, packet.ownAka},
              fromLocalDir, noAreaMgr);
}

static_assert(kStoredNetmailDir == kTargetNetmail && kStoredPersonalDir == kTargetPersonal);
static_assert(kStoredTemporary == kWriteTemporary && kStoredAtOnce == kWriteStored &&
              kStoredLocked == kWriteLocked);

// 1 when the netmail directory writer wrote the message, else 0.
int WriteTossedMessage(MessageRecord& message, int target, int mode) {
  return WriteStoredMessage(message, target, mode) >= 0 ? 1 : 0;
}

int FlushHudson() { return FlushHudsonBuffers(TosserHudsonToss()); }
int CommitHudson() { return CommitHudsonPacket(TosserHudsonToss()); }
int CommitOutbound() { return gTossTables != nullptr ? CommitTossPackets(*gTossTables) : 0; }
int HandOnOutbound() {
  if (gTossTables != nullptr) HandOnCommittedPackets(gTossTables->runNodes);
  return 0;
}
void SealOutbound() {
  if (gTossTables != nullptr) SealCommittedPackets(gTossTables->runNodes);
}
int FreeOutboundDiskSpace() {
  return gTossTables != nullptr ? FreeDiskSpaceIfLow(gTossTables->runNodes) : 0;
}
// Runs at the end of every packet. A packet that is not committed (an
// error, Ctrl-Break, the mail-bomb test) is tossed again later, so the
// stored messages written for it so far must not stay behind; its JAM
// bases are released here (a committed packet's by its commit). The
// outbound packet handles stay open from one committed packet to the next.
// The JAM messages of a packet to be committed get their journal records
// here and stay buffered until the commit group is finished; those of a
// packet that is not committed are dropped unwritten.
void EndOfPacket() {
  if (gTossError == 0 && gStopFlag == 0 && JournalTossJamBases() == 0) return;
  if (gTossTables != nullptr) CloseTossPacketHandles(*gTossTables);
  DropTossJamAppends();
  (void)FinishTossJamBases();
  DiscardTemporaryMessages();
}

}  // namespace

void InstallTossPieces(RunTables& tables, UnknownAreaList& unknownAreas) {
  gTossTables = &tables;
  TossEngineSetup engine;
  engine.tables = &tables;
  engine.unknownAreas = &unknownAreas;
  engine.hudson = &TosserHudsonToss();
  engine.writeStoredMessage = &WriteTossedMessage;
  // AreaMgr requests: once the AreaMgr is built its addressee test and
  // request handler go here. Until then no netmail is taken for a request
  // and a netmail to the AreaMgr is stored as ordinary netmail.
  engine.isAreaMgrAddressee = nullptr;
  engine.processAreaMgrRequest = nullptr;
  SetTossEngine(engine);

  PacketTossHooks reader;
  reader.tossMessage = &TossFromPacket;
  reader.nodeTable = &tables.nodes;
  reader.closeJamBase = &CloseTossJamBase;
  SetPacketTossHooks(reader);

  // The commit sequence promotes the counters once the whole packet is
  // permanent; the Hudson commit must not do it before the temporary
  // stored messages, whose commit goes by their pending counts.
  TosserHudsonOptions().promoteCounters = nullptr;
  PacketCommitHooks commit;
  commit.finishJamBases = &FinishTossJamBases;
  commit.flushHudsonBuffers = &FlushHudson;
  commit.commitPackets = &CommitOutbound;
  commit.commitHudsonPacket = &CommitHudson;
  commit.commitTemporaryMessages = &CommitSealedTemporaryMessages;
  commit.markTemporaryMessages = &MarkTemporaryMessagesCommitted;
  commit.sealTemporaryMessages = &SealTemporaryMessages;
  commit.sealPackets = &SealOutbound;
  commit.handOnPackets = &HandOnOutbound;
  commit.freeDiskSpace = &FreeOutboundDiskSpace;
  commit.outboundLowOnDisk = &OutboundLowOnDisk;
  commit.areaTable = &tables.areas;
  commit.closeOpenPackets = &EndOfPacket;
  SetPacketCommitHooks(commit);
}

}  // namespace morvo
