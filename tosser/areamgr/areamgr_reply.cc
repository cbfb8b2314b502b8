// Writing AreaMgr replies.
#include "tosser/areamgr/areamgr_reply.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/msgid_serial.h"
#include "common/node_address.h"
#include "common/own_address.h"
#include "common/stored_message.h"
#include "common/text_lines.h"
#include "tosser/netmail/netmail_dir.h"

namespace morvo {
namespace {

// Removes the first `length` bytes of the text.
void RemovePrefix(MessageRecord& m, std::size_t length) {
  // The length is cut to the text's own, as total - length would otherwise wrap around. The + 1
  // moves the closing zero too: removing 4 of 10 bytes moves 7.
  const std::size_t total = std::strlen(m.text);
  if (length > total) length = total;
  std::memmove(m.text, m.text + length, total - length + 1);
}

// The kludge lines in front of the PID line for one recipient.
std::string Kludges(const MessageRecord& m, const NodeRecord& r, std::string_view msgid) {
  char line[192];
  const NodeAddress& d = m.destination;
  const NodeAddress& o = m.origin;
  // INTL names the destination first and carries no points, which is why a point other than 0 gets
  // its own TOPT or FMPT line.
  std::snprintf(line, sizeof line, "\x01INTL %u:%u/%u %u:%u/%u\r", d.zone, d.net, d.node, o.zone,
                o.net, o.node);
  std::string k = line;
  if (d.point != 0) {
    std::snprintf(line, sizeof line, "\x01TOPT %u\r", d.point);
    k += line;
  }
  if (o.point != 0) {
    // The literal is split because a hex escape takes in all hex digits that follow, and the F of
    // FMPT is one; the same holds for FLAGS below.
    std::snprintf(line, sizeof line, "\x01" "FMPT %u\r", o.point);
    k += line;
  }
  if (r.outStatus >= 3 && r.outStatus <= 5) k += "\x01" "FLAGS DIR\r";
  char origin[kAddressTextSize];
  (void)FormatAddressTo(origin, sizeof origin, o);
  std::snprintf(line, sizeof line, "\x01MSGID: %s %08lx\r", origin,
                static_cast<unsigned long>(NextMsgIdSerial()));
  k += line;
  if (!msgid.empty()) {
    k += "\x01REPLY: ";
    k.append(msgid);
    k += '\r';
  }
  return k;
}

// The attach status is shared out between here and Kludges: 3 gives Hold and 4 gives Crash, both
// with FLAGS DIR, while 5 gives FLAGS DIR alone.
std::uint16_t Attribute(const NodeRecord& r) {
  std::uint16_t a = kMsgPrivate | kMsgLocal;
  if ((gConfig.mgrOptions & kMgrKeepReceipts) == 0) a |= kMsgKillSent;
  if (r.outStatus == 1 || r.outStatus == 3) a |= kMsgHold;
  if (r.outStatus == 2 || r.outStatus == 4) a |= kMsgCrash;
  return a;
}

}  // namespace

ReplyNumbers SendAreaMgrReply(MessageRecord& m, std::string_view msgid, const NodeRecord* node,
                              const NodeRecord* requester) {
  ReplyNumbers numbers;
  m.dateText[0] = 0;
  StampLocalTime(m);
  std::string pid = "\x01PID: ";
  pid += kTosserEdition;
  pid += '\r';
  // The PID line is put in once and serves both copies; each copy's kludge lines go in front of
  // it. Without room for it, both numbers stay -1.
  if (InsertText(m.text, sizeof m.text, pid) == nullptr) return numbers;
  const NodeAddress origin = m.origin;
  const NodeRecord* const records[2] = {node, requester};
  std::int64_t* const results[2] = {&numbers.node, &numbers.requester};
  for (int i = 0; i < 2; ++i) {
    const NodeRecord* r = records[i];
    if (r == nullptr) continue;
    // A record with zone 0 leaves the destination as the caller set it.
    if (r->node.zone != 0) m.destination = r->node;
    const std::size_t nameLength = FixedLength(r->sysopName, sizeof r->sysopName);
    SetFixedText(m.toName, sizeof m.toName,
                 nameLength != 0 ? std::string_view(r->sysopName, nameLength) : "SysOp");
    if (r->capability == kCapabilityStoneAge && IsOwnPoint(m.destination)) {
      (void)PointToFakenet(m.origin);
      (void)PointToFakenet(m.destination);
    }
    m.attribute = Attribute(*r);
    // Built only after the fakenet change, since INTL, TOPT, FMPT and MSGID print the addresses as
    // they then stand in `m`.
    const std::string kludges = Kludges(m, *r, msgid);
    if (InsertText(m.text, sizeof m.text, kludges) != nullptr) {
      *results[i] = WriteStoredMessage(m, kTargetNetmail, kWriteTemporary);
      // This recipient's lines come off again, so the second copy starts from the same text; the
      // origin is put back below for the same reason.
      RemovePrefix(m, kludges.size());
    }
    m.origin = origin;
  }
  RemovePrefix(m, pid.size());
  return numbers;
}

}  // namespace morvo
