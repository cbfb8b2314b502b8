// The rescan of a Hudson area for one node, which the AreaMgr runs for a
// %RESCAN request or a connect line with "/R".
#pragma once

#include <string_view>
#include <vector>

#include "common/node_record.h"
#include "platform/dos_file.h"
#include "recovery/toss_journal.h"

namespace morvo {

// Sends the node `node` the last `limit` messages of the Hudson board of
// the area tagged `tag` (exactly): the board's active count from
// MSGINFO.BBS decides where they begin, MSGIDX order is kept, deleted
// entries are no messages. Each goes with "AREA:<tag>" and "\x01RESCANNED"
// in front of its text and with SEEN-BY and PATH lines for the area's
// links into a netmail packet of the node's own (not the run node list's
// packet of that address, which may hold uncommitted echomail); each
// message commits the packet (WriteNetmailPacket), which is finished and
// handed to the packer at the end. Shows "Scanning for messages in area
// %s...". The result line, "Rescanned %u messages in area %s" (or "Can't
// rescan pass-through or JAM area %s"), goes to the AreaMgr log and, each
// with CR, to the end of both reply files (either may be null).
// Returns the messages sent, 0 for a JAM or pass-through area, or -1 when
// no area has the tag or the base files cannot be opened.
[[nodiscard]] int RescanArea(const NodeRecord& node, std::string_view tag, unsigned limit,
                             plat::DosFile* reply1, plat::DosFile* reply2);

// The packets of rescans under way with their committed lengths, for the
// crash journal's records (a kill in the middle leaves them for the
// recovery to terminate and hand on).
void ListRescanPackets(std::vector<JournalPacket>& out);

}  // namespace morvo
