// The outbound packet steps of Toss and Scan over the command's run node list.
#include "tosser/command_frame.h"
#include "tosser/packet_writer.h"
#include "tosser/steps.h"
#include "tosser/toss_command.h"

namespace morvo {

int CommitTossPackets(RunTables& tables) { return CommitPackets(tables.runNodes); }

void CloseTossPacketHandles(RunTables& tables) { CloseOpenPackets(tables.runNodes); }

int CloseOutboundPackets() { return CloseAllPackets(TosserTables().runNodes); }

}  // namespace morvo
