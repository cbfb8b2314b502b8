// The outbound packet writer: one current packet file per run node in the
// outbound directory, echomail appended to the packets of a forward set,
// netmail to the packet of one node, provisional data cut back to the last
// committed length when packets are closed, packets closed early at the
// configured size and renamed ".QQQ", and closed packets handed to the
// bundle packer.
//
// Packets are FTS-0001 type 2+ (FSC-0039 capability word) for Type 2+
// nodes and plain type 2 with zero capability words for Stone Age nodes.
// The 14-byte header, the date and the names of a packed message are built
// in the head room in front of the message text; the text, the SEEN-BY and
// PATH lines and the closing NUL follow from where they lie. Each open
// packet has a write buffer (packet_buffer.h): a message goes into it
// whole, and one that does not fit goes out with the buffer in one gather
// write. The buffers are written out when packets are committed and before
// a handle closes; handles stay open from one commit to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "common/bytes.h"
#include "common/message_record.h"
#include "common/node_address.h"
#include "common/node_record.h"
#include "common/packet_header.h"
#include "recovery/toss_journal.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

inline constexpr std::size_t kPacketPathSize = 129;  // 128 characters and the NUL

// A packet closed at the size limit, waiting for the end of the run.
// `committed` is set once it was part of a commit and renamed ".QQQ";
// `committedLength` is the length of its committed part (0 when nothing in
// it was committed), to which it is cut back if the toss stops before the
// next commit.
// FinishedPacket::committed: 0 not committed, else committed whole, and
// handed on (renamed ".QQQ", or the rename was tried) or not yet.
inline constexpr std::uint16_t kFinishedCommitted = 1;
inline constexpr std::uint16_t kFinishedHandedOn = 2;
// Committed whole, in a group whose commit is under way.
inline constexpr std::uint16_t kFinishedSealed = 3;

struct FinishedPacket {
  char path[kPacketPathSize] = {};
  std::uint16_t committed = 0;
  std::uint32_t committedLength = 0;
  FinishedPacket* next = nullptr;
};

// Takes the product code from the environment: kProductCodeTwist when TWIST
// is set (not empty), else kProductCode. Done when the program starts; a
// call reads the environment again.
void ReadPacketProductCode();
// The product code in use.
[[nodiscard]] std::uint8_t PacketProductCode();

// Fills the 58-byte header (`out` at least kPacketHeaderSize bytes) for a
// packet from `origin` to `dest` of a node with record `record`, dated
// `now` (local time) and carrying `productCode`. Every byte is written.
void EncodePacketHeader(const NodeAddress& origin, const NodeAddress& dest,
                        const NodeRecord& record, const std::tm& now, std::uint8_t productCode,
                        MutableBytes out);

// The date text written for a message whose date must be regenerated:
// "%02d %.3s %02d  %02d:%02d:%02d" (day, month abbreviation, year modulo
// 100, hour, minute, second), into `out` of `size` bytes (at least 21).
void FormatPacketDate(const MessageRecord& message, char* out, std::size_t size);

// Hands one closed packet with mail to the bundle packer: 0 when it went
// into a bundle, 1 when it did not and lies under ".QQQ" for a later run.
using PackPacketFn = int (*)(const char* path, const NodeAddress& origin,
                             const NodeAddress& dest, const NodeRecord& record);
// Sets the packer (nullptr: LeavePacketForRetry).
void SetPackPacketHandler(PackPacketFn packer);
// The packer used until the bundle packer is attached: renames the packet
// to ".QQQ" (unless it has that name) and leaves it in the outbound
// directory, as a failed compression does. Returns 1. A failed rename is
// logged as an error; the file stays under its name.
int LeavePacketForRetry(const char* path, const NodeAddress& origin, const NodeAddress& dest,
                        const NodeRecord& record);

// Starts a new packet for `node`: "%08lX.TMP" of the next packet serial
// (packet_serial.h) in the outbound directory (a name that exists, also as
// .QQQ or .PKT, takes the next serial), opened
// for reading and writing, exclusive, with the header written. Returns 0
// with the handle open (and a buffer when one is free) and packetPath set,
// committedLength 0; -1 with handle and packetPath cleared (and no file
// left) on failure. Shows no message.
[[nodiscard]] int CreatePacket(RunNode& node);

