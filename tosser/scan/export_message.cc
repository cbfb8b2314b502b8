// Exporting one message: the netmail and echomail branches.
#include "tosser/scan/export_message.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/dupe_db.h"
#include "common/kludges.h"
#include "common/log.h"
#include "common/msgid_serial.h"
#include "common/node_address.h"
#include "common/own_address.h"
#include "common/run_stats.h"
#include "common/seen_by_path.h"
#include "common/stored_message.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_read.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/scan/scan_batch.h"
#include "tosser/scan/scan_state.h"

namespace morvo {
namespace {

constexpr std::uint16_t kAttrPrivate = 0x0001, kAttrKillSent = 0x0080, kAttrLocal = 0x0100,
                        kAttrFileRequest = 0x0800;
constexpr unsigned kFlagFrq = 0x04;

// Both lines are built once per run and shared by every message. An empty string means the tear
// line kind has no such line.
bool gTearBuilt = false;
char gTear[40] = {};
char gTid[40] = {};
std::unique_ptr<SeenByPathLists> gLists;

// Fills gTear and gTid together from the configured kind, so ExportTearLine, ExportTidLine and
// ExportMessage may come in any order: whichever runs first builds both.
void BuildTearLine() {
  gTearBuilt = true;
  gTear[0] = gTid[0] = 0;
  const std::uint8_t kind = gConfig.tearType;
  switch (kind) {
    case kTearCustom:
      // The precision from FixedLength bounds the read, so a custom text that fills its whole
      // field needs no terminator.
      std::snprintf(gTear, sizeof gTear, "--- %.*s\r",
                    static_cast<int>(FixedLength(gConfig.tearLine, sizeof gConfig.tearLine)),
                    gConfig.tearLine);
      break;
    case kTearEmpty:
    case kTearEmptyTid:
      std::snprintf(gTear, sizeof gTear, "--- \r");
      break;
    case kTearAbsent:
    case kTearAbsentTid:
      break;
    default:
      std::snprintf(gTear, sizeof gTear, "--- %s+\r", kTosserEdition);
      break;
  }
  // Chosen apart from the tear line: kTearEmptyTid gives both "--- " and a TID line,
  // kTearAbsentTid a TID line alone.
  if (kind == kTearEmptyTid || kind == kTearAbsentTid)
    std::snprintf(gTid, sizeof gTid, "\x01TID: %s+\r", kTosserEdition);
}

// An empty line counts as success, so callers can pass gTear without first asking whether this run
// has one.
bool Insert(MessageRecord& m, char* at, std::string_view line) {
  return line.empty() || InsertTextAt(m.text, sizeof m.text, at, line) != nullptr;
}

// Appends `line` at the end of the text, after a CR ending the last line.
bool Append(MessageRecord& m, std::string_view line) {
  std::size_t len = std::strlen(m.text);
  if (len > 0 && m.text[len - 1] != '\r' && m.text[len - 1] != '\n') {
    // Room is needed for the CR and the new terminator. A text two bytes shorter than the buffer
    // just fits: the CR takes the last but one byte and the zero the last.
    if (len + 2 > sizeof m.text) return false;
    m.text[len++] = '\r';
    m.text[len] = 0;
  }
  return Insert(m, m.text + len, line);
}

// The last line that begins with " * Origin:", or nullptr.
char* LastOriginLine(char* text) {
  char* last = nullptr;
  // Each search restarts one character past the previous hit, so an origin line quoted higher up
  // gives way to the one nearest the end.
  for (char* p = FindLine(text, " * Origin:"); p != nullptr; p = FindLine(p + 1, " * Origin:"))
    last = p;
  return last;
}

// The tear line and origin line of an echomail.
bool PutTearAndOrigin(MessageRecord& m, const AreaEntry& area) {
  const std::string_view tear(gTear);
  if (char* origin = LastOriginLine(m.text)) {
    // A message that has an origin line already keeps its own tear line, or the lack of one,
    // unless kMbReTear is set.
    if (!(gConfig.mbOptions & kMbReTear)) return true;
    // The line before the origin line, over the line ends between them.
    char* p = origin;
    while (p > m.text && (p[-1] == '\r' || p[-1] == '\n')) --p;
    // False only when the origin line opens the text; there is then no line before it that could
    // be a tear line.
    const bool hasPrevious = p != origin;
    while (p > m.text && p[-1] != '\r' && p[-1] != '\n') --p;
    // "--- abc" and a bare "---" count as a tear line, a ruler such as "-----" does not. Reading
    // p[3] is in bounds because three characters matched before it.
    if (hasPrevious && std::strncmp(p, "---", 3) == 0 && p[3] != '-') {
      // The new line takes the place of the old one. With an empty gTear the old tear line is
      // simply dropped.
      RemoveFirstLine(p);
      return Insert(m, p, tear);
    }
    return Insert(m, origin, tear);
  }
  // An originAka outside the list falls back to the first address. Tear and origin line are then
  // joined in one string, so a single Append places both.
  const NodeAddress& own = gConfig.akaList[area.originAka < kAkaCount ? area.originAka : 0].address;
  char line[160];
  std::snprintf(line, sizeof line, "%s * Origin: %.*s (%s)\r", gTear,
                static_cast<int>(std::strlen(area.originLine)), area.originLine, FormatAddress(own));
  return Append(m, line);
}

// Turns a message of a netmail board into a stored message file. A failed write returns before the
// sent mark is queued, so the message is not marked as sent.
int ExportNetmail(MessageRecord& m, HudsonScan& scan) {
  m.attribute |= kAttrLocal;
  if (!(gConfig.mailOptions & kMailKeepExportedNetmail)) m.attribute |= kAttrKillSent;
  if (ReadFlagsKludge(m.text) & kFlagFrq) m.attribute |= kAttrFileRequest;
  (void)NormalizePoints(m);
  // Added only when missing, so an existing MSGID survives. It is built from m.origin as
  // NormalizePoints left it, which is why that call comes first.
  if (FindLine(m.text, "\x01MSGID: ") == nullptr) {
    char line[64];
    std::snprintf(line, sizeof line, "\x01MSGID: %s %08lx\r", FormatAddress(m.origin),
                  static_cast<unsigned long>(NextMsgIdSerial()));
    (void)Insert(m, m.text, line);
  }
  if (m.origin.zone != m.destination.zone) (void)AddIntlIfMissing(m);
  if (WriteStoredMessage(m, kTargetNetmail, kWriteTemporary) < 0) return 1;
  char line[96];
  std::snprintf(line, sizeof line, "Netmail message for %s moved to netmail directory",
                FormatAddress(m.destination));
  LogMessage(line, kLogNetmailExport);
  AddHudsonMark(HudsonSentMark(scan));
  CountBatchMessage(std::strlen(m.text));
  ++gRunStats.reported.baseNetmail;
  return 0;
}

}  // namespace

void ResetExportState() { gTearBuilt = false; }

const char* ExportTearLine() {
  if (!gTearBuilt) BuildTearLine();
  return gTear;
}

const char* ExportTidLine() {
  if (!gTearBuilt) BuildTearLine();
  return gTid;
}

// Board 0 is refused because it stands for "no Hudson board" and would match pass-through areas.
// Entries with a JAM path are skipped even when their board number fits.
int AreaOfBoard(unsigned board) {
  const RunTables* tables = ScanPieces().tables;
  if (tables == nullptr || board == 0) return -1;
  for (std::size_t i = 0; i < tables->areas.count; ++i)
    if (tables->areas.entries[i].board == board && tables->areas.entries[i].jamPath[0] == 0)
      return static_cast<int>(i);
  return -1;
}

int ExportMessage(MessageRecord& m, unsigned board, int a) {
  if (!gTearBuilt) BuildTearLine();
  HudsonScan* scan = board != 0 ? OpenScanBase() : nullptr;
  if (board != 0 && scan == nullptr) return 1;
  // Tested before the area lookup, so a netmail board needs no area entry and is not logged as
  // unknown.
  if (board != 0 && IsNetmailBoard(board)) return ExportNetmail(m, *scan);

  RunTables* tables = ScanPieces().tables;
  if (board != 0) {
    a = AreaOfBoard(board);
    if (a < 0) {
      char line[80];
      std::snprintf(line, sizeof line, "Found message in unknown message base board (#%u)", board);
      LogMessage(line, kLogError);
      // Marked, so that it is not found again.
      AddHudsonMark(HudsonSentMark(*scan));
      return 0;
    }
  }
  // With board 0 the index comes straight from the caller, so it is checked here against the
  // table.
  if (tables == nullptr || a < 0 || static_cast<std::size_t>(a) >= tables->areas.count) return 1;
  AreaEntry& area = tables->areas.entries[a];
  if (!(area.options & kAreaActive) || (area.options & kAreaLocal)) return 0;

  const std::string_view tag(area.tag, FixedLength(area.tag, sizeof area.tag));
  std::string logLine = "Echomail message, area ";
  logLine.append(tag);
  LogMessage(logLine, kLogOutboundEcho);

  // In a private area only the private bit survives, elsewhere none does: 0x0181 becomes 0x0001 or
  // 0.
  m.attribute = (area.options & kAreaPrivate) ? (m.attribute & kAttrPrivate) : 0;
  // A copy, because MergeSeenByPath gets write access to the bits and the area's own links must
  // stay as they are for the next message.
  NodeSet forward = area.connections;
  (void)PutTearAndOrigin(m, area);
  // TID goes to the front first and AREA in front of it afterwards, so the text ends up as AREA,
  // TID, body.
  if (gTid[0] != 0) {
    if (char* tid = FindLine(m.text, "\x01TID:")) RemoveFirstLine(tid);
    (void)Insert(m, m.text, gTid);
  }
  char areaLine[64];
  std::snprintf(areaLine, sizeof areaLine, "AREA:%.*s\r", static_cast<int>(tag.size()), tag.data());
  // Unlike a tear or TID line that does not fit, a missing AREA line ends the export: without it
  // the receiver could not tell echomail from netmail.
  if (!Insert(m, m.text, areaLine)) return 1;

  RunNodeList* nodes = ScanRunNodes();
  if (nodes == nullptr) return 1;
  // Allocated at the first echomail and kept for the later ones.
  if (!gLists) gLists.reset(new (std::nothrow) SeenByPathLists);
  if (!gLists) LogMessage("Not enough memory available", kLogError, 2);
  const SeenByArea seenArea{area.originAka, area.extraAkas, (area.options & kAreaUseSeenBy) != 0};
  MergeSeenByPath(m, *gLists, static_cast<const RunNode*>(nodes->nodes), nodes->count,
                  std::span<std::uint8_t>(forward.bits), seenArea);
  // Must succeed before the mark is queued below; otherwise a message that was not forwarded would
  // count as sent.
  if (ForwardEchomail(*nodes, m, (area.options & kAreaTinySeenBy) != 0, forward) != 0) return 1;

  if (board != 0) {
    HudsonMark mark = HudsonSentMark(*scan);
    if (scan->options->updateTextAfterScan) {
      // Stores the text with its added lines and fills in the block range that the mark carries;
      // newText tells the batch that this range is new.
      if (StoreHudsonExportText(*scan, m, mark.startBlock, mark.numBlocks) != 0) return 1;
      mark.newText = true;
    }
    AddHudsonMark(mark);
  }
  // The sent copy is a convenience: its failure does not fail an export whose packets are already
  // written.
  if (!SentEchoDirectory().empty()) (void)WriteStoredMessage(m, kTargetSentEcho, kWriteTemporary);
  // The key of every exported echomail enters the ring: a copy of it that
  // comes back is a duplicate.
  (void)CheckDuplicate(m, area.tagCrc);
  CountBatchMessage(std::strlen(m.text));
  ++gRunStats.reported.baseEchomail;
  return 0;
}

}  // namespace morvo
