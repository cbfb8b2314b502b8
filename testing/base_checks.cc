// Hudson and JAM consistency checks for the tests.
#include "testing/base_checks.h"

#include <cstdint>
#include <set>
#include <span>

#include "msgbase/hudson/hudson_records.h"
#include "msgbase/jam/jam_base.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace morvo::testing {
namespace {

// Checks Hudson and JAM message bases and describes the first problem found, or returns an empty
// string when there is none. The Hudson check reads the five files whole, compares each header
// with its index entries, then the totals and last the reply links. The JAM check walks the index
// through the JAM library, notes each header's CRCs and links in a table and compares the links
// from that table. Both leave links to a second pass, because a link may name a message that comes
// later.
std::string Read(const std::string& dir, const char* name) {
  std::string data;
  if (plat::ReadWholeFile(plat::JoinPath(dir, name), data) != plat::kDosOk) data.clear();
  return data;
}

// The view borrows the string's bytes and checks no bounds: the string must outlive it, and off
// and n must lie inside it.
Bytes View(const std::string& s, std::size_t off = 0, std::size_t n = std::string::npos) {
  const std::size_t len = n == std::string::npos ? s.size() - off : n;
  return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()) + off, len);
}

}  // namespace

std::string HudsonBaseProblems(const std::string& msgbaseDir) {
  const std::string hdr = Read(msgbaseDir, "MSGHDR.BBS");
  const std::size_t txt = Read(msgbaseDir, "MSGTXT.BBS").size();
  const std::string idx = Read(msgbaseDir, "MSGIDX.BBS");
  const std::string toIdx = Read(msgbaseDir, "MSGTOIDX.BBS");
  const std::string infoImage = Read(msgbaseDir, "MSGINFO.BBS");
  const std::size_t n = hdr.size() / kHudsonHeaderSize;
  // A base that does not exist is no problem.
  if (hdr.empty() && infoImage.empty()) return "";
  if (hdr.size() % kHudsonHeaderSize != 0) return "MSGHDR holds a partial header";
  if (txt % kHudsonBlockSize != 0) return "MSGTXT holds a partial block";
  // Entry i of both index files belongs to header i. Equal counts also keep the offsets used in
  // the loop below inside the strings.
  if (idx.size() != n * kHudsonIdxSize || toIdx.size() != n * kHudsonToIdxSize)
    return "index sizes differ";
  if (n == 0 && infoImage.empty()) return "";
  if (infoImage.size() != kHudsonInfoSize) return "MSGINFO missing";
  HudsonInfo info;
  DecodeHudsonInfo(View(infoImage), info);
  unsigned active = 0;
  for (std::uint16_t a : info.activeMsgs) active += a;
  unsigned boardLive[kHudsonBoards] = {};
  std::vector<HudsonHeader> headers(n);
  std::set<std::uint16_t> numbers;
  std::size_t live = 0;  // headers not marked deleted: those MSGINFO counts
  std::uint16_t last = 0, highest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    HudsonHeader& h = headers[i];
    DecodeHudsonHeader(View(hdr, i * kHudsonHeaderSize, kHudsonHeaderSize), h);
    // The sum is made in size_t, so it cannot wrap at 16 bits. A message of 3 blocks from block 10
    // needs a text file of at least 13 blocks.
    if ((std::size_t{h.startBlock} + h.numBlocks) * kHudsonBlockSize > txt) return "text beyond MSGTXT";
    if (h.msgNum > highest) highest = h.msgNum;
    // Deleted messages are entered too, so a reply link to one of them is still accepted, and they
    // count towards the highest number.
    numbers.insert(h.msgNum);
    const bool deleted = (h.msgAttr & kHudsonDeleted) != 0;
    const Bytes entry = View(idx, i * kHudsonIdxSize, kHudsonIdxSize);
    // A deleted message has a marker in place of its number, but its board must still match.
    if (GetWord(entry, 0) != (deleted ? kHudsonIdxDeleted : h.msgNum) || GetByte(entry, 2) != h.board)
      return "MSGIDX entry " + std::to_string(i) + " differs from its header";
    const std::string to = toIdx.substr(i * kHudsonToIdxSize, kHudsonToIdxSize);
    const std::string whoTo(reinterpret_cast<const char*>(h.whoTo), sizeof h.whoTo);
    // The first byte is a Pascal length: \v is 11 for "* Deleted *" and \f is 12 for "* Received
    // *", so 12 and 13 bytes are compared and the rest of the field is ignored. A received message
    // may hold either the marker or its addressee.
    const bool fits = deleted ? to.compare(0, 12, "\v* Deleted *") == 0
                              : to == whoTo || ((h.msgAttr & kHudsonReceived) &&
                                                to.compare(0, 13, "\f* Received *") == 0);
    if (!fits) return "MSGTOIDX entry " + std::to_string(i) + " differs from its header";
    // A message marked deleted keeps the number it had; the others ascend.
    if (deleted) continue;
    // As last starts at 0, a live message numbered 0 fails here as well as a repeated number.
    if (h.msgNum <= last) return "message numbers not ascending";
    last = h.msgNum;
    ++live;
    // Boards count from 1, the array from 0; the test keeps a stray board number from writing
    // outside it.
    if (h.board >= 1 && h.board <= kHudsonBoards) ++boardLive[h.board - 1];
  }
  // The total and the sum over the boards are compared separately, since either can be wrong
  // alone.
  if (info.totalMsgs != live || active != live) return "MSGINFO counts differ from MSGHDR";
  for (int b = 0; b < kHudsonBoards; ++b) {
    if (info.activeMsgs[b] != boardLive[b])
      return "MSGINFO count of board " + std::to_string(b + 1) + " differs";
  }
  // With no headers there is no highest number to compare, so highMsg may hold anything.
  if (n > 0 && info.highMsg != highest) return "MSGINFO highMsg differs";
  for (std::size_t i = 0; i < n; ++i) {
    // A link of 0 means there is none.
    for (std::uint16_t link : {headers[i].prevReply, headers[i].nextReply}) {
      if (link != 0 && numbers.count(link) == 0)
        return "reply link of header " + std::to_string(i) + " names no message";
    }
  }
  return "";
}

