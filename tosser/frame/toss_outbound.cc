// The outbound packet steps of Toss and Scan over the command's run node list.
#include "tosser/frame/steps.h"
#include "tosser/frame/toss_command.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

int CommitTossPackets(RunTables& tables) { return CommitPackets(tables.runNodes); }

void CloseTossPacketHandles(RunTables& tables) { CloseOpenPackets(tables.runNodes); }

int CloseOutboundPackets() { return CloseAllPackets(TosserTables().runNodes); }

}  // namespace morvo
