// The node table: the records of MORVO.NOD held for a command, the default
// record for nodes the Node Manager does not know, the lookup by address,
// writing the table back, and preparing a run node (one target of outbound
// mail) from a node's address and the own address it is served with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/node_address.h"
#include "common/node_file.h"
#include "common/node_record.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

// Reads MORVO.NOD of `systemDir` (created when missing; at most its first 512 records) into `table`
// and sets up the default record. Each record's "SysOp Name", "AreaMgr pwd" and "Packet pwd" are
// cut to 35, 16 and 8 characters. A node file that cannot be opened, has an invalid header or
// cannot be read whole ends the program with "Bad or old node file" (errorlevel 1): a run without
// the node records would take packets without their passwords. Memory: "Not enough memory
// available" (2).
void LoadNodeTable(NodeTable& table, std::string_view systemDir);

// Sets `table.defaultRecord`: all zero but "Active", capability Type 2+
// and the configuration's default compression method.
void SetDefaultNodeRecord(NodeTable& table);

// With a zone: the first record whose four address fields equal
// `address`'s; with zone 0: the first whose net, node and point equal
// (any zone). Without a match: the default record.
[[nodiscard]] NodeRecord& FindNodeRecord(NodeTable& table, const NodeAddress& address);

// True when `record` is the default record, not one of the node file.
[[nodiscard]] bool IsDefaultNodeRecord(const NodeRecord& record);

// Fills `node` for `address` served with own address `aka` (-1: the node
// record's "Use AKA" decides through SelectAka). A Stone Age node gets its
// point addresses in fakenet form. Logs "Warning: Node %s is not defined in
// the node manager" and the fakenet warnings. Returns the number of
// warnings given.
int InitRunNode(NodeTable& table, RunNode& node, int aka, const NodeAddress& address);

}  // namespace morvo
