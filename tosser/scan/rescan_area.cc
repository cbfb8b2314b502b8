// The AreaMgr rescan of a Hudson area.
#include "tosser/scan/rescan_area.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/seen_by_path.h"
#include "common/shared_buffers.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_config.h"
#include "msgbase/hudson/hudson_read.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/tables/node_table.h"
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

constexpr std::size_t kIndexChunk = 256;  // MSGIDX entries read at once

// The rescan under way (one at a time: the AreaMgr runs them in turn).
RunNode* gRescanNode = nullptr;

// Writes one result line to the log and to each reply file. The seek to the end makes it an append
// wherever the file stood; a null or closed file, or one that cannot seek, is passed over.
void Report(const std::string& text, plat::DosFile* reply1, plat::DosFile* reply2) {
  LogAreaMgr(text);
  const std::string line = text + '\r';
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(line.data()),
                                            line.size());
  for (plat::DosFile* reply : {reply1, reply2})
    if (reply != nullptr && reply->IsOpen() && reply->Seek(0, plat::Whence::End) >= 0)
      (void)reply->Write(bytes);
}

// The comparison is exact, including case, and the first matching entry wins.
int FindTag(const AreaTable& areas, std::string_view tag) {
  for (std::size_t i = 0; i < areas.count; ++i)
    if (std::string_view(areas.entries[i].tag, FixedLength(areas.entries[i].tag, sizeof areas.entries[i].tag)) == tag)
      return static_cast<int>(i);
  return -1;
}

}  // namespace

void ListRescanPackets(std::vector<JournalPacket>& out) {
  // An empty path means the rescan has no packet to report.
  if (gRescanNode == nullptr || gRescanNode->packetPath[0] == 0) return;
  out.push_back(JournalPacket{plat::ResolvePath(gRescanNode->packetPath), gRescanNode->committedLength});
}

// Walks the message index once, counting down the board's active messages, and sends those that
// fall within the last `limit`.
int RescanArea(const NodeRecord& node, std::string_view tag, unsigned limit, plat::DosFile* reply1,
               plat::DosFile* reply2) {
  RunTables& tables = TosserTables();
  const int a = FindTag(tables.areas, tag);
  if (a < 0) return -1;
  const AreaEntry& area = tables.areas.entries[a];
  char line[128];
  if (area.board == 0 || area.jamPath[0] != 0) {
    std::snprintf(line, sizeof line, "Can't rescan pass-through or JAM area %.*s",
                  static_cast<int>(tag.size()), tag.data());
    Report(line, reply1, reply2);
    return 0;
  }
  // The shared message buffer is overwritten by each message read, so its former contents are lost
  // to the caller.
  MessageRecord* m = gMessage;
  if (m == nullptr) return -1;
  HudsonOptions options;
  HudsonOptionsFromConfig(options, static_cast<std::uint32_t>(RunStartTime()));
  HudsonInfo info;
  plat::DosFile idx;
  HudsonScan scan;
  // The scan files are opened last, so no failure in this chain can leave them open.
  if (ReadHudsonInfoFile(options, HudsonRealPath(options, "MSGINFO"), info) != 0 ||
      HudsonOpen(options, HudsonRealPath(options, "MSGIDX"), plat::kOpenRead, idx) != plat::kDosOk ||
      TryOpenHudsonForScan(options, scan) != 0)
    return -1;
  std::unique_ptr<SeenByPathLists> lists(new (std::nothrow) SeenByPathLists);
  if (!lists) LogMessage("Not enough memory available", kLogError, 2);

  std::string text = "Scanning for messages in area ";
  text.append(tag);
  text += "...\n";
  plat::PrintText(text);
  RunNode runNode;
  (void)InitRunNode(tables.nodes, runNode, area.originAka, node.node);
  // Points at a local variable, so it must be cleared before the function returns. No return may
  // be added between here and the reset below.
  gRescanNode = &runNode;
  const NodeAddress own = gConfig.akaList[area.originAka < kAkaCount ? area.originAka : 0].address;
  char areaLines[80];
  std::snprintf(areaLines, sizeof areaLines, "AREA:%.*s\r\x01RESCANNED\r", static_cast<int>(tag.size()),
                tag.data());
  // Boards count from 1, the array from 0.
  std::uint32_t remaining = info.activeMsgs[area.board - 1];
  unsigned sent = 0;
  std::uint8_t chunk[kIndexChunk * kHudsonIdxSize];
  for (std::uint64_t first = 0;; first += kIndexChunk) {
    const std::int64_t got = idx.ReadAt(first * kHudsonIdxSize, chunk);
    if (got <= 0) break;
    // The division drops an incomplete entry at the end of the index.
    const std::size_t n = static_cast<std::size_t>(got) / kHudsonIdxSize;
    for (std::size_t i = 0; i < n && remaining > 0; ++i) {
      const std::uint8_t* e = chunk + i * kHudsonIdxSize;
      // Byte 2 of an entry is the board and the first word holds the deleted marker. Both kinds of
      // skipped entry must leave `remaining` alone, since the active count does not cover them.
      if (e[2] != area.board || GetWord(Bytes(e, 2), 0) == kHudsonIdxDeleted) continue;
      // `remaining` still includes this message. With 10 active and a limit of 3, seven pass by
      // while it falls from 10 to 4, and those at 3, 2 and 1 are sent. A limit above the active
      // count sends them all.
      if (remaining <= limit &&
          ReadHudsonMessage(scan, static_cast<std::uint32_t>(first + i), *m, kHudsonReadAll) ==
              area.board &&
          InsertText(m->text, sizeof m->text, areaLines) != nullptr) {
        // The links serve only to build the SEEN-BY and PATH lines; the message itself goes to the
        // requesting node alone.
        NodeSet forward = area.connections;
        const SeenByArea seenArea{area.originAka, area.extraAkas, false};
        MergeSeenByPath(*m, *lists, static_cast<const RunNode*>(tables.runNodes.nodes),
                        tables.runNodes.count, std::span<std::uint8_t>(forward.bits), seenArea);
        m->origin = own;
        m->destination = node.node;
        // A message that fails to be written is left out of the reported count, and the loop goes
        // on with the next.
        if (WriteNetmailPacket(*m, runNode, true) == 0) ++sent;
      }
      // Counted down for every live entry, sent or not, so an unreadable message does not move the
      // window.
      --remaining;
    }
    // A short chunk is the end of the index. When the index ends exactly on a chunk border, the
    // next read returns nothing and stops the loop above.
    if (n < kIndexChunk || remaining == 0) break;
  }
  plat::SetColumn(0);
  std::snprintf(line, sizeof line, "Rescanned %u messages in area %.*s", sent,
                static_cast<int>(tag.size()), tag.data());
  Report(line, reply1, reply2);
  (void)FinishNetmailPacket(runNode);
  // Cleared only after the packet is finished, so a journal record written until then still finds
  // it.
  gRescanNode = nullptr;
  CloseHudsonForScan(scan);
  return static_cast<int>(sent);
}

}  // namespace morvo
