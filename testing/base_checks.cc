// Hudson and JAM consistency checks for the tests.
#include "testing/base_checks.h"

#include <cstdint>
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
  const std::size_t idx = Read(msgbaseDir, "MSGIDX.BBS").size();
  const std::size_t toIdx = Read(msgbaseDir, "MSGTOIDX.BBS").size();
  const std::string infoImage = Read(msgbaseDir, "MSGINFO.BBS");
  const std::size_t n = hdr.size() / kHudsonHeaderSize;
  if (hdr.empty() && infoImage.empty()) return "";
  if (hdr.size() % kHudsonHeaderSize != 0) return "MSGHDR holds a partial header";
  if (txt % kHudsonBlockSize != 0) return "MSGTXT holds a partial block";
  if (idx != n * kHudsonIdxSize || toIdx != n * kHudsonToIdxSize) return "index sizes differ";
  if (n == 0 && infoImage.empty()) return "";
  if (infoImage.size() != kHudsonInfoSize) return "MSGINFO missing";
  HudsonInfo info;
  DecodeHudsonInfo(View(infoImage), info);
  unsigned active = 0;
  for (std::uint16_t a : info.activeMsgs) active += a;
  std::size_t live = 0;  // headers not marked deleted: those MSGINFO counts
  std::uint16_t last = 0, highest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    HudsonHeader h;
    DecodeHudsonHeader(View(hdr, i * kHudsonHeaderSize, kHudsonHeaderSize), h);
    if ((std::size_t{h.startBlock} + h.numBlocks) * kHudsonBlockSize > txt) return "text beyond MSGTXT";
    if (h.msgNum > highest) highest = h.msgNum;
    // A message marked deleted keeps the number it had; the others ascend.
    if (h.msgAttr & kHudsonDeleted) continue;
    if (h.msgNum <= last) return "message numbers not ascending";
    last = h.msgNum;
    ++live;
  }
  if (info.totalMsgs != live || active != live) return "MSGINFO counts differ from MSGHDR";
  if (n > 0 && info.highMsg != highest) return "MSGINFO highMsg differs";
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
