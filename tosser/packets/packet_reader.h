// The inbound packet reader: finds the *.PKT files of the packet
// directories, checks each packet's header, destination and password,
// reads its packed messages one by one into the message record, hands each
// to the toss engine and, at the end of the packet, has its results made
// permanent and the file deleted, or leaves it in place. Unusable packets
// are renamed to .ERR, .DST, .SEC or .MLB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/message_record.h"
#include "common/node_address.h"
#include "common/packet_header.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

inline constexpr std::size_t kReadBufferSize = 32000;

// PacketInfo::passwordState.
inline constexpr int kPacketNoPassword = 0;        // the header's password field is empty
inline constexpr int kPacketPasswordUnchecked = 1;  // a password that was not checked
inline constexpr int kPacketPasswordMatched = 2;    // it matched the node's packet password

// OpenPacket results.
inline constexpr int kPacketAccepted = 0;
inline constexpr int kPacketUnreadable = 1;
inline constexpr int kPacketNotForUs = 2;
inline constexpr int kPacketBadPassword = 3;

// The state of the packet being read, filled by OpenPacket.
struct PacketInfo {
  NodeAddress origin, destination;  // after the fakenet conversion
  int ownAka = 0;                   // own address the packet is addressed to (0 to 15)
  int capability = 0;               // checked capability word (type 2+), -1 type 2.2, else 0
  PacketKind kind = PacketKind::Type2;
  std::uint16_t productCode = 0;
  std::uint8_t revisionMajor = 0, revisionMinor = 0;
  int passwordState = kPacketNoPassword;
  std::uint32_t sizeKb = 0;  // (length + 512) / 1024, at least 1
  // The file's date and time from the directory, for the log: day 1-31,
  // month 1-12, year since 1900, hour, minute.
  unsigned fileDay = 0, fileMonth = 0, fileYear = 0, fileHour = 0, fileMinute = 0;
};

extern PacketInfo gPacketInfo;

// The toss engine's entry for one message: called with the message in
// `message` and the packet in `packet`; it may set gTossError.
using TossMessageFn = void (*)(MessageRecord& message, const PacketInfo& packet, bool fromLocalDir,
                               bool noAreaMgr);

// What the reader needs from the rest of the tosser.
struct PacketTossHooks {
  // The record messages are read into; nullptr: the run's gMessage.
  MessageRecord* message = nullptr;
  TossMessageFn tossMessage = nullptr;
  // The node table of the command, in which the packet's origin is looked
  // up for its packet password (FindNodeRecord). Without one every node is
  // taken as unknown: no packet password, no "Ignore".
  NodeTable* nodeTable = nullptr;
  // Closes a JAM base the toss engine left open and releases its working
  // storage; logs its own errors and ORs kTossErrorJam into gTossError.
  void (*closeJamBase)() = nullptr;
};

// Installs the hooks (copied).
void SetPacketTossHooks(const PacketTossHooks& hooks);

// Allocates the 32000-byte read buffer once per run; ends the program with
// "Error allocating memory for packet read buffer" (errorlevel 2) when it
// cannot be had. A second call keeps the buffer.
void AllocReadBuffer();
void FreeReadBuffer();

// Opens the packet `path` and checks it; fills gPacketInfo. `fromLocalDir`:
// the packet came from the "Local PKTs" directory, which bypasses the
// destination and the password check. Returns kPacketAccepted (the packet
// is open for ReadPackedMessage), kPacketUnreadable (cannot be opened, the
// file stays; or its header is shorter than 58 bytes, renamed to *.ERR),
// kPacketNotForUs (renamed to *.DST, with "Check PKT dest" on only), or
// kPacketBadPassword (logged, renamed to *.SEC). Only an accepted packet is
// left open. Allocates the read buffer when that was not done.
[[nodiscard]] int OpenPacket(std::string_view path, bool fromLocalDir);

// Reads the next packed message into `message`, skipping garbage up to the
// next message start (shown once per message as "\nSkipping garbage in PKT
// file...\n"). Returns 0 when a message was read, -1 at the end of the
// packet (also when no packet is open).
[[nodiscard]] int ReadPackedMessage(MessageRecord& message);

// Closes the open packet, if any.
void ClosePacket();

// Parses a packed message's date text into `message` (year, month, day,
// hour, minute, second) with the fallbacks of the format: fields out of
// range are replaced, an unreadable text gives 1 January 1980 00:00:00 and
// returns false (the caller shows " Error in date: ").
[[nodiscard]] bool ParsePackedDate(std::string_view text, MessageRecord& message);

// Tosses every packet of the packet directories: with `firstPass` the
// "Local PKTs" directory first (when configured), then the inbound
// directory; files in directory order while gTossError is 0 and gStopFlag
// is clear; read-only files and packets kept by the mail-bomb test are
// skipped. Nothing is tossed while no TossMessageFn is installed. The
// mail-bomb test counts the netmail of the run statistics
// (gRunStats netmailWritten) and sets gStopFlag and gMailBombStop. Returns
// gTossError, which the command frame ORs into its own.
[[nodiscard]] int TossPackets(bool firstPass, bool noAreaMgr);

// The packet read buffer of Toss and Import: false when the memory cannot
// be had.
[[nodiscard]] bool AllocatePacketBuffer();
void FreePacketBuffer();

// Tests: forgets the run-wide state of the reader (the mail-bomb flag, the
// packets kept back in this run) and closes an open packet.
void ResetPacketReaderForTest();

// True after a packet exceeded the "Max net msgs" limit in this run.
[[nodiscard]] bool MailBombDetected();

}  // namespace morvo
