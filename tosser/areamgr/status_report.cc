// The result lines and node settings of the AreaMgr status report.
#include "tosser/areamgr/status_report.h"

#include <cstdio>
#include <cstring>

#include "common/archiver_table.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/node_address.h"
#include "tosser/areamgr/uplink_search.h"

namespace morvo {
namespace {

// Builds the text of the status report in one MessageRecord and applies the requested node
// settings on the way. AppendResultLines settles the items still pending, writes a line for each
// and sends the message off whenever it is full of lines; AppendNodeSettings then updates the node
// record, reports the outcome and closes with the footer, so it belongs last. Both write through
// AppendReplyText, which continues at the terminating zero of the text, so the message needs a
// terminated text beforehand. Changes and failures are left in the request as nodeChanged,
// compressionOutcome and failed.
constexpr std::size_t kResultColumn = 43;  // the result text starts at the 44th character

// The methods "- available :" may list, in its order (never the custom program).
constexpr int kListedMethods[] = {kArcArc, kArcZip, kArcLzh, kArcPak, kArcZoo,
                                  kArcArj, kArcSqz, kArcUc2, kArcRar};
// Runs parallel to kListedMethods, so the two must keep the same order and length. The leading
// blank separates the names in the list.
constexpr const char* kListedNames[] = {" ARC", " ZIP", " LZH", " PAK", " ZOO",
                                        " ARJ", " SQZ", " UC2", " RAR"};

// A method whose configured command is empty counts as not available, both when a node asks for it
// and in the "- available :" list.
bool HasCommand(int method) { return !CommandText(CompressionEntry(gConfig, method)).empty(); }

// The command of `method` from the character after its last '/' or '\'
// on; "UNKNOWN" for a method outside 0-9.
std::string_view CommandName(int method) {
  if (method < 0 || method > 9) return "UNKNOWN";
  std::string_view command = CommandText(CompressionEntry(gConfig, method));
  const std::size_t sep = command.find_last_of("/\\");
  // "C:\UTIL\ZIP" becomes "ZIP"; a command without a separator stays whole.
  if (sep != std::string_view::npos) command.remove_prefix(sep + 1);
  return command;
}

// The line gets no CR here, which keeps the log entry clean of it; the callers append the "\r"
// that ends the line in the message.
void ReportLine(MessageRecord& message, const std::string& line) {
  LogAreaMgr(line);
  AppendReplyText(message, line);
}

std::string Address(const NodeAddress& a) {
  char text[kAddressTextSize];
  (void)FormatAddressTo(text, sizeof text, a);
  return text;
}

}  // namespace

void SetReplyText(MessageRecord& message, std::string_view text) {
  SetFixedText(message.text, sizeof message.text, text);
}

void AppendReplyText(MessageRecord& message, std::string_view text) {
  // The text must be zero-terminated within its field, or the subtraction below would wrap around.
  const std::size_t length = std::strlen(message.text);
  std::size_t n = text.size();
  // One byte is kept for the zero. In a field of 100 bytes holding 90, 9 more fit and the zero
  // lands on the last byte; the rest of `text` is dropped without notice.
  if (n > sizeof message.text - 1 - length) n = sizeof message.text - 1 - length;
  std::memcpy(message.text + length, text.data(), n);
  message.text[length + n] = 0;
}

void SetReplySubject(MessageRecord& message, std::string_view subject) {
  SetFixedText(message.subject, sizeof message.subject, subject);
}

ReplyNumbers SendRequestReply(AreaMgrRequest& request, MessageRecord& message) {
  const ReplyNumbers n = SendAreaMgrReply(message, request.msgid, request.node, request.requester);
  // A negative number means that reply was not written; the requester's counts only when there is
  // a requester. The flag is only ever set here, so one failed part marks the whole request even
  // if later parts succeed.
  if (n.node < 0 || (request.requester != nullptr && n.requester < 0)) request.failed = true;
  return n;
}

std::string ResultLine(const MgrItem& item) {
  std::string line = "- ";
  line.append(item.tag, std::min<std::size_t>(std::strlen(item.tag), 40));
  line += ' ';
  // The tag "NET.TEST" makes 2 + 8 + 1 = 11 characters and gets 32 dots. A tag of 40 bytes or more
  // already fills 43 and gets none.
  if (line.size() < kResultColumn) line.append(kResultColumn - line.size(), '.');
  line += MgrResultText(item.result);
  return line;
}

void AppendResultLines(AreaMgrRequest& request, MessageRecord& message) {
  if (!request.items.empty()) AppendReplyText(message, "\rResult of requested mutations:\r");
  unsigned lines = 0;
  // Taken by reference because the result, uplink and rescan limit decided here are stored in the
  // item.
  for (MgrItem& item : request.items) {
    if (item.result == MgrResult::Pending) {
      if (item.action == MgrAction::Disconnect) {
        item.result = MgrResult::NotFound;
      } else {
        // "[unknown area]" stands for many tags and is never forwarded.
        const int uplink = std::strcmp(item.tag, kUnknownAreaTag) == 0
                               ? -1
                               : FindUplink(item.tag, *request.node);
        // FindUplink gives -1 to 15, which fits the narrow field.
        item.uplink = static_cast<std::int8_t>(uplink);
        item.result = uplink >= 0 ? MgrResult::Requested : MgrResult::NotAvailable;
      }
    }
    // A limit for all replaces the item's own: with "%RESCAN=100", an added area asked for with
    // "/R=50" gets 100. A zero leaves the item's limit alone.
    if (item.result == MgrResult::Added && request.rescanAllLimit != 0)
      item.rescanLimit = request.rescanAllLimit;
    // Tested before a line is added, so a report that is exactly full is not followed by an empty
    // one. With 128 lines to a message, 300 items make 128, 128 and 44.
    if (lines == kReportLines) {
      AppendReplyText(message, "\r*** Listing is continued in the next message ***\r");
      (void)SendRequestReply(request, message);
      const std::string subject = "Morvo AreaMgr confirmation report for " +
                                  Address(request.node->node) + " (continued)";
      SetReplySubject(message, subject);
      // Replaces the text just sent, since the same record is used again for the next part.
      SetReplyText(message, "*** Following list is a continuation of the previous message ***\r\r");
      lines = 0;
    }
    const std::string line = ResultLine(item);
    LogAreaMgr(line);
    AppendReplyText(message, line + "\r");
    ++lines;
  }
  char text[64];
  // Stands only in the last part, after the loop.
  if (request.connected == 0)
    std::snprintf(text, sizeof text, "\rYou are not connected to any areas.\r");
  else
    std::snprintf(text, sizeof text, "\rYou are connected to %u area%s.\r", request.connected,
                  request.connected == 1 ? "" : "s");
  AppendReplyText(message, text);
}

void AppendNodeSettings(AreaMgrRequest& request, MessageRecord& message) {
  NodeRecord& node = *request.node;
  // Kept so that nodeChanged is set only when a bit really flips. Asking for a state the node
  // already has still shows "(new setting)" below, because that text depends on the request alone.
  const std::uint16_t optionsBefore = node.options;
  if (request.status == MgrNodeStatus::Active) node.options |= kNodeActive;
  if (request.status == MgrNodeStatus::Passive)
    node.options = static_cast<std::uint16_t>(node.options & ~kNodeActive);
  if (request.notify == MgrNotify::On) node.options |= kNodeNotify;
  if (request.notify == MgrNotify::Off)
    node.options = static_cast<std::uint16_t>(node.options & ~kNodeNotify);
  if (node.options != optionsBefore) request.nodeChanged = true;

  const int method = request.compression;
  // A refused method leaves node.archiver alone: a node on ZIP that asks for RAR without a RAR
  // command stays on ZIP. kArcCustom is exempt from the command test.
  if (method >= 0 && method <= 9 && method != kArcCustom && !HasCommand(method)) {
    request.compressionOutcome = MgrCompression::NotAvailable;
  } else if (method != node.archiver) {
    node.archiver = static_cast<std::uint8_t>(method);
    request.compressionOutcome = MgrCompression::NewSetting;
    request.nodeChanged = true;
  } else {
    request.compressionOutcome = MgrCompression::Unchanged;
  }

  // These options decide only which lines are shown; the settings above have been applied already.
  const std::uint16_t options = gConfig.mgrOptions;
  if (options & kMgrAllowActive) {
    AppendReplyText(message, "\r");
    ReportLine(message, std::string("Node status : ") +
                            ((node.options & kNodeActive) ? "ACTIVE" : "PASSIVE") +
                            (request.status != MgrNodeStatus::None ? " (new setting)" : ""));
  }
  if (options & kMgrAllowNotify) {
    AppendReplyText(message, "\r");
    ReportLine(message, std::string("Notify      : ") +
                            ((node.options & kNodeNotify) ? "ON" : "OFF") +
                            (request.notify != MgrNotify::None ? " (new setting)" : ""));
  }
  AppendReplyText(message, "\r");
  std::string line = "Compression : ";
  // Read after the change above, so it names the program now in force.
  line.append(CommandName(node.archiver));
  if (request.compressionOutcome == MgrCompression::NotAvailable)
    line += " (requested program unknown or not available)";
  else if (request.compressionOutcome == MgrCompression::NewSetting)
    line += " (new setting)";
  ReportLine(message, line);
  // The leading CR ends the "Compression" line.
  std::string available = "\r- available :";
  for (std::size_t i = 0; i < std::size(kListedMethods); ++i)
    if (HasCommand(kListedMethods[i])) available += kListedNames[i];
  AppendReplyText(message, available + "\r");
  if (request.password == MgrPassword::Ignored)
    ReportLine(message,
               "AreaMgr pwd : new password ignored (should be at least 5 characters long)");
  else if (request.password == MgrPassword::Accepted)
    ReportLine(message, "AreaMgr pwd : new password accepted");
  // Ends the password line for either outcome; without a password command there is no line to end.
  if (request.password != MgrPassword::None) AppendReplyText(message, "\r");
  if (request.packetPasswordAccepted) {
    ReportLine(message, "Packet pwd  : new password accepted");
    AppendReplyText(message, "\r");
  }
  AppendReplyText(message, kAreaMgrFooter);
}

}  // namespace morvo
