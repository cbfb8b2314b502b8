// The steps the command frame calls, each owned by the piece of the tosser
// named at it. Until a piece is built its steps are placeholders in
// steps_pending.cc that do nothing and report success; the piece that
// builds a step removes its placeholder.
#pragma once

#include <cstdint>
#include <string>

#include "common/message_record.h"
#include "platform/dos_names.h"

namespace morvo {

// Packet reader: the packet read buffer of Toss and Import.
[[nodiscard]] bool AllocatePacketBuffer();
void FreePacketBuffer();

// Netmail directory: scans it (AreaMgr requests handed on unless
// `noAreaMgr`), moves sent and received mail, registers pending bundles.
void ScanNetmailDirectory(bool noAreaMgr);
// Reads the stored message `path` into `msg`: 0 on success.
[[nodiscard]] int ReadStoredMessage(const std::string& path, MessageRecord& msg);
// Writes `msg` as a new local stored message into the netmail directory
// (the caller filled names, subject, addresses, attribute and text; the
// writer adds date and kludges). Returns 1 when written, else 0.
int WriteLocalNetmail(MessageRecord& msg);

// Mail bundles: retries compressing packets left from an earlier run;
// unpacks one received bundle (0 on success).
void RetryPendingCompression();
[[nodiscard]] int UnpackBundle(const std::string& path, const plat::DirEntry& entry);

// Hudson base: the update of the actual base files (0 success, else the
// update result), the size before the run, opening for new messages or for
// input, adding one message to a board (an error code), making the added
// messages permanent (an error code; the caller promotes the pending
// counters), closing.
[[nodiscard]] int UpdateMessageBaseFiles();
void RecordHudsonBaseSize();
[[nodiscard]] int OpenHudsonForNewMessages();
[[nodiscard]] int OpenHudsonForInput();
[[nodiscard]] int AddHudsonMessage(unsigned board, MessageRecord& msg);
[[nodiscard]] int CommitHudsonMessages();
void CloseHudsonBase();
// Hudson sort and reply-chain linking of the messages added in this run.
void SortAndLinkHudson(std::uint32_t hudsonBaseSize, bool baseUpdated);

// Duplicate database: loaded when duplicate detection is on; saved (also on
// the fatal path).
void LoadDupeDatabase();
void SaveDupeDatabase();

// Packet toss: every *.PKT of the packet directories; returns an error code
// (ORed into gTossError by the caller).
[[nodiscard]] int TossPackets(bool firstPass, bool noAreaMgr);
// Outbound packets: closes them all; returns an error code.
[[nodiscard]] int CloseOutboundPackets();

// Scan: the bad-board retoss of Toss /B; the JAM and Hudson scans.
void RetossBadBoard();
void ScanJamBases(std::uint32_t switchMask);
void ScanHudsonBase(std::uint32_t switchMask);

// JAM reply chains of the bases that received messages in this run.
void LinkJamReplyChains();

// Pack Manager: packs the netmail directory along the rules (`count`
// arguments left after the switches, the command word first).
void PackNetmail(int count, const char* const* args, std::uint32_t switchMask);

}  // namespace morvo
