// The AreaMgr status report after the second pass: the result line of
// every item (128 to a message, with continued messages), the count of
// connected areas, the node settings the request changed and the footer.
#pragma once

#include <string>
#include <string_view>

#include "common/message_record.h"
#include "tosser/areamgr/areamgr_reply.h"
#include "tosser/areamgr/areamgr_request.h"

namespace morvo {

inline constexpr char kAreaMgrFooter[] =
    "\rUse %HELP in a message to Morvo for more information.\r\r";

// The message's text and subject, cut to their fields.
void SetReplyText(MessageRecord& message, std::string_view text);
void AppendReplyText(MessageRecord& message, std::string_view text);
void SetReplySubject(MessageRecord& message, std::string_view subject);

// The line of one item: "- " and at most 40 bytes of the tag, a blank and
// dots up to the 43rd character, then the result text.
[[nodiscard]] std::string ResultLine(const MgrItem& item);

// Decides the items no area had (a connect: "requested" when FindUplink
// gives an uplink, which the item keeps, else "not available"; a
// disconnect: "not found"), gives added items the rescan limit for all,
// and appends the result lines (each logged) and the connected count to
// the report in `message`. Before a 129th line the report is sent as it
// stands and continued in a new message.
void AppendResultLines(AreaMgrRequest& request, MessageRecord& message);

// Applies the settings asked for to the node record and appends their
// report lines (node status with "Allow %ACTIVE", notify with "Allow
// %NOTIFY", compression with the methods available, the two password
// outcomes; each logged) and the footer.
void AppendNodeSettings(AreaMgrRequest& request, MessageRecord& message);

// Sends `message` to the request's node (and requester); a reply not
// written marks the request failed. Returns the numbers written.
ReplyNumbers SendRequestReply(AreaMgrRequest& request, MessageRecord& message);

}  // namespace morvo
