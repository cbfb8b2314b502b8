// The toss engine: classification and the netmail, bad-message and
// echomail branches.
#include "tosser/engine/toss_engine.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/dupe_db.h"
#include "common/exit_codes.h"
#include "common/kludges.h"
#include "common/log.h"
#include "common/node_record.h"
#include "common/own_address.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/seen_by_path.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_write.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "recovery/toss_journal.h"
#include "tosser/netmail/attach_names.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/tables/area_table.h"
#include "tosser/tables/node_table.h"

namespace morvo {
namespace {

constexpr char kArrow[] = "\xCD\xCD\x10";
constexpr std::size_t kTagMax = 50;
constexpr std::uint16_t kNetmailKeptBits = 0x7011;
constexpr std::uint16_t kAttrPrivate = 0x0001, kAttrReceived = 0x0004, kAttrFileAttached = 0x0010,
                        kAttrInTransit = 0x0020, kAttrKillSent = 0x0080;

TossEngineSetup gSetup;

// The JAM bases kept open during the toss, each with its area and the
// time it was last used; the least recently used one is closed when a
// further area needs a slot. Keeping them open spares the four opens and
// closes per message that interleaved areas would otherwise cost. Each
// base is in held mode: its lock is taken at the first message of a
// packet stored into it and released, with the header info written once,
// when the packet ends (FinishTossJamBases) or the slot is closed. Its
// messages are buffered meanwhile and written out in a few large writes
// (FlushTossJamBases at the end of the packet, a full buffer, the release).
constexpr std::size_t kJamOpenMax = 64;  // four descriptors each
struct OpenJam {
  JamContext jam;
  int area = -1;
  std::uint64_t used = 0;
};
OpenJam gJams[kJamOpenMax];
std::uint64_t gJamClock = 0;
int gJamArea = -1;  // the area written last

// The SEEN-BY and PATH work lists, reused for every message.
std::unique_ptr<SeenByPathLists> gLists;

std::string_view TextOf(const char* text, std::size_t size) {
  return std::string_view(text, FixedLength(text, size));
}
#define FIELD(f) TextOf(f, sizeof f)

void Show(std::string_view text) { plat::PrintText(text); }
void ShowData(std::string_view text) { plat::PrintData(text); }

// Net, node and point equal; the zone too when the packet gave one.
bool SameSender(const NodeAddress& a, const NodeAddress& origin, bool compareZone) {
  return a.net == origin.net && a.node == origin.node && a.point == origin.point &&
         (!compareZone || origin.zone == 0 || a.zone == origin.zone);
}

int AddToHudson(MessageRecord& message, unsigned board, bool keepSeenBy) {
  if (gSetup.hudson == nullptr || !gSetup.hudson->open) return kTossErrorDisk;
  return AddHudsonMessage(*gSetup.hudson, message, board, keepSeenBy);
}

int WriteStored(MessageRecord& message, int target, int mode) {
  if (gSetup.writeStoredMessage == nullptr) return 0;
  return gSetup.writeStoredMessage(message, target, mode);
}

void JamFailure(const char* text) {
  plat::StartNewLine();
  LogMessage(text, kLogError, 0);
  gTossError = kTossErrorJam;
}

// True when `needle` occurs in `hay`.
bool Contains(std::string_view hay, std::string_view needle) {
  return !needle.empty() && hay.find(needle) != std::string_view::npos;
}

bool IsPersonal(const MessageRecord& message, std::string_view upperSubject) {
  const std::string_view to = FIELD(message.toName);
  if (plat::EqualCaseBlind(to, FIELD(gConfig.sysOpName))) return true;
  if (Contains(upperSubject, FIELD(gConfig.topic1))) return true;
  if (Contains(upperSubject, FIELD(gConfig.topic2))) return true;
  for (const PmUser& user : gConfig.pmUsers) {
    const std::string_view name = FIELD(user.name);
    if (!name.empty() && plat::EqualCaseBlind(to, name)) return true;
  }
  return false;
}

// Puts `line` at the start of the text, or nothing when it does not fit.
bool PutFirst(MessageRecord& message, const char* line) {
  return InsertText(message.text, sizeof message.text, line) != nullptr;
}

void CopyPersonal(MessageRecord& message, int kind, int destAka) {
  if (gConfig.pmailPath[0] == 0) return;
  if (kind == kClassNetmail &&
      ((gConfig.mailOptions & kMailIncludeNetmail) == 0 || destAka < 0))
    return;
  std::string upper;
  if (gConfig.topic1[0] != 0 || gConfig.topic2[0] != 0) {
    upper.assign(FIELD(message.subject));
    for (char& c : upper) c = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(c)));
  }
  if (!IsPersonal(message, upper)) return;
  char line[80] = {};
  if (kind == kClassNetmail)
    std::snprintf(line, sizeof line, "AREA: Netmail  SOURCE: %s\r", FormatAddress(message.origin));
  else if (kind == kClassBad)
    std::snprintf(line, sizeof line, "AREA: Bad Messages\r");
  const bool added = line[0] != 0 && PutFirst(message, line);
  if (line[0] == 0 || added) (void)WriteStored(message, kStoredPersonalDir, kStoredTemporary);
  if (added) RemoveFirstLine(message.text);
}

