// An AreaMgr request from start to end: recognition, authorisation and
// remote maintenance, reading, the two passes, the status report, the
// continuation and the node table.
#include "tosser/areamgr/areamgr.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/node_address.h"
#include "common/node_file.h"
#include "common/record_file.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "common/text_lines.h"
#include "platform/dos_names.h"
#include "tosser/areamgr/area_links.h"
#include "tosser/areamgr/areamgr_reply.h"
#include "tosser/areamgr/areamgr_request.h"
#include "tosser/areamgr/request_reader.h"
#include "tosser/areamgr/status_report.h"
#include "tosser/areamgr/uplink_search.h"
#include "tosser/tables/node_table.h"
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

constexpr char kErrorSubject[] = "AreaMgr error report";

// Holds the outcome of the latest ProcessAreaMgrRequest call. It is cleared on entry and set from
// request.failed at the end, so a call that returns -1 leaves it false.
bool gLastFailed = false;

std::string Address(const NodeAddress& a) {
  char text[kAddressTextSize];
  (void)FormatAddressTo(text, sizeof text, a);
  return text;
}

// `format` must hold exactly one %s and no other conversion. Text beyond 159 characters is cut off
// by snprintf.
void LogWith(const char* format, const std::string& value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value.c_str());
  LogAreaMgr(text);
}

// The blank-separated words of the subject.
std::vector<std::string_view> SubjectWords(const MessageRecord& m) {
  // The words are views into m.subject, so they are good only until the reply subject is written
  // over it. "SECRET  -L" gives "SECRET" and "-L".
  std::vector<std::string_view> words;
  std::string_view s(m.subject, FixedLength(m.subject, sizeof m.subject));
  while (!s.empty()) {
    const std::size_t start = s.find_first_not_of(' ');
    // Only blanks are left here; without this break, npos would go to remove_prefix.
    if (start == std::string_view::npos) break;
    s.remove_prefix(start);
    const std::size_t end = s.find(' ');
    words.push_back(s.substr(0, end));
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
  return words;
}

// Writes an error report with `text` to `node` only.
void SendErrorReport(AreaMgrRequest& request, MessageRecord& m, const std::string& text,
                     NodeRecord* node) {
  // The report replaces the request's own text and subject, so whatever is still needed from them
  // must be read before this call.
  SetReplyText(m, text);
  SetReplySubject(m, kErrorSubject);
  request.node = node;
  request.requester = nullptr;
  (void)SendRequestReply(request, m);
}

// "%FROM " at the start of a line, not at the very first character.
const char* FindFromLine(const char* text) {
  // The comparison is exact, which works because ProcessAreaMgrRequest folds the case of the whole
  // text first. At the last line end, p + 1 is the closing zero, where strncmp stops.
  for (const char* p = text; *p != 0; ++p)
    if ((*p == '\r' || *p == '\n') && std::strncmp(p + 1, "%FROM ", 6) == 0) return p + 1;
  return nullptr;
}

// Reads up to four numbers as "zone:net/node.point" does (blanks before
// each number skipped); gives how many were read.
int ReadFromAddress(const char* text, NodeAddress& out) {
  // Parts that are not given stay 0: "2:280/464" gives 3 with point 0, and "2:280/464.3" gives 4.
  std::uint16_t parts[4] = {};
  const char separators[3] = {':', '/', '.'};
  int read = 0;
  const char* p = text;
  while (read < 4) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') break;
    unsigned long value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned long>(*p - '0');
      if (value > 0xFFFF) return read;
      ++p;
    }
    parts[read++] = static_cast<std::uint16_t>(value);
    // The test for 4 comes first because separators has only three entries; after the fourth
    // number the index would be past its end.
    if (read == 4 || *p != separators[read - 1]) break;
    ++p;
  }
  out = NodeAddress{parts[0], parts[1], parts[2], parts[3]};
  return read;
}

