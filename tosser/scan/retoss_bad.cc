// The retoss of the bad-message board (Toss /B).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/dupe_db.h"
#include "common/log.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/shared_buffers.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_read.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_write.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "tosser/engine/toss_engine.h"
#include "tosser/scan/bad_board.h"
#include "tosser/scan/scan.h"
#include "tosser/scan/scan_batch.h"
#include "tosser/scan/scan_state.h"

namespace morvo {
namespace {

// One number of an address text; false when there is none.
bool Number(std::string_view& s, std::uint16_t& out) {
  // Six digits at most are read, so the sum cannot overflow 32 bits, and the range test then
  // refuses 65536 and above. On failure neither `s` nor `out` has changed.
  std::uint32_t n = 0;
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 6) n = n * 10 + static_cast<unsigned>(s[i++] - '0');
  if (i == 0 || n > 0xFFFF) return false;
  out = static_cast<std::uint16_t>(n);
  s.remove_prefix(i);
  return true;
}

// "zone:net/node.point" as the toss engine writes it (the point may be
// missing); fewer than three numbers give the zero address.
NodeAddress AddressOf(std::string_view s) {
  NodeAddress a;
  // Each step consumes a number and then its separator: "1:2/3.4" gives 1, 2, 3 and 4, while "1:2"
  // stops at the missing slash and gives the zero address.
  if (!Number(s, a.zone) || s.empty() || s[0] != ':') return {};
  s.remove_prefix(1);
  if (!Number(s, a.net) || s.empty() || s[0] != '/') return {};
  s.remove_prefix(1);
  if (!Number(s, a.node)) return {};
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    // An unreadable point becomes 0 and does not void the three numbers before it.
    if (!Number(s, a.point)) a.point = 0;
  }
  return a;
}

}  // namespace

TossPacketFacts BadBoardPacketFacts(const char* text) {
  TossPacketFacts facts;
  // Starts behind the first CR, so the first line is passed over whatever it holds. A text without
  // a CR gives the default facts.
  const char* line = std::strchr(text, '\r');
  while (line != nullptr) {
    ++line;
    const char* end = std::strchr(line, '\r');
    // A last line without a CR reaches to the end of the text; `end` is then null and ends the
    // loop.
    const std::string_view l(line, end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line));
    // rfind with position 0 tests only the start of the line. The offsets 10 and 8 are the prefix
    // lengths, with the \x01 byte and the blank counted.
    if (l.rfind("\x01_SOURCE: ", 0) == 0) facts.origin = AddressOf(l.substr(10));
    else if (l.rfind("\x01_DEST: ", 0) == 0) facts.destination = AddressOf(l.substr(8));
    else break;
    line = end;
  }
  return facts;
}

bool ParkedForSecurity(const char* text) { return FindLine(text, "\x01MORVO BAD:") != nullptr; }

namespace {

// Setting gTossError also ends the loop in RetossBadBoard before its next message.
void LogFailure(const char* text) {
  plat::StartNewLine();
  LogMessage(text, kLogError);
  gTossError = kTossErrorJam;
}

// `what` is used as the format and must hold exactly one %u. The tag is appended outside the small
// buffer, up to its fixed length.
void Show(const char* what, unsigned number, const AreaEntry& area) {
  char line[64];
  std::snprintf(line, sizeof line, what, number);
  std::string text = line;
  text.append(area.tag, FixedLength(area.tag, sizeof area.tag));
  text += '\n';
  plat::PrintText(text);
}

// Stores the message read into `m` in the JAM base of `area`. True when
// it was stored.
bool StoreInJam(MessageRecord& m, const AreaEntry& area) {
  // The SEEN-BY lines become kludges ("Imp. SeenBy") or go.
  char* line = m.text;
  // Each pass either turns a SEEN-BY line into a kludge by putting \x01 in front or removes it.
  // When the buffer has no room for that byte, the line is removed too.
  while ((line = FindLine(line, "SEEN-BY: ")) != nullptr) {
    if (area.options & kAreaImportSeenBy) {
      char* after = InsertTextAt(m.text, sizeof m.text, line, "\x01");
      if (after != nullptr) {
        line = after;
        continue;
      }
    }
    RemoveFirstLine(line);
  }
  JamContext jam;
  // Only a failed JamInit returns at once; after it succeeds, every path below runs through
  // JamDeinit.
  if (!JamInit(jam, area.jamPath, kJamWorkBufferSize)) {
    LogFailure("Unable to initialize the JAM messagebase");
    return false;
  }
  bool ok = true;
  if (!JamOpen(jam)) {
    // Only a missing file leads to a new base. After any other error an existing base must not be
    // created over.
    if (jam.osError != plat::kFileNotFound) {
      LogFailure("Unable to open the JAM messagebase");
      ok = false;
    } else if (!JamCreate(jam)) {
      LogFailure("Unable to create the JAM messagebase");
      ok = false;
    }
  }
  if (ok) {
    if (std::strncmp(m.text, "AREA:", 5) == 0) RemoveFirstLine(m.text);
    if (gConfig.mbOptions & kMbRemoveRe) {
      const char* rest = StripReplyPrefix(m.subject);
      // memmove because source and target overlap in the same field; the extra byte carries the
      // terminator along.
      if (rest != m.subject) std::memmove(m.subject, rest, std::strlen(rest) + 1);
    }
    if (!WriteJamMessage(jam, m, true, (area.options & kAreaImportSeenBy) != 0)) {
      LogFailure("Can't write JAM message");
      ok = false;
    }
    // Closed even after a failed write. Either failure makes the result false, and the caller then
    // leaves the message on the bad board.
    if (!JamClose(jam)) {
      LogFailure("Unable to close the JAM messagebase");
      ok = false;
    }
  }
  if (!JamDeinit(jam)) {
    LogFailure("Unable to deinitialize the JAM messagebase");
    ok = false;
  }
  return ok;
}

}  // namespace