void TossNetmail(MessageRecord& message, int destAka, bool noAreaMgr) {
  Show("NETMAIL");
  message.attribute &= kNetmailKeptBits;

  if (destAka >= 0 && !noAreaMgr && gSetup.isAreaMgrAddressee != nullptr &&
      gSetup.processAreaMgrRequest != nullptr && gSetup.isAreaMgrAddressee(message.toName)) {
    if (gConfig.mgrOptions & kMgrKeepRequests) {
      message.attribute |= kAttrReceived;
      (void)WriteStored(message, kStoredNetmailDir, kStoredAtOnce);
    }
    Show(" ");
    if (gSetup.processAreaMgrRequest(message) == 0) return;
  }

  // A netmail to the sysop of a point of this system that is routed here.
  if (destAka >= 0 && gSetup.tables != nullptr) {
    const NodeTable& table = gSetup.tables->nodes;
    for (std::size_t i = 0; i < table.count; ++i) {
      const NodeRecord& r = table.records[i];
      if ((r.options & kNodeRoutePoint) == 0 || !IsOwnPoint(r.node)) continue;
      if (r.node.zone != message.destination.zone || r.node.net != message.destination.net ||
          r.node.node != message.destination.node)
        continue;
      if (!plat::EqualCaseBlind(FIELD(r.sysopName), FIELD(message.toName))) continue;
      char line[24];
      std::snprintf(line, sizeof line, "\001TOPT %u\r", static_cast<unsigned>(r.node.point));
      if (!PutFirst(message, line)) break;
      message.destination.point = r.node.point;
      destAka = FindAkaByNetNode(message.destination);
      break;
    }
  }

  if (destAka >= 0) {
    plat::ClearToEndOfLine();
    const std::string_view to = FIELD(message.toName);
    const std::string_view sysop = FIELD(gConfig.sysOpName);
    if (plat::EqualCaseBlind(to, "SysOp") || plat::EqualCaseBlind(to, sysop)) {
      SetFixedText(message.toName, sizeof message.toName, sysop);
      ++gRunStats.pending.sysopNetmail;
    }
  } else {
    Show(" (in transit)");
    plat::ClearToEndOfLine();
    message.attribute |= kAttrInTransit | kAttrKillSent;
    if (gSetup.tables != nullptr) {
      const NodeRecord& r = FindNodeRecord(gSetup.tables->nodes, message.destination);
      if (r.capability != kCapabilityType2Plus && IsOwnPoint(message.destination))
        FakenetPoints(message);
    }
  }

  int mode = kStoredTemporary;
  if (message.attribute & kAttrFileAttached) {
    BareAttachNames(message.subject, sizeof message.subject);
    const std::string_view subject = FIELD(message.subject);
    if ((message.attribute & kAttrInTransit) && subject.find_first_of("*?") != std::string_view::npos &&
        PutFirst(message, "\001FLAGS LOK\r"))
      mode = kStoredLocked;
  }
  // Netmail must not be lost: when it cannot be written the packet stays.
  if (WriteStored(message, kStoredNetmailDir, mode) == 0) gTossError |= kTossErrorDisk;
}

