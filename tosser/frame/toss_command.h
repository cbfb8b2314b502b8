// The pieces a Toss runs with, put together: the toss engine on the
// command's tables, the packet reader's hooks into it and the per-packet
// commit sequence over the Hudson base, the outbound packets, the
// temporary stored messages and the duplicate ring.
#pragma once

#include "common/unknown_areas.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

// Installs the toss engine (tables, unknown-area list, the command's Hudson
// append state, the netmail directory writer), the packet reader's hooks
// (message entry, node table, closing the JAM base) and the commit hooks
// (Hudson buffers and packet, outbound packets, temporary stored messages,
// areas' counts, open packet handles). Called once the Hudson base is open
// for new messages.
void InstallTossPieces(RunTables& tables, UnknownAreaList& unknownAreas);

// The outbound packet steps of the per-packet commit, over the run node
// list of `tables` (kept apart from the packet reader: the reader's and the
// writer's packet header tables cannot meet in one file). Commit: 0 or 1.
[[nodiscard]] int CommitTossPackets(RunTables& tables);
void CloseTossPacketHandles(RunTables& tables);

}  // namespace morvo
