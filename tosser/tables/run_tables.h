// The tosser's in-memory view of the area and node files for one command:
// the node table (the records of MORVO.NOD), the area table (one entry per
// record of MORVO.AR, in file order, which is tag order) with one
// connection set per area, and the run node list (one record per pair of
// node address and own address that mail is sent to; its position is the
// node's bit in connection and forward sets). The run node list also
// carries each node's current outbound packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/node_address.h"
#include "common/node_file.h"
#include "common/node_record.h"
#include "platform/dos_file.h"
#include "tosser/tables/packet_buffer.h"

namespace morvo {

inline constexpr std::size_t kMaxAreas = 4096;
inline constexpr std::size_t kMaxRunNodes = 1024;

// A set of run nodes: bit i (byte i / 8, bit i % 8) = node i of the run node
// list. Fixed size, so the toss engine copies one per message.
struct NodeSet {
  std::uint8_t bits[kMaxRunNodes / 8] = {};

  [[nodiscard]] bool Test(std::size_t i) const { return (bits[i >> 3] >> (i & 7)) & 1u; }
  void Set(std::size_t i) {
    bits[i >> 3] = static_cast<std::uint8_t>(bits[i >> 3] | (1u << (i & 7)));
  }
  void Clear(std::size_t i) {
    bits[i >> 3] = static_cast<std::uint8_t>(bits[i >> 3] & ~(1u << (i & 7)));
  }
};
static_assert(sizeof(NodeSet) == 128);

// One area of the area table.
struct AreaEntry {
  char tag[51] = {};             // the echo tag, at most 50 characters
  char aliasTag[51] = {};        // comment after a leading '^', upper case; else empty
  std::uint16_t writeLevel = 0;  // "Write level"
  std::uint8_t board = 0;        // Hudson board 1-200, 0 none
  char jamPath[61] = {};         // JAM base path and name; empty = none
  std::uint8_t originAka = 0;    // own address index 0-15 ("Origin AKA")
  std::uint16_t extraAkas = 0;   // "Other AKAs": bit n = own address n in SEEN-BYs
  std::uint16_t options = 0;     // the area's option bits; 0x0400 is the run-time mark
  const char* originLine = "";   // shared among areas with equal texts; owned by the table
  std::uint32_t tagCrc = 0;      // UpperCrc of the tag: the area's part of duplicate keys
  std::uint16_t pendingMessages = 0, pendingDupes = 0;  // provisional counts of this packet
  std::uint16_t messages = 0, dupes = 0;                // reported counts
  std::uint16_t connectedCount = 0;                     // nodes in `connections`
  NodeSet connections;
  std::int8_t disconnectUplink = -1;  // uplink number while marked for disconnection
};

// The area table, in the order of the area file.
struct AreaTable {
  AreaEntry* entries = nullptr;
  std::size_t count = 0;
  // The distinct origin-line texts (59 bytes each) the entries point into.
  char* originTexts = nullptr;
  std::size_t originCount = 0;
};

struct FinishedPacket;  // the packet writer's list of packets closed at the size limit

// One target of outbound mail: a node address served with one own address.
struct RunNode {
  NodeAddress packetOrigin;          // own address `aka`, in fakenet form for a Stone Age node
  NodeAddress packetDest;            // the node's address as written into packets (fakenet form
                                     // for a Stone Age point of this system); its net/node go
                                     // into SEEN-BY lines
  NodeAddress address;               // the node's address as configured
  std::uint16_t aka = 0;             // own address index this node is served with
  std::uint16_t fakenet = 0;         // 1 when packetDest was converted to fakenet form
  NodeRecord* nodeRecord = nullptr;  // its node table record, or the default record
  // Outbound packet state, kept by the packet writer.
  std::uint32_t committedLength = 0;
  FinishedPacket* finishedPackets = nullptr;
  char packetPath[129] = {};
  plat::DosFile handle;
  // While the handle is open: the bytes of the packet in the file, and the
  // messages written after them, held until the buffer is full or the
  // packet is committed or closed. The packet's length is the sum.
  std::uint64_t writtenLength = 0;
  PacketBuffer buffer;
  std::uint32_t pendingSent = 0, sent = 0;
  // Counters for the Toss Summary, raised by the toss engine.
  std::uint32_t securityViolations = 0, duplicates = 0, received = 0;
};

// The run node list with its index over (address, aka).
struct RunNodeList {
  RunNode* nodes = nullptr;  // room for kMaxRunNodes
  std::size_t count = 0;
  std::int16_t* slots = nullptr;  // open-addressing index: node number or -1
};

// Everything a command works with.
struct RunTables {
  NodeTable nodes;
  AreaTable areas;
  RunNodeList runNodes;
};

// The tables of the running command: the command frame loads and frees
// them, the pieces of the tosser read them here.
[[nodiscard]] RunTables& TosserTables();

}  // namespace morvo
