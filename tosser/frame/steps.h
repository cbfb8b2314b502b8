// The steps the command frame calls, each owned by the piece of the tosser
// named at it. The pieces below the frame declare theirs in their own
// headers, included here: the packet reader (AllocatePacketBuffer,
// FreePacketBuffer, TossPackets), the netmail directory
// (ScanNetmailDirectory, ReadStoredMessage, WriteLocalNetmail), the mail
// bundles (RetryPendingCompression, UnpackBundle) and Scan (ScanJamBases,
// ScanHudsonBase, RetossBadBoard, and RescanArea for the AreaMgr). Until a piece is built
// its steps are placeholders in steps_pending.cc that do nothing and report
// success; the piece that builds a step removes its placeholder.
#pragma once

#include <cstdint>

#include "common/message_record.h"
#include "tosser/bundles/bundles_in.h"
#include "tosser/bundles/bundles_out.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/netmail/netmail_scan.h"
#include "tosser/packets/packet_reader.h"
#include "tosser/scan/rescan_area.h"
#include "tosser/scan/scan.h"

namespace morvo {

// Hudson base: the update of the actual base files (0 success, else the
// update result), the size before the run, opening for new messages or for
// input (without MSGHDR.BBS and MSGTXT.BBS the base stays closed: an empty
// base), adding one message to a board (an error code), making the added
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

// Outbound packets: closes them all; returns an error code.
[[nodiscard]] int CloseOutboundPackets();

// JAM reply chains of the bases that received messages in this run: each
// is packed with no switches (reply_chains.cc), unless a withdrawal of the
// crash journal is still pending for it.
void LinkJamReplyChains();
// The recovery step's part for JAM packs a killed run left beside any base
// of the area table: finished or discarded (logged).
void RecoverJamPacksOfAreas();

// Pack Manager: packs the netmail directory along the rules (`count`
// arguments left after the switches, the command word first).
void PackNetmail(int count, const char* const* args, std::uint32_t switchMask);

}  // namespace morvo
