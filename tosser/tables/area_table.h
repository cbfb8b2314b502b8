// Loading the area table from MORVO.AR: the entries, the shared origin
// lines, the connection sets and the run node list they need; the
// automatic disconnection of pass-through areas that only their uplink
// still feeds; and the lookups the toss engine, Scan and the AreaMgr use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/message_record.h"
#include "common/node_address.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

// Writes one locally made netmail into the netmail directory as a stored
// message. The caller has filled fromName, toName, subject, origin,
// destination, attribute and the NUL-terminated text; the writer completes
// date and kludges. Returns 1 when the message was written, 0 otherwise
// (the writer shows its own messages).
using LocalNetmailWriter = int (*)(MessageRecord& message);

// Builds the area table, the connection sets and the run node list from
// MORVO.AR of `systemDir`, and (with "Auto-disconnect" on) disconnects pass-through areas
// whose only connected system is an uplink: a request "-TAG" to each such
// uplink's AreaFix and a notice to the sysop are written through `netmail`;
// only after an uplink's request was written are its areas' records
// rewritten in place with the option 0x0200, the comment
// "AutoDisconnected" and an empty connected-systems list (every other byte
// kept). Without a writer (nullptr) nothing is disconnected. The
// disconnected areas stay in the table for the rest of the run.
// Fatal conditions end the program through LogMessage: "Bad or old area
// file" (1), "Not enough memory available" (2), an area without a tag,
// more than 4096 areas, more than 1024 run nodes, undefined origin
// addresses (4). Warnings are logged and the load goes on. `tables.nodes`
// must be loaded. Returns the number of warnings given.
int LoadAreaTable(RunTables& tables, std::string_view systemDir, LocalNetmailWriter netmail);

// Frees what LoadAreaTable allocated (the area table, its origin lines and
// the run node list); closes any packet handle still open.
void FreeAreaTable(RunTables& tables);

// The area whose tag equals `tag` case-blind, found by binary search over
// the table's tag order; -1 when there is none.
[[nodiscard]] int FindAreaByTag(const AreaTable& areas, std::string_view tag);

// The first area, in table order, whose alias tag equals `tag` case-blind;
// -1 when there is none.
[[nodiscard]] int FindAreaByAlias(const AreaTable& areas, std::string_view tag);

// The run node for (`address`, `aka`), or -1.
[[nodiscard]] int FindRunNode(const RunNodeList& list, const NodeAddress& address,
                              std::uint16_t aka);

// Allocates an empty run node list. Returns 1, or 0 when memory is short.
[[nodiscard]] int AllocRunNodeList(RunNodeList& list);
void FreeRunNodeList(RunNodeList& list);

// The run node for (`address`, `aka`), appended with InitRunNode when the
// list does not hold it. `warnings` is raised by the warnings InitRunNode
// gives. Returns its number, or -1 when the list is full (1024 nodes).
[[nodiscard]] int AddRunNode(RunNodeList& list, NodeTable& nodes, const NodeAddress& address,
                             std::uint16_t aka, int& warnings);

}  // namespace morvo