std::string JamBaseProblems(const std::string& basePath, std::vector<std::string>* activeTexts,
                            unsigned checks) {
  if (!plat::FileExists(basePath + ".jhr")) return "";
  // A base whose creation was killed before its header was written is no
  // base yet: the programs create it afresh on their next store.
  std::uint64_t headerSize = 0;
  if (plat::GetFileSize(basePath + ".jhr", headerSize) == plat::kDosOk && headerSize == 0) return "";
  JamContext jam;
  // JamDeinit is called whichever of the two steps failed.
  if (!JamInit(jam, basePath.c_str(), 65536) || !JamOpen(jam)) {
    (void)JamDeinit(jam);
    return "cannot open";
  }
  std::string problem;
  const std::int64_t idx = jam.ops->size(jam, kJamIdxFile);
  if (idx % 8 != 0) problem = "partial index entry";
  const std::uint32_t base = jam.info.baseMsgNum;
  // An index entry takes 8 bytes. An index of 20 bytes gives a count of 2, but the problem noted
  // above already keeps the loops from running.
  const std::uint64_t count = static_cast<std::uint64_t>(idx) / 8;
  // Per number: whether it has a header, its CRCs and links.
  struct Seen {
    bool header = false;
    std::uint32_t msgId = 0, reply = 0;
    std::uint32_t replyTo = 0, reply1st = 0, replyNext = 0;
  };
  std::vector<Seen> seen(count);
  std::size_t active = 0;
  // A subfield that is absent must be recorded as kJamNoCrc, not as the CRC of empty data.
  auto crcOf = [](const JamSubfieldView* sf) {
    return sf == nullptr ? kJamNoCrc : JamCrc(sf->data, sf->length);
  };
  // Setting problem ends the loop at its next test, so errors use continue rather than return and
  // JamDeinit at the end is still reached.
  for (std::uint64_t i = 0; problem.empty() && i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(base + i);
    if (!JamReadIndex(jam, n)) problem = "index unreadable";
    // A number may have no message; its entry in seen then keeps header false, and a link to it is
    // reported later.
    if (!problem.empty() || jam.index.hdrOffset == kJamNoMessage) continue;
    // The index record and the header are copied because the context is used again for the reads
    // that follow.
    const JamIndexRecord index = jam.index;
    if (!JamReadHeader(jam, n, true) || jam.header.msgNum != n) {
      problem = "index entry without its header";
      continue;
    }
    const JamMessageHeader h = jam.header;
    seen[i] = {true, h.msgIdCrc, h.replyCrc, h.replyTo, h.reply1st, h.replyNext};
    // The CRCs are compared only when all subfields of the message are in the work buffer;
    // otherwise they are passed over.
    if ((checks & kJamCheckCrcs) && h.subfieldLen <= jam.workFill) {
      JamSubfieldView to{}, msgId{}, reply{}, sf{};
      bool hasTo = false, hasId = false, hasReply = false;
      std::size_t pos = 0;
      while (JamNextSubfield({jam.workBuffer.get(), jam.workFill}, pos, sf)) {
        // When a subfield occurs more than once, the first one counts.
        if (sf.id == kJamSfReceiverName && !hasTo) to = sf, hasTo = true;
        if (sf.id == kJamSfMsgId && !hasId) msgId = sf, hasId = true;
        if (sf.id == kJamSfReplyId && !hasReply) reply = sf, hasReply = true;
      }
      if (index.userCrc != crcOf(hasTo ? &to : nullptr)) problem = "index CRC of the addressee";
      else if (h.msgIdCrc != crcOf(hasId ? &msgId : nullptr)) problem = "MSGID CRC";
      else if (h.replyCrc != crcOf(hasReply ? &reply : nullptr)) problem = "REPLY CRC";
      if (!problem.empty()) {
        problem += " of message " + std::to_string(n);
        continue;
      }
    }
    // A deleted message stays in seen, so links to it hold, but its text is not read and it is not
    // counted as active.
    if (h.attribute & kJamDeleted) continue;
    std::string text(h.txtLen, '\0');
    std::uint32_t got = 0;
    // A short read is an error too: the length in the header must be delivered in full.
    if (!JamReadText(jam, reinterpret_cast<std::uint8_t*>(text.data()), h.txtLen, true, &got) ||
        got != h.txtLen) {
      problem = "text unreadable";
      continue;
    }
    ++active;
    // Texts are added in message order behind what the vector already holds, and they stay there
    // if a later message has a problem.
    if (activeTexts != nullptr) activeTexts->push_back(std::move(text));
  }
  if (problem.empty() && (checks & kJamCheckActive) && jam.info.activeMsgs != active)
    problem = "activeMsgs differs";
  // Links: each names a number with a header, and agrees with the CRCs.
  auto at = [&](std::uint32_t n) -> const Seen* {
    // The test n < base must come first, because the unsigned n - base would wrap. With base 1 and
    // count 5, numbers 1-5 can pass, and 6 gives 5, which is refused.
    if (n < base || n - base >= count || !seen[n - base].header) return nullptr;
    return &seen[n - base];
  };
  for (std::uint64_t i = 0; problem.empty() && (checks & kJamCheckLinks) && i < count; ++i) {
    const Seen& s = seen[i];
    if (!s.header) continue;
    const auto n = static_cast<std::uint32_t>(base + i);
    const Seen* to = s.replyTo ? at(s.replyTo) : nullptr;
    const Seen* first = s.reply1st ? at(s.reply1st) : nullptr;
    const Seen* next = s.replyNext ? at(s.replyNext) : nullptr;
    // If 2 and 3 both reply to 1, then 2 and 3 have replyTo 1, 1 has reply1st 2, and 2 has
    // replyNext 3. The REPLY CRCs of 2 and 3 must equal the MSGID CRC of 1. As replyNext must name
    // a higher number, a chain of replies cannot run in a circle.
    if ((s.replyTo && !to) || (s.reply1st && !first) || (s.replyNext && !next))
      problem = "a reply link out of range";
    else if (to && to->msgId != s.reply)
      problem = "replyTo names a message of another MSGID";
    else if (first && first->reply != s.msgId)
      problem = "reply1st names a message replying to another";
    else if (next && (s.replyNext <= n || next->reply != s.reply))
      problem = "replyNext names no later reply to the same message";
    if (!problem.empty()) problem += " at message " + std::to_string(n);
  }
  (void)JamDeinit(jam);
  return problem;
}

}  // namespace morvo::testing