// Walks a snapshot of the index and picks an area for each bad-board message from its first text
// block. It then queues a mark that deletes or moves the bad-board copy; the full text is read
// only when the message is to be stored.
void RetossBadBoard() {
  const ScanSetup& s = ScanPieces();
  MessageRecord* m = gMessage;
  const unsigned bad = gConfig.badBoard;
  if (s.hudsonOptions == nullptr || s.tables == nullptr || m == nullptr || bad == 0) return;
  const HudsonOptions& options = *s.hudsonOptions;
  // A base not made yet has no bad board.
  std::string index;
  const std::string indexPath = HudsonRealPath(options, "MSGIDX");
  if (!plat::FileExists(indexPath)) return;
  HudsonScan scan;
  // The index is read whole before the loop, so messages appended to the base meanwhile are not
  // visited.
  if (plat::ReadWholeFile(indexPath, index) != plat::kDosOk || TryOpenHudsonForScan(options, scan) != 0)
    LogMessage("Can't open message base files for output", kLogError, 1);
  const AreaTable& areas = s.tables->areas;
  bool shown = false;
  const std::size_t count = index.size() / kHudsonIdxSize;
  // An error or a stop request ends the walk between messages, and marks queued so far still reach
  // EndScanBatches.
  for (std::size_t p = 0; p < count && gTossError == 0 && !gStopFlag; ++p) {
    const auto* entry = reinterpret_cast<const std::uint8_t*>(index.data()) + p * kHudsonIdxSize;
    if (entry[2] != bad) continue;
    std::uint8_t image[kHudsonHeaderSize];
    // Entry p of the index and record p of the headers belong to the same message.
    if (scan.hdr.ReadAt(p * kHudsonHeaderSize, image) != static_cast<std::int64_t>(sizeof image))
      continue;
    HudsonHeader h;
    DecodeHudsonHeader(image, h);
    // The header is asked as well as the index: a message that is deleted, local or on another
    // board there is left alone.
    if (h.board != bad || (h.msgAttr & (kHudsonDeleted | kHudsonLocal))) continue;
    std::uint8_t block[kHudsonBlockSize];
    if (h.numBlocks == 0 ||
        scan.txt.ReadAt(std::uint64_t{h.startBlock} * kHudsonBlockSize, block) !=
            static_cast<std::int64_t>(sizeof block)) {
      // Leaves the loop and not just this message, but without setting an error; what was queued
      // before is still finished.
      plat::PrintText("Error reading MsgTxt.BBS.\n");
      break;
    }
    // The first byte of a block is the length of its text, 255 at most, and the text follows it.
    std::memcpy(m->text, block + 1, block[0]);
    m->text[block[0]] = 0;
    // An early test that saves classifying the message. It sees the first block only, so it is
    // repeated below on the full text.
    if (ParkedForSecurity(m->text)) continue;
    const TossPacketFacts facts = BadBoardPacketFacts(m->text);
    const int a = ClassifyMessage(*m, facts);
    if (a < 0) {
      if (a == kClassBad) plat::StartNewLine();
      shown = shown || a == kClassBad;
      continue;
    }
    shown = true;
    const AreaEntry& area = areas.entries[a];
    HudsonMark mark;
    mark.position = static_cast<std::uint32_t>(p);
    mark.msgNum = h.msgNum;
    // Deletion is the default: it fits a pass-through area, a duplicate and a message already
    // stored in a JAM base. Only the Hudson case below changes it to a move.
    mark.kind = kHudsonMarkDelete;
    if (area.board == 0 && area.jamPath[0] == 0) {
      Show("Deleting message #%u for pass through area ", h.msgNum, area);
    } else {
      Show(area.jamPath[0] == 0 ? "Moving message #%u to Hudson area " : "Moving message #%u to JAM area ",
           h.msgNum, area);
      // Replaces the first block in `m` with the complete message. If it cannot be read, no mark
      // is queued and the message stays.
      if (ReadHudsonMessage(scan, static_cast<std::uint32_t>(p), *m, kHudsonReadRaw) <= 0) continue;
      if (ParkedForSecurity(m->text)) continue;
      // Stored in its area already (a retoss cut short after its commit,
      // or a later copy tossed there): the bad-board copy goes.
      const bool stored = CheckDuplicate(*m, area.tagCrc) != 0;
      if (stored) {
        plat::PrintText("  (a duplicate: deleted from the bad message board)\n");
      } else if (area.jamPath[0] == 0) {
        // Nothing is written at this point: the mark carries the new board, and the move happens
        // with the batch.
        mark.kind = kHudsonMarkMove;
        mark.board = area.board;
        ++gRunStats.reported.hudsonMessages;
      } else {
        // The copy in the JAM base must exist before the deletion is queued. After a failure the
        // message stays on the bad board.
        if (!StoreInJam(*m, area)) continue;
        ++gRunStats.reported.jamMessages;
      }
    }
    AddHudsonMark(mark);
    CountBatchMessage(block[0]);
    if (ScanBatchFull()) (void)FinishScanBatch();
  }
  // Deals with the last batch, which is usually not full, before the base is closed.
  EndScanBatches();
  CloseHudsonForScan(scan);
  if (shown) plat::StartNewLine();
}

}  // namespace morvo