void StoreBad(MessageRecord& message) {
  gTossError |= AddToHudson(message, gConfig.badBoard, true);
  ++gRunStats.pending.baseBad;
}

void TossBad(MessageRecord& message, const TossPacketFacts& packet) {
  Show(kArrow);
  Show(" Bad message");
  plat::ClearToEndOfLine();
  char line[48];
  if (char* cr = std::strchr(message.text, '\r')) {
    std::snprintf(line, sizeof line, "\r\001_DEST: %s", FormatAddress(packet.destination));
    if (InsertTextAt(message.text, sizeof message.text, cr, line) != nullptr) {
      std::snprintf(line, sizeof line, "\r\001_SOURCE: %s", FormatAddress(packet.origin));
      (void)InsertTextAt(message.text, sizeof message.text, std::strchr(message.text, '\r'), line);
    }
  }
  StoreBad(message);
}

void CountPerSender(const TossPacketFacts& packet, std::uint32_t RunNode::*counter) {
  RunNodeList& nodes = gSetup.tables->runNodes;
  for (std::size_t i = 0; i < nodes.count; ++i) {
    RunNode& n = nodes.nodes[i];
    if (n.aka == packet.ownAka && SameSender(n.address, packet.origin, true)) ++(n.*counter);
  }
}

// The SEEN-BY lines left in the text become kludges, or go.
void KeepOrDropSeenBy(MessageRecord& message, bool keep) {
  char* line = message.text;
  while ((line = FindLine(line, "SEEN-BY: ")) != nullptr) {
    if (!keep) {
      RemoveFirstLine(line);
      continue;
    }
    char* after = InsertTextAt(message.text, sizeof message.text, line, "\001");
    if (after == nullptr) {  // no room: the line cannot become a kludge
      RemoveFirstLine(line);
      continue;
    }
    line = after + 9;  // past "SEEN-BY: "
  }
}

// Writes out the buffered messages of a base. False after the write error
// (console) and "Can't write JAM message" (logged); the base then holds
// none of the batch.
bool FlushJam(OpenJam& slot);

// A failed write-out that took back messages of packets already done (see
// JamMarkAppends) cannot be mended within the run: those packets count as
// tossed. The run ends as a crash would, and the next run's recovery
// undoes the commit group from the journal (the packets are tossed again).
void EndRunIfDoneMessagesLost(JamContext& jam) {
  if (!jam.lostMarked) return;
  jam.lostMarked = false;
  HoldJournal();
  LogMessage("Can't make the tossed packets permanent", kLogError, kExitDiskError);
}

bool FlushJam(OpenJam& slot) {
  if (JamFlushAppends(slot.jam)) return true;
  plat::StartNewLine();
  LogMessage("Can't write JAM message", kLogError, 0);
  EndRunIfDoneMessagesLost(slot.jam);
  return false;
}

// Writes out the buffered messages of a base in held mode, writes its
// header info and releases its lock. False after a failed write-out (see
// FlushJam) or "Error writing JAM header info: N" (console) and "Can't
// write JAM message" (logged).
bool EndJamHold(OpenJam& slot) {
  const bool flushed = FlushJam(slot);
  if (JamEndHold(slot.jam)) return flushed;
  if (!flushed) return false;
  char line[64];
  std::snprintf(line, sizeof line, "Error writing JAM header info: %d", slot.jam.jamError);
  LogMessage(line, 0);
  plat::StartNewLine();
  LogMessage("Can't write JAM message", kLogError, 0);
  return false;
}

