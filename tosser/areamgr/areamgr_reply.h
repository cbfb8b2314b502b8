// Writing AreaMgr replies: every report, list and help message goes to
// the node and, in remote maintenance, as a copy to the node that asked.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/message_record.h"
#include "common/node_record.h"

namespace morvo {

struct ReplyNumbers {
  std::int64_t node = -1;       // the message to `node`, -1 when none was written
  std::int64_t requester = -1;  // the copy to `requester`
};

// Writes the reply held in `message` (names, subject, origin, text; the
// destination is the request's) once for `node` and once for
// `requester`, each given or nullptr. Each gets the current date, the
// record's address as destination when its zone is not 0, the record's
// "SysOp Name" as to-name ("SysOp" when empty), the fakenet form of both
// addresses for a Stone Age point of ours, Private and Local, Kill/Sent
// unless "Keep receipts", the record's attach status (Hold, Crash, FLAGS
// DIR), and in front of the text the kludge lines INTL, TOPT, FMPT, FLAGS,
// MSGID (next serial), REPLY (`msgid`, when not empty) and PID. Replies
// are temporary files of the netmail directory (kWriteTemporary): the
// caller's commit (a packet's, or a stored request's) makes them stored
// messages. The origin and the text are as given again afterwards. A
// reply that cannot be written (the text full, the file not written)
// gets -1.
[[nodiscard]] ReplyNumbers SendAreaMgrReply(MessageRecord& message, std::string_view msgid,
                                            const NodeRecord* node,
                                            const NodeRecord* requester);

}  // namespace morvo
