// One AreaMgr request as it is read and carried out: the settings it asks
// for, its items (one per area line, in tag order), the tags no area has,
// the order in which the areas are visited, the node it acts for and the
// status report written for it. It lives for one call of
// ProcessAreaMgrRequest. What follows the status report (uplink
// forwarding, rescans, the listing messages) works on it through the
// continuation installed with SetAreaMgrContinuation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_record.h"
#include "common/node_address.h"
#include "common/node_record.h"

namespace morvo {

inline constexpr std::size_t kMaxRequestItems = 1024;
inline constexpr std::size_t kMaxUnlistedTags = 128;
// Areas visited in group order; those beyond are visited after them, in
// file order.
inline constexpr std::size_t kAreaOrderSize = 1024;
inline constexpr std::size_t kMaxRequestTag = 50;
// The one tag that stands for every unlisted tag beyond the 128th. It is
// never forwarded to an uplink.
inline constexpr char kUnknownAreaTag[] = "[unknown area]";
// The rescan limit of a "/R" or %RESCAN without "=".
inline constexpr std::uint16_t kRescanEverything = 32767;
// A status report holds at most this many result lines.
inline constexpr unsigned kReportLines = 128;

enum class MgrAction : std::uint8_t { Connect, Disconnect };

enum class MgrResult : std::uint8_t {
  Pending,        // not decided yet
  Added,          // " added"
  AlreadyActive,  // " already active"
  Removed,        // " removed"
  NotActive,      // " not active"
  NotFound,       // " not found"
  NotAllowed,     // " not allowed"
  Requested,      // " requested": no area has the tag, an uplink serves it
  NotAvailable,   // " not available": no area, no uplink
  ListFull,       // " not added (link list full)": 64 links already
};

// The text the status report shows behind the tag (beginning with a
// blank); "" for Pending.
[[nodiscard]] const char* MgrResultText(MgrResult result);

struct MgrItem {
  char tag[kMaxRequestTag + 1] = {};
  MgrAction action = MgrAction::Connect;
  MgrResult result = MgrResult::Pending;
  std::uint16_t rescanLimit = 0;  // 0: no rescan
  std::int8_t uplink = -1;        // the uplink entry (0-15) it goes to, or -1
};

enum class MgrNodeStatus : std::uint8_t { None, Active, Passive };
enum class MgrNotify : std::uint8_t { None, On, Off };
enum class MgrPassword : std::uint8_t { None, Ignored, Accepted };
enum class MgrAllMode : std::uint8_t { None, ConnectAll, DisconnectAll };
enum class MgrCompression : std::uint8_t { Unchanged, NewSetting, NotAvailable };

struct AreaMgrRequest {
  // The messages asked for: %HELP, %LIST, %QUERY, %UNLINKED (also by the
  // subject switches -H, -L, -Q and -U).
  bool help = false, list = false, query = false, unlinked = false;
  MgrNodeStatus status = MgrNodeStatus::None;
  MgrNotify notify = MgrNotify::None;
  int compression = 0;  // the method asked for; starts as the node's own
  MgrCompression compressionOutcome = MgrCompression::Unchanged;
  MgrPassword password = MgrPassword::None;
  bool packetPasswordAccepted = false;
  unsigned rescans = 0;                // rescan requests counted
  std::uint16_t rescanAllLimit = 0;    // for every added area (%RESCAN, %ALL /R); 0 none
  MgrAllMode allMode = MgrAllMode::None;
  // At most kMaxRequestItems, in CompareTags order, no two equal ignoring
  // case. After the status report every item has its result.
  std::vector<MgrItem> items;
  // Distinct tags no area of the run's area table has, at most
  // kMaxUnlistedTags (upper case).
  std::vector<std::string> unlisted;
  // Every record number of the area file: the first kAreaOrderSize in a
  // stable order by group, then the rest in file order.
  std::vector<std::uint16_t> areaOrder;
  // The node the request acts for (a record of the node table; changes go
  // there) and, in remote maintenance, the node that asked (else nullptr).
  NodeRecord* node = nullptr;
  NodeRecord* requester = nullptr;
  NodeAddress origin{};    // the own address the request came to: the replies' origin
  char msgid[128] = {};    // the request's MSGID text, for REPLY lines; empty when none
  unsigned connected = 0;  // areas the node is connected to after the second pass
  // The last status report written to the node and its copy to the
  // requester: numbers of temporary files of the netmail directory
  // (StatusReportPath), -1 when not written. Appends go to these.
  std::int64_t nodeReport = -1, requesterReport = -1;
  bool nodeChanged = false;  // a node setting changed: the node table is saved
  bool failed = false;       // a reply, an area record or the node table could not be written
};

// The path of the temporary file `number` of the netmail directory (a
// reply written by SendAreaMgrReply, not committed yet); "" for -1.
[[nodiscard]] std::string StatusReportPath(std::int64_t number);

// The part of a request after its status report: uplink forwarding, the
// rescans, then %HELP, %LIST, %QUERY and %UNLINKED. `message` is the
// message record, free to be used for further replies (SendAreaMgrReply).
// The area file stays open (record layer, kAreaFile) until the
// continuation returns. A continuation that cannot write what it must
// sets request.failed: the request is then run again later and nothing of
// it is sent.
using AreaMgrContinuation = void (*)(AreaMgrRequest& request, MessageRecord& message);

// Installs the continuation; nullptr (the start) means nothing follows
// the status report.
void SetAreaMgrContinuation(AreaMgrContinuation continuation);
[[nodiscard]] AreaMgrContinuation GetAreaMgrContinuation();

// The item with `tag` (compared ignoring case), or nullptr.
[[nodiscard]] MgrItem* FindRequestItem(AreaMgrRequest& request, std::string_view tag);

// The item with `tag`, made at its place in the order when there is none
// and the list holds fewer than kMaxRequestItems (nullptr when full). A
// new or existing item gets `action`, no uplink, rescan limit 0 and no
// result.
MgrItem* PutRequestItem(AreaMgrRequest& request, std::string_view tag, MgrAction action);

}  // namespace morvo