// Closes and releases the base of one slot.
void CloseJamSlot(OpenJam& slot) {
  if (slot.area < 0) return;
  // A hold still open here (a slot given up within a packet) makes the
  // packet fail: its messages in this base would not be counted.
  if (!EndJamHold(slot)) gTossError = kTossErrorJam;
  if (!JamClose(slot.jam)) JamFailure("Unable to close the JAM messagebase");
  if (!JamDeinit(slot.jam)) JamFailure("Unable to deinitialize the JAM messagebase");
  slot.area = -1;
}

JamContext* OpenJamFor(int a, const AreaEntry& area) {
  OpenJam* slot = nullptr;
  for (OpenJam& s : gJams) {
    if (s.area == a) {
      s.used = ++gJamClock;
      gJamArea = a;
      return &s.jam;
    }
    if (slot == nullptr || (slot->area >= 0 && (s.area < 0 || s.used < slot->used))) slot = &s;
  }
  CloseJamSlot(*slot);
  JamContext& jam = slot->jam;
  if (!JamInit(jam, area.jamPath, kJamWorkBufferSize)) {
    JamFailure("Unable to initialize the JAM messagebase");
    return nullptr;
  }
  jam.holdLock = true;
  jam.bufferAppends = true;
  const char* failure = nullptr;
  for (int round = 0; round < 2; ++round) {
    failure = nullptr;
    if (!JamOpen(jam)) {
      if (jam.osError != 2)
        failure = "Unable to open the JAM messagebase";
      else if (!JamCreate(jam))
        failure = "Unable to create the JAM messagebase";
    }
    if (failure == nullptr) break;
    // Perhaps no descriptor is left: with the other bases closed the base
    // is tried once more, as if only one were ever kept open.
    bool others = false;
    for (OpenJam& s : gJams)
      if (&s != slot && s.area >= 0) {
        CloseJamSlot(s);
        others = true;
      }
    if (!others) break;
  }
  if (failure != nullptr) {
    (void)JamDeinit(jam);
    JamFailure(failure);
    return nullptr;
  }
  slot->area = a;
  slot->used = ++gJamClock;
  gJamArea = a;
  return &jam;
}

void StoreInJam(MessageRecord& message, int a, const AreaEntry& area) {
  JamContext* jam = OpenJamFor(a, area);
  if (jam == nullptr) return;
  if (std::strncmp(message.text, "AREA:", 5) == 0) RemoveFirstLine(message.text);
  if (gConfig.mbOptions & kMbRemoveRe) {
    const char* rest = StripReplyPrefix(message.subject);
    if (rest != message.subject)
      std::memmove(message.subject, rest, std::strlen(rest) + 1);
  }
  if (!WriteJamMessage(*jam, message, true, (area.options & kAreaImportSeenBy) != 0)) {
    JamFailure("Can't write JAM message");
    EndRunIfDoneMessagesLost(*jam);
    return;
  }
  // Counted once the packet is committed, as the other counters are.
  ++gRunStats.pending.jamMessages;
}

