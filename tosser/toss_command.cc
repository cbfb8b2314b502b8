// The Toss pieces put together.
#include "tosser/toss_command.h"

#include "common/run_stats.h"
#include "msgbase/hudson/hudson_base.h"
#include "tosser/base_steps.h"
#include "tosser/command_frame.h"
#include "tosser/dupe_db.h"
#include "tosser/packet_commit.h"
#include "tosser/packet_reader.h"
#include "tosser/steps.h"
#include "tosser/toss_engine.h"

namespace morvo {
namespace {

RunTables* gTossTables = nullptr;

void TossFromPacket(MessageRecord& message, const PacketInfo& packet, bool fromLocalDir,
                    bool noAreaMgr) {
  TossMessage(message, TossPacketFacts{packet.origin, packet.destination, packet.ownAka},
              fromLocalDir, noAreaMgr);
}

int FlushHudson() { return FlushHudsonBuffers(TosserHudsonToss()); }
int CommitHudson() { return CommitHudsonPacket(TosserHudsonToss()); }
int CommitOutbound() { return gTossTables != nullptr ? CommitTossPackets(*gTossTables) : 0; }
void CloseOutboundHandles() {
  if (gTossTables != nullptr) CloseTossPacketHandles(*gTossTables);
}

}  // namespace

void InstallTossPieces(RunTables& tables, UnknownAreaList& unknownAreas) {
  gTossTables = &tables;
  TossEngineSetup engine;
  engine.tables = &tables;
  engine.unknownAreas = &unknownAreas;
  engine.hudson = &TosserHudsonToss();
  // The netmail directory writer is not attached yet: a tossed netmail then
  // stops the packet (kept for a later run) and personal copies are skipped.
  engine.writeStoredMessage = nullptr;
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

  PacketCommitHooks commit;
  commit.flushHudsonBuffers = &FlushHudson;
  commit.commitPackets = &CommitOutbound;
  commit.commitHudsonPacket = &CommitHudson;
  commit.areaTable = &tables.areas;
  commit.closeOpenPackets = &CloseOutboundHandles;
  SetPacketCommitHooks(commit);
}

}  // namespace morvo
