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

std::string Read(const std::string& dir, const char* name) {
  std::string data;
  if (plat::ReadWholeFile(plat::JoinPath(dir, name), data) != plat::kDosOk) data.clear();
  return data;
}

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
  if (hdr.empty() && infoImage.empty()) return "";
  if (hdr.size() % kHudsonHeaderSize != 0) return "MSGHDR holds a partial header";
  if (txt % kHudsonBlockSize != 0) return "MSGTXT holds a partial block";
  if (idx.size() != n * kHudsonIdxSize || toIdx.size() != n * kHudsonToIdxSize) return "index sizes differ";
  if (n == 0 && infoImage.empty()) return "";
  if (infoImage.size() != kHudsonInfoSize) return "MSGINFO missing";
  HudsonInfo info;
  DecodeHudsonInfo(View(infoImage), info);
  std::vector<HudsonHeader> headers(n);
  std::set<std::uint16_t> numbers;
  unsigned active[kHudsonBoards] = {};
  std::size_t total = 0;
  std::uint16_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    HudsonHeader& h = headers[i];
    DecodeHudsonHeader(View(hdr, i * kHudsonHeaderSize, kHudsonHeaderSize), h);
    if (h.msgNum <= last) return "message numbers not ascending";
    last = h.msgNum;
    numbers.insert(h.msgNum);
    if ((std::size_t{h.startBlock} + h.numBlocks) * kHudsonBlockSize > txt) return "text beyond MSGTXT";
    const bool deleted = (h.msgAttr & kHudsonDeleted) != 0;
    const bool counted = h.board >= 1 && h.board <= kHudsonBoards;
    // A message deleted here leaves the counts of boards 1 to 200 only.
    if (!deleted || !counted) ++total;
    if (!deleted && counted) ++active[h.board - 1];
    const Bytes entry = View(idx, i * kHudsonIdxSize, kHudsonIdxSize);
    if (GetWord(entry, 0) != (deleted ? kHudsonIdxDeleted : h.msgNum) || GetByte(entry, 2) != h.board)
      return "MSGIDX entry " + std::to_string(i) + " differs from its header";
    const std::string to = toIdx.substr(i * kHudsonToIdxSize, kHudsonToIdxSize);
    const std::string whoTo(reinterpret_cast<const char*>(h.whoTo), sizeof h.whoTo);
    const bool fits = deleted ? to.compare(0, 12, "\v* Deleted *") == 0
                              : to == whoTo || ((h.msgAttr & kHudsonReceived) &&
                                                to.compare(0, 13, "\f* Received *") == 0);
    if (!fits) return "MSGTOIDX entry " + std::to_string(i) + " differs from its header";
  }
  if (info.totalMsgs != total) return "MSGINFO totalMsgs differs from MSGHDR";
  for (int b = 0; b < kHudsonBoards; ++b) {
    if (info.activeMsgs[b] != active[b]) return "MSGINFO count of board " + std::to_string(b + 1) + " differs";
  }
  if (n > 0 && info.highMsg != last) return "MSGINFO highMsg differs";
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint16_t link : {headers[i].prevReply, headers[i].nextReply}) {
      if (link != 0 && numbers.count(link) == 0)
        return "reply link of header " + std::to_string(i) + " names no message";
    }
  }
  return "";
}

std::string JamBaseProblems(const std::string& basePath, std::vector<std::string>* activeTexts) {
  if (!plat::FileExists(basePath + ".jhr")) return "";
  JamContext jam;
  if (!JamInit(jam, basePath.c_str(), kJamWorkBufferSize) || !JamOpen(jam)) {
    (void)JamDeinit(jam);
    return "cannot open";
  }
  std::string problem;
  const std::int64_t idx = jam.ops->size(jam, kJamIdxFile);
  if (idx % 8 != 0) problem = "partial index entry";
  std::size_t active = 0;
  for (std::uint32_t n = 1; problem.empty() && n <= static_cast<std::uint64_t>(idx) / 8; ++n) {
    if (!JamReadIndex(jam, n)) problem = "index unreadable";
    if (!problem.empty() || jam.index.hdrOffset == kJamNoMessage) continue;
    if (!JamReadHeader(jam, n, false) || jam.header.msgNum != n) {
      problem = "index entry without its header";
      continue;
    }
    if (jam.header.attribute & kJamDeleted) continue;
    std::string text(jam.header.txtLen, '\0');
    std::uint32_t got = 0;
    if (!JamReadText(jam, reinterpret_cast<std::uint8_t*>(text.data()), jam.header.txtLen, true, &got) ||
        got != jam.header.txtLen) {
      problem = "text unreadable";
      continue;
    }
    ++active;
    if (activeTexts != nullptr) activeTexts->push_back(std::move(text));
  }
  if (problem.empty() && jam.info.activeMsgs != active) problem = "activeMsgs differs";
  (void)JamDeinit(jam);
  return problem;
}

}  // namespace morvo::testing