void TossEchomail(MessageRecord& message, int a, const TossPacketFacts& packet, bool fromLocalDir) {
  RunTables& tables = *gSetup.tables;
  AreaEntry& area = tables.areas.entries[a];
  RunNodeList& nodes = tables.runNodes;
  ShowData(FIELD(area.tag));

  if (!fromLocalDir) {
    const RunNode* sender = nullptr;
    for (std::size_t i = 0; i < nodes.count && sender == nullptr; ++i)
      if (area.connections.Test(i) && SameSender(nodes.nodes[i].address, packet.origin, true))
        sender = &nodes.nodes[i];
    bool violation = false;
    char line[96];
    if (sender == nullptr) {
      violation = (area.options & kAreaSecurity) != 0;
      std::snprintf(line, sizeof line, "\001MORVO BAD: %s is not connected to this area\r",
                    FormatAddress(packet.origin));
    } else {
      const std::uint16_t level = sender->nodeRecord != nullptr ? sender->nodeRecord->writeLevel : 0;
      violation = level < area.writeLevel;
      std::snprintf(line, sizeof line, "\001MORVO BAD: %s has no write access to area\r",
                    FormatAddress(sender->address));
    }
    if (violation) {
      (void)InsertAfterLines(message.text, sizeof message.text, line, 1);
      CountPerSender(packet, &RunNode::securityViolations);
      Show(" Security violation ");
      Show(kArrow);
      Show(" Bad message");
      plat::ClearToEndOfLine();
      StoreBad(message);
      return;
    }
  }

  if (CheckDuplicate(message, area.tagCrc) != 0) {
    CountPerSender(packet, &RunNode::duplicates);
    Show(" ");
    Show(kArrow);
    Show(" Duplicate message");
    plat::ClearToEndOfLine();
    gTossError |= AddToHudson(message, gConfig.dupBoard, true);
    ++area.pendingDupes;
    ++gRunStats.pending.baseDupes;
    return;
  }

  plat::ClearToEndOfLine();
  ++area.pendingMessages;
  ++gRunStats.pending.baseEchomail;
  message.attribute = (area.options & kAreaPrivate) ? (message.attribute & kAttrPrivate) : 0;

  NodeSet forward = area.connections;
  int n = area.connectedCount;
  for (std::size_t i = 0; i < nodes.count; ++i) {
    RunNode& node = nodes.nodes[i];
    if (!SameSender(node.address, packet.origin, false)) continue;
    if (forward.Test(i)) {
      forward.Clear(i);
      --n;
    }
    if (node.aka == packet.ownAka) ++node.received;
  }

  const bool importSeenBy = (area.options & kAreaImportSeenBy) != 0;
  if (n > 0) {
    if (!gLists) gLists.reset(new (std::nothrow) SeenByPathLists);
    if (!gLists) LogMessage("Not enough memory available", kLogError, 2);
    const SeenByArea seenArea{area.originAka, area.extraAkas, (area.options & kAreaUseSeenBy) != 0};
    MergeSeenByPath(message, *gLists, static_cast<const RunNode*>(nodes.nodes), nodes.count,
                    std::span<std::uint8_t>(forward.bits), seenArea);
    gTossError |= ForwardEchomail(nodes, message, (area.options & kAreaTinySeenBy) != 0, forward);
  } else {
    KeepOrDropSeenBy(message, importSeenBy);
  }

  if (area.jamPath[0] == 0) {
    gTossError |= AddToHudson(message, area.board, importSeenBy);
    return;
  }
  StoreInJam(message, a, area);
}

}  // namespace

void SetTossEngine(const TossEngineSetup& setup) { gSetup = setup; }

int OpenJamArea() { return gJamArea; }