// Appends the echomail `message` to the packet of every node of `nodes`
// whose bit is set in `forwardSet`. A node without "Active" gets it only
// when it is addressed to the node's sysop. `tiny` (the area's "Tiny
// SeenBy") or the node's "Tiny SEEN-BYs" sends the tiny SEEN-BY lines.
// With "Remove netmail kludges" the first INTL, FMPT and TOPT lines are
// removed from the text; the text always ends in exactly one CR afterwards
// (both also for the stored copy). A packet that reaches "Max PKT size
// (kb)" (its length counts the buffered bytes) is terminated, written out
// and closed, to be renamed ".QQQ" at the next commit.
// Returns 0, or 1 on a failure (shown; the caller ORs it into the toss
// error): a packet that cannot be opened or created, a short write
// ("Cannot write to PKT file."), memory.
[[nodiscard]] int ForwardEchomail(RunNodeList& nodes, MessageRecord& message, bool tiny,
                                  const NodeSet& forwardSet);

// Makes what was written so far final: the buffers are written out and
// every current packet's length becomes its committedLength (open handles
// stay open; the caller makes the data durable), packets closed at the
// size limit count as committed whole, sent := pendingSent. When the
// outbound and the inbound directory share a file system with less free
// space than the packets hold, OutboundLowOnDisk says so from then on.
// Returns 0, or 1 on a failure ("Cannot write to PKT file." shown for a
// buffer that cannot be written, "ERROR: Cannot determine length of file"
// logged as an error); then no committed length changes.
[[nodiscard]] int CommitPackets(RunNodeList& nodes);
[[nodiscard]] bool OutboundLowOnDisk();

// When a group of packets is committed: the packets committed whole at
// the size limit so far belong to its commit (kFinishedSealed); those
// committed later wait for the next one.
void SealCommittedPackets(RunNodeList& nodes);
// Once that commit is durable: renames its packets to ".QQQ".
void HandOnCommittedPackets(RunNodeList& nodes);
// With nothing committed left to be made durable: after a low-disk notice
// of CommitPackets, shows "\nFreeing up diskspace..." and closes all
// packets (CloseAllPackets). Returns 0, or 1 when CloseAllPackets fails.
[[nodiscard]] int FreeDiskSpaceIfLow(RunNodeList& nodes);

// Writes out the buffer of every open packet and closes its handle; the
// packets stay current. A failed write is not reported here: the data
// after the committed length is cut back when the packets are closed.
void CloseOpenPackets(RunNodeList& nodes);

// Writes out `node`'s buffer and closes its packet handle (for
// ReleaseFileHandle); the packet stays current. Returns 0, or 1 when the
// buffer could not be written (the handle is closed all the same). Shows
// no message.
[[nodiscard]] int ReleasePacketHandle(RunNode& node);

// Ends every packet of the run: each is cut back to its committed length
// (bytes still buffered are dropped unwritten: they follow it) and
// terminated with two zero bytes; one with nothing committed is
// deleted; the packets with mail (also those closed at the size limit) go
// to the packer, oldest first per node. Returns 0, or 1 on a failure
// ("ERROR: Cannot close file", "ERROR: Cannot adjust length of file"
// logged as errors); the packets not reached stay for the next run.
[[nodiscard]] int CloseAllPackets(RunNodeList& nodes);

// Appends the netmail `message` to `node`'s packet (created when it has
// none) with its own origin and destination in the packed header, and
// commits it at once: echomail buffered for the packet is written first,
// committedLength := the new length, the handle is flushed and closed. Returns 0, or 1 on a failure, logged as an error
// ("Cannot open netmail PKT file", "Cannot create new netmail PKT file",
// "ERROR: Cannot determine length of file", "ERROR: Cannot write to PKT
// file"); a failed message is cut off again. `withSeenByPath`: the
// message's seenBy and path outputs follow its text (a rescanned echomail).
[[nodiscard]] int WriteNetmailPacket(MessageRecord& message, RunNode& node,
                                     bool withSeenByPath = false);

// Ends `node`'s netmail packet: deleted when nothing was committed, else cut
// to committedLength, terminated and handed to the packer. Returns 0, or 1
// ("ERROR: Cannot adjust length of file" logged as an error).
[[nodiscard]] int FinishNetmailPacket(RunNode& node);

// Appends to `out` the outbound packets of `nodes` a commit record of the
// crash journal names: each node's current packet and each finished packet
// not committed whole, with its committed length, and each packet
// committed whole but not renamed ".QQQ" yet at its full length less the
// terminator (its size read from the disk). Paths are resolved.
void ListJournalPackets(const RunNodeList& nodes, std::vector<JournalPacket>& out);

}  // namespace morvo
