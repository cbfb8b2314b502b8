// A system directory for the Scan end-to-end tests: messages written the
// way a BBS or an editor writes them (local Hudson messages with their
// export lists, local JAM messages with ECHOMAIL.JAM lines), the packets
// left uncompressed in the outbound directory, and readers for the marks
// Scan leaves in the bases.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/hudson/hudson_post.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_write.h"
#include "testing/base_checks.h"
#include "tests/e2e/toss_system.h"

namespace morvo::scan_e2e {

using namespace toss_e2e;

inline const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10), kEleven = Addr(2, 280, 11);
inline constexpr std::uint16_t kNetBoard = 50;

// A system whose links get their packets as *.QQQ (no compression), with
// netmail board 50 for the main address.
inline void PrepareScanSystem(TossSystem& sys) {
  std::memset(sys.config.customArc.command, 0, sizeof sys.config.customArc.command);
  sys.config.netmailBoard[0] = kNetBoard;
  sys.SaveConfig();
}

inline std::vector<NodeRecord> UncompressedLinks(const std::vector<NodeAddress>& addresses) {
  std::vector<NodeRecord> links;
  for (const NodeAddress& a : addresses) {
    links.push_back(Link(a));
    links.back().archiver = 7;
  }
  return links;
}

inline constexpr std::uint16_t kEchoBoard = 5;

// The areas of most Scan tests: HUD.ECHO on board 5 and JAM.ECHO in
// msgbase/jamecho, both to 2:280/10 and 2:280/11.
struct ScanFixture {
  TossSystem sys;
  std::string jamBase;
  explicit ScanFixture(std::uint16_t areaOptions = kAreaActive) {
    PrepareScanSystem(sys);
    jamBase = sys.dir.Sub("msgbase/jamecho");
    AreaRecord hud = EchoArea("HUD.ECHO", {kTen, kEleven}, kEchoBoard, areaOptions);
    AreaRecord jam = EchoArea("JAM.ECHO", {kTen, kEleven}, 0, areaOptions);
    SetFixedText(jam.jamPath, sizeof jam.jamPath, jamBase);
    sys.Areas({hud, jam});
    sys.Nodes(UncompressedLinks({kTen, kEleven}));
  }
};

inline HudsonOptions BaseOptions(TossSystem& sys) {
  HudsonOptions o;
  o.baseDir = sys.dir.Sub("msgbase/");
  return o;
}

// A message as an editor posts it: local, waiting for Scan, listed in
// ECHOMAIL.BBS or NETMAIL.BBS.
inline void PostLocal(TossSystem& sys, unsigned board, const std::string& subject,
                      const std::string& text, bool netmail = false,
                      NodeAddress to = NodeAddress{}, const std::string& toName = "All") {
  const HudsonOptions o = BaseOptions(sys);
  HudsonPostFiles files;
  ASSERT_EQ(OpenHudsonForPost(o, files), 0);
  auto m = std::make_unique<MessageRecord>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  SetFixedText(m->fromName, sizeof m->fromName, "Demo Sysop");
  SetFixedText(m->toName, sizeof m->toName, toName);
  SetFixedText(m->subject, sizeof m->subject, subject);
  SetFixedText(m->text, sizeof m->text, text);
  if (netmail) {
    m->origin = kUs;
    m->destination = to;
    m->attribute = 0x0100;
  }
  ASSERT_EQ(PostHudsonMessage(o, files, *m, board, netmail), 0);
  CloseHudsonForPost(files);
}

// Many messages at once, written in one go (PostLocal flushes MSGINFO.BBS
// per message): local ones as PostLocal leaves them, listed, and received
// ones as the toss stores them. The five base files are replaced, and the
// export lists when they list anything.
class LocalHudsonBase {
 public:
  void Add(unsigned board, const std::string& subject, const std::string& text, bool netmail = false,
           NodeAddress to = NodeAddress{}) {
    Put(board, subject, text, netmail, to, true);
  }
  // A message that came in (not local, not listed), as the toss stores it.
  void AddReceived(unsigned board, const std::string& subject, const std::string& text) {
    Put(board, subject, text, false, NodeAddress{}, false);
  }
  void Write(TossSystem& sys) const {
    std::uint8_t info[kHudsonInfoSize];
    EncodeHudsonInfo(info_, info);
    sys.dir.WriteFile("msgbase/MSGHDR.BBS", hdr_);
    sys.dir.WriteFile("msgbase/MSGTXT.BBS", txt_);
    sys.dir.WriteFile("msgbase/MSGIDX.BBS", idx_);
    sys.dir.WriteFile("msgbase/MSGTOIDX.BBS", toIdx_);
    sys.dir.WriteFile("msgbase/MSGINFO.BBS", std::string(reinterpret_cast<const char*>(info), sizeof info));
    if (!echoList_.empty()) sys.dir.WriteFile("msgbase/ECHOMAIL.BBS", echoList_);
    if (!netList_.empty()) sys.dir.WriteFile("msgbase/NETMAIL.BBS", netList_);
  }