// The remote maintenance step. Returns false when the request ends with
// an error report.
bool CheckRemoteMaintenance(AreaMgrRequest& request, MessageRecord& m, NodeTable& nodes) {
  const char* from = FindFromLine(m.text);
  NodeRecord* requester = request.node;
  if (from == nullptr) {
    LogWith("Accepted AreaMgr request from %s", Address(requester->node));
    return true;
  }
  NodeAddress address;
  // The 6 skips "%FROM ". Zone, net and node must all be there, while the point may be left out.
  if (ReadFromAddress(from + 6, address) < 3) {
    LogAreaMgr("Bad FROM node used");
    SendErrorReport(request, m, "Bad FROM node used\r", requester);
    return false;
  }
  // The right to do remote maintenance is looked up in the asking node's record, and before the
  // target is searched, so a node without it does not learn whether the target is listed.
  if ((requester->options & kNodeRemoteMaint) == 0) {
    const std::string text =
        "Illegal attempt to perform remote maintenance by " + Address(requester->node);
    LogAreaMgr(text);
    SendErrorReport(request, m, text + "\r", requester);
    return false;
  }
  LogWith("Accepted AreaMgr request from %s", Address(requester->node));
  NodeRecord& target = FindNodeRecord(nodes, address);
  // An unlisted address yields the default record instead of a null result. It must not become
  // request.node, as the request would then change the settings of that shared record.
  if (IsDefaultNodeRecord(target)) {
    const std::string text =
        "Invalid AreaMgr request: " + Address(address) + " is not listed in Node Manager";
    LogAreaMgr(text);
    SendErrorReport(request, m, text + "\r", requester);
    return false;
  }
  LogWith("- doing remote maintenance for %s", Address(target.node));
  // From here on, settings and links are changed for the target. The caller copies *request.node
  // only after this function returns, so the copy it may restore is the target's and not the
  // requester's.
  request.node = &target;
  request.requester = requester;
  return true;
}

// The request after a good password: everything up to the status report
// and what follows it.
void RunRequest(AreaMgrRequest& request, MessageRecord& m, RunTables& tables,
                std::string_view switchWord) {
  request.compression = request.node->archiver;
  ReadSubjectSwitch(request, switchWord, gConfig.mgrOptions);
  // The lines are read out of m.text itself, so this has to come before SetReplyText puts the
  // report heading in the same buffer.
  ReadRequestLines(request, tables.areas, std::string_view(m.text, std::strlen(m.text)),
                   gConfig.mgrOptions);
  if (!FirstAreaPass(request, tables.areas)) {
    request.failed = true;
    return;
  }
  SetReplySubject(m, "Morvo AreaMgr status report");
  // The origin was already exchanged with the destination, so the address after " on " is the one
  // the request was sent to.
  std::string text = "Morvo AreaMgr status report for " + Address(request.node->node) + " on " +
                     Address(m.origin) + "\r";
  if (request.requester != nullptr)
    text += "Remote maintenance performed by " + Address(request.requester->node) + "\r";
  SetReplyText(m, text);
  if (!SecondAreaPass(request)) {
    LogMessage("AreaMgr: Can't write to file Morvo.Ar", kLogError, 0);
    request.failed = true;
    return;
  }
  // The result lines can be added only now, because the second pass is what gives the area items
  // their results.
  AppendResultLines(request, m);
  AppendNodeSettings(request, m);
  const ReplyNumbers report = SendRequestReply(request, m);
  request.nodeReport = report.node;
  request.requesterReport = report.requester;
  if (const AreaMgrContinuation next = GetAreaMgrContinuation(); next != nullptr && !request.failed)
    next(request, m);
}

}  // namespace

bool IsAreaMgrAddressee(std::string_view toName) {
  while (!toName.empty() && toName.front() == ' ') toName.remove_prefix(1);
  // Only the beginning has to match, so "AreaFix robot" is accepted too. Names shorter than the
  // keyword are passed over.
  for (std::string_view name : {"AREAFIX", "AREAMGR", "AREALINK", "ECHOMGR", "MORVO"})
    if (toName.size() >= name.size() && plat::EqualCaseBlind(toName.substr(0, name.size()), name))
      return true;
  return false;
}

bool AreaMgrRequestFailed() { return gLastFailed; }

