// The AreaMgr: a connected node manages its own echomail subscriptions by
// netmail. A request names the node's AreaMgr password in its subject;
// its lines connect (+TAG or TAG) and disconnect (-TAG) areas and change
// some of the node's settings (% commands). The area file's link lists
// change at once, the node's settings in the node table (saved before the
// request is final), and the answer is a status report written into the
// netmail directory. What follows the report is the continuation of
// areamgr_request.h.
#pragma once

#include <string_view>

#include "common/message_record.h"

namespace morvo {

// True when `toName`, after leading blanks, begins with "AREAFIX",
// "AREAMGR", "AREALINK", "ECHOMGR" or "MORVO", ignoring case.
[[nodiscard]] bool IsAreaMgrAddressee(std::string_view toName);

// Runs the request held in `message` (from a stored message of the
// netmail directory or a netmail of an inbound packet addressed to an own
// address) against the run's tables (TosserTables) and the area file.
// Returns 0 when it was handled: a status report or an error report was
// written (as temporary files of the netmail directory, see
// SendAreaMgrReply) and `message` holds the last reply. Returns -1, with
// `message` unchanged and nothing written, when the AreaMgr cannot start
// ("Not enough memory available for AreaFix", "AreaMgr: Can't open file
// Morvo.Ar for input"). A request whose replies, area records or node
// table could not be written is reported through AreaMgrRequestFailed
// and ORs kTossErrorDisk into gTossError, so that it is run again: its
// node settings are taken back in memory.
[[nodiscard]] int ProcessAreaMgrRequest(MessageRecord& message);

// True when the last request run could not write all it had to (see
// above): nothing of it may be committed.
[[nodiscard]] bool AreaMgrRequestFailed();

}  // namespace morvo