 private:
  void Put(unsigned board, const std::string& subject, const std::string& text, bool netmail,
           NodeAddress to, bool local) {
    HudsonHeader h;
    h.msgNum = ++info_.highMsg;
    if (info_.lowMsg == 0) info_.lowMsg = h.msgNum;
    h.board = static_cast<std::uint8_t>(board);
    if (local)
      h.msgAttr = static_cast<std::uint8_t>(kHudsonLocal | (netmail ? kHudsonNetmail | kHudsonUnmovedNet
                                                                    : kHudsonUnmovedEcho));
    if (netmail) {
      h.origZone = static_cast<std::uint8_t>(kUs.zone);
      h.origNet = kUs.net;
      h.origNode = kUs.node;
      h.destZone = static_cast<std::uint8_t>(to.zone);
      h.destNet = to.net;
      h.destNode = to.node;
    }
    h.startBlock = static_cast<std::uint16_t>(txt_.size() / kHudsonBlockSize);
    for (std::size_t at = 0; at < text.size(); at += kHudsonBlockText) {
      std::string block(kHudsonBlockSize, '\0');
      const std::size_t n = std::min(kHudsonBlockText, text.size() - at);
      block[0] = static_cast<char>(n);
      block.replace(1, n, text, at, n);
      txt_ += block;
      ++h.numBlocks;
    }
    SetHudsonText(h.postDate, sizeof h.postDate, "11-20-26");
    SetHudsonText(h.postTime, sizeof h.postTime, "10:00");
    SetHudsonText(h.whoTo, sizeof h.whoTo, netmail ? "Ten Sysop" : "All");
    SetHudsonText(h.whoFrom, sizeof h.whoFrom, "Demo Sysop");
    SetHudsonText(h.subject, sizeof h.subject, subject);
    std::uint8_t image[kHudsonHeaderSize];
    EncodeHudsonHeader(h, image);
    const std::uint16_t position = static_cast<std::uint16_t>(hdr_.size() / kHudsonHeaderSize);
    hdr_.append(reinterpret_cast<const char*>(image), sizeof image);
    std::uint8_t entry[kHudsonIdxSize];
    EncodeHudsonIdx(h.msgNum, h.board, entry);
    idx_.append(reinterpret_cast<const char*>(entry), sizeof entry);
    std::uint8_t to36[kHudsonToIdxSize];
    EncodeHudsonToIdx(h, to36);
    toIdx_.append(reinterpret_cast<const char*>(to36), sizeof to36);
    if (local) {
      std::string& list = netmail ? netList_ : echoList_;
      list.push_back(static_cast<char>(position & 0xFF));
      list.push_back(static_cast<char>(position >> 8));
    }
    ++info_.totalMsgs;
    ++info_.activeMsgs[board - 1];
  }

  HudsonInfo info_;
  std::string hdr_, txt_, idx_, toIdx_, echoList_, netList_;
};

// A local echomail stored in the JAM base `base` as a BBS stores it;
// `listed`: its line is appended to ECHOMAIL.JAM (`listedAs` naming the
// base, "\n" or "\r\n" ending it). Returns its message number.
inline std::uint32_t StoreLocalJam(TossSystem& sys, const std::string& base, const std::string& subject,
                                   const std::string& text, bool listed = true,
                                   const std::string& listedAs = "", const char* lineEnd = "\n") {
  JamContext jam;
  EXPECT_TRUE(JamInit(jam, base.c_str(), kJamWorkBufferSize));
  if (!JamOpen(jam)) {
    EXPECT_TRUE(JamCreate(jam));
  }
  auto m = std::make_unique<MessageRecord>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  SetFixedText(m->fromName, sizeof m->fromName, "Local User");
  SetFixedText(m->toName, sizeof m->toName, "All");
  SetFixedText(m->subject, sizeof m->subject, subject);
  SetFixedText(m->text, sizeof m->text, text);
  m->year = 2026;
  m->month = 11;
  m->day = 20;
  m->attribute = 0x0100;  // local
  EXPECT_TRUE(WriteJamMessage(jam, *m, true));
  const std::uint32_t number = static_cast<std::uint32_t>(jam.ops->size(jam, kJamIdxFile) / 8) - 1 +
                               jam.info.baseMsgNum;
  (void)JamDeinit(jam);
  if (listed) {
    const std::string old = sys.dir.ReadFile("msgbase/ECHOMAIL.JAM");
    sys.dir.WriteFile("msgbase/ECHOMAIL.JAM", old + (listedAs.empty() ? base : listedAs) + " " +
                                                  std::to_string(number) + lineEnd);
  }
  return number;
}

// The attribute of JAM message `number` (0xFFFFFFFF when unreadable).
inline std::uint32_t JamAttributeAt(const std::string& base, std::uint32_t number) {
  JamContext jam;
  std::uint32_t attr = 0xFFFFFFFFu;
  if (JamInit(jam, base.c_str(), kJamWorkBufferSize) && JamOpen(jam) && JamReadHeader(jam, number, false))
    attr = jam.header.attribute;
  (void)JamDeinit(jam);
  return attr;
}

// The header at `position` of MSGHDR.BBS.
inline HudsonHeader HudsonHeaderAt(TossSystem& sys, std::size_t position) {
  const std::string hdr = sys.dir.ReadFile("msgbase/MSGHDR.BBS");
  HudsonHeader h;
  if (hdr.size() >= (position + 1) * kHudsonHeaderSize)
    DecodeHudsonHeader(Bytes(reinterpret_cast<const std::uint8_t*>(hdr.data()) + position * kHudsonHeaderSize,
                             kHudsonHeaderSize),
                       h);
  return h;
}

// The messages of every outbound packet to `node`.
inline std::vector<testing::TestPackedMessage> SentTo(TossSystem& sys, std::uint16_t node) {
  std::vector<testing::TestPackedMessage> out;
  for (const OutPacket& p : sys.Outbound())
    if (p.packet.header.destNode == node)
      out.insert(out.end(), p.packet.messages.begin(), p.packet.messages.end());
  return out;
}

}  // namespace morvo::scan_e2e