int ProcessAreaMgrRequest(MessageRecord& m) {
  gLastFailed = false;
  std::unique_ptr<AreaMgrRequest> owned(new (std::nothrow) AreaMgrRequest);
  if (!owned) {
    LogAreaMgr("Not enough memory available for AreaFix");
    return -1;
  }
  // Both returns of -1 lie before the first change to `m`, which keeps the message as it was for
  // the caller. After this point the file is open, and each path must run on to the close at the
  // end instead of returning.
  if (!OpenRecordFile(kAreaFile, SystemDirectory())) {
    LogAreaMgr("AreaMgr: Can't open file Morvo.Ar for input");
    return -1;
  }
  AreaMgrRequest& request = *owned;
  ResetUplinkSearch();
  RunTables& tables = TosserTables();

  if (const char* id = FindLine(m.text, "\x01MSGID: "); id != nullptr) {
    // The 8 is the length of the control byte plus "MSGID: ". The copy stops at the line end or
    // after 127 characters, so the last byte of the zeroed array remains as terminator.
    id += 8;
    std::size_t n = 0;
    while (id[n] != 0 && id[n] != '\r' && n < sizeof request.msgid - 1) ++n;
    std::memcpy(request.msgid, id, n);
  }
  // Copied because m.origin is overwritten a few lines below, while the refusal of an unlisted
  // node still needs the sender's address.
  const NodeAddress origin = m.origin;
  NodeRecord& found = FindNodeRecord(tables.nodes, origin);
  request.node = &found;
  m.origin = m.destination;
  m.destination = found.node;
  request.origin = m.origin;
  SetFixedText(m.fromName, sizeof m.fromName, "Morvo AreaMgr");

  const std::vector<std::string_view> words = SubjectWords(m);
  // Both words become strings of their own, since the replies overwrite the subject they point
  // into: the wrong-password report quotes the password after that, and the switch is read later
  // still.
  const std::string password = words.empty() ? std::string() : std::string(words[0]);
  const std::string switchWord = words.size() > 1 ? std::string(words[1]) : std::string();
  if (IsDefaultNodeRecord(found)) {
    // `found` is the default record here, so its address is not the sender's; the reply goes back
    // to where the request came from.
    m.destination = origin;
    LogWith("Unauthorized AreaMgr request from node %s", Address(origin));
    SendErrorReport(request, m,
                    Address(origin) + " is not authorized to make AreaMgr requests.\rPlease contact " +
                        std::string(gConfig.sysOpName,
                                    FixedLength(gConfig.sysOpName, sizeof gConfig.sysOpName)) +
                        ".\r",
                    &found);
  } else {
    m.cost = 0;
    const std::string_view own(found.password, FixedLength(found.password, sizeof found.password));
    // An empty password on either side is refused before comparing, so a node with no password set
    // cannot get in with an empty subject.
    if (password.empty() || own.empty() || !plat::EqualCaseBlind(password, own)) {
      LogWith("Bad AreaMgr request from %s", Address(found.node));
      SendErrorReport(request, m,
                      "Your AreaMgr request contained a wrong password: '" + password + "'\r" +
                          kAreaMgrFooter,
                      &found);
    } else {
      for (char* p = m.text; *p != 0; ++p)
        *p = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(*p)));
      if (CheckRemoteMaintenance(request, m, tables.nodes)) {
        // The node's settings as they were, taken back when the request
        // cannot be made final.
        const NodeRecord before = *request.node;
        RunRequest(request, m, tables, switchWord);
        // The table is saved only when nothing has failed so far and a setting did change.
        // SaveNodeTable reports failure with 0.
        if (!request.failed && request.nodeChanged &&
            SaveNodeTable(tables.nodes, SystemDirectory()) == 0) {
          LogMessage("AreaMgr: Can't write to file Morvo.Nod", kLogError, 0);
          request.failed = true;
        }
        // Only the node record in memory is taken back. Area records the second pass has already
        // written stay changed, and a repeated request finds those links already active or not
        // active.
        if (request.failed) *request.node = before;
      }
    }
  }
  (void)CloseRecordFile(kAreaFile);
  ResetUplinkSearch();
  gLastFailed = request.failed;
  // A request that is not made final is run again later; the run reports
  // the disk failure at its end.
  if (request.failed) gTossError |= kTossErrorDisk;
  return 0;
}

}  // namespace morvo