int ClassifyMessage(MessageRecord& message, const TossPacketFacts& packet) {
  char* text = message.text;
  const bool soh = text[0] == '\001' && std::strncmp(text + 1, "AREA:", 5) == 0;
  if (!soh && std::strncmp(text, "AREA:", 5) != 0) return kClassNetmail;
  if (soh) std::memmove(text, text + 1, std::strlen(text + 1) + 1);

  const char* p = text + 5;
  while (*p == ' ') ++p;
  char tag[kTagMax + 1] = {};
  std::size_t len = 0;
  while (len < kTagMax && p[len] != 0) {
    tag[len] = p[len];
    ++len;
  }
  // Cut at the first control character (CR among them), then at a blank.
  std::size_t cut = 0;
  while (cut < len && static_cast<unsigned char>(tag[cut]) >= 0x20 &&
         static_cast<unsigned char>(tag[cut]) != 0x7F && tag[cut] != ' ')
    ++cut;
  tag[cut] = 0;
  bool valid = cut > 0;
  for (std::size_t i = 0; i < cut && valid; ++i) {
    const unsigned char c = static_cast<unsigned char>(tag[i]);
    valid = c >= 0x21 && c <= 0x7E && c != '"';
  }
  if (!valid) {
    Show("Message has no valid area tag ");
    return kClassBad;
  }

  const AreaTable& areas = gSetup.tables->areas;
  std::string_view tagText(tag, cut);
  int a = FindAreaByTag(areas, tagText);
  if (a < 0) {
    a = FindAreaByAlias(areas, tagText);
    if (a >= 0) {
      RemoveFirstLine(text);
      char line[64];
      std::snprintf(line, sizeof line, "AREA:%s\r", areas.entries[a].tag);
      (void)InsertText(text, sizeof message.text, line);
      tagText = TextOf(areas.entries[a].tag, sizeof areas.entries[a].tag);
    }
  }
  if (a >= 0) {
    const std::uint16_t options = areas.entries[a].options;
    if ((options & kAreaActive) && !(options & kAreaLocal)) return a;
    Show((options & kAreaLocal) ? "Area is local: " : "Area is not active: ");
    ShowData(tagText);
    Show(" ");
    return kClassBad;
  }
  Show("Unknown area: ");
  ShowData(tagText);
  Show(" ");
  if (gSetup.unknownAreas != nullptr)
    (void)AddUnknownArea(*gSetup.unknownAreas, tagText, packet.origin,
                         static_cast<std::uint16_t>(packet.ownAka));
  return kClassBad;
}

void TossMessage(MessageRecord& message, const TossPacketFacts& packet, bool fromLocalDir,
                 bool noAreaMgr) {
  if (gSetup.tables == nullptr) {
    gTossError |= kTossErrorDisk;
    return;
  }
  const int kind = ClassifyMessage(message, packet);
  int destAka = -1;
  if (kind == kClassNetmail) {
    (void)ResolveNetmailZones(message);
    destAka = FindAkaByNetNode(message.destination);
  }
  CopyPersonal(message, kind, destAka);
  if (kind == kClassNetmail)
    TossNetmail(message, destAka, noAreaMgr);
  else if (kind == kClassBad)
    TossBad(message, packet);
  else
    TossEchomail(message, kind, packet, fromLocalDir);
}

int FinishTossJamBases() {
  int rc = 0;
  for (OpenJam& slot : gJams)
    if (slot.area >= 0 && !EndJamHold(slot)) rc = 1;
  return rc;
}

int JournalTossJamBases() {
  JournalBeginJamBatch();
  for (OpenJam& slot : gJams)
    if (slot.area >= 0) (void)JamJournalAppends(slot.jam);
  if (!JournalEndJamBatch()) {
    plat::StartNewLine();
    LogMessage("Can't write JAM message", kLogError, 0);
    gTossError = kTossErrorJam;
    return 1;
  }
  for (OpenJam& slot : gJams)
    if (slot.area >= 0) JamMarkAppends(slot.jam);
  return 0;
}

int FlushTossJamBases() {
  int rc = 0;
  for (OpenJam& slot : gJams)
    if (slot.area >= 0 && !FlushJam(slot)) rc = 1;
  if (rc != 0) gTossError = kTossErrorJam;
  return rc;
}

void DropTossJamAppends() {
  for (OpenJam& slot : gJams)
    if (slot.area >= 0) JamDropAppends(slot.jam);
}

void CloseTossJamBase() {
  for (OpenJam& slot : gJams) CloseJamSlot(slot);
  gJamArea = -1;
}

bool ReleaseTossJamBase() {
  OpenJam* oldest = nullptr;
  for (OpenJam& slot : gJams)
    if (slot.area >= 0 && (oldest == nullptr || slot.used < oldest->used)) oldest = &slot;
  if (oldest == nullptr) return false;
  if (oldest->area == gJamArea) gJamArea = -1;
  CloseJamSlot(*oldest);
  return true;
}

}  // namespace morvo
