// The real morvox sorting and linking what it tossed into the Hudson base,
// with "Message base sharing" off (the real files sorted and linked) and on
// (the temporary base sorted, then brought over, then linked under the
// lock): the same base either way, consistent, with nothing left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "msgbase/hudson/hudson_records.h"
#include "testing/base_checks.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

using namespace toss_e2e;

const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10);

testing::TestPackedMessage Echo(const std::string& tag, const std::string& subject,
                                const std::string& time, const std::string& from) {
  testing::TestPackedMessage m =
      Packed(kTen, kUs, "All", subject,
             "AREA:" + tag + "\r\x01MSGID: 2:280/10 " + from +
                 "\rHello\r--- test\r"
                 " * Origin: Ten (2:280/10)\rSEEN-BY: 280/10\r\x01PATH: 280/10\r",
             from);
  m.date = "20 Nov 26  " + time + ":00";
  return m;
}

struct Got {
  std::string from;
  unsigned board, number, prev, next;
};

std::vector<Got> Base(TossSystem& sys) {
  const std::string hdr = sys.dir.ReadFile("msgbase/MSGHDR.BBS");
  std::vector<Got> out;
  for (std::size_t k = 0; k < hdr.size() / kHudsonHeaderSize; ++k) {
    HudsonHeader h;
    DecodeHudsonHeader(
        Bytes(reinterpret_cast<const std::uint8_t*>(hdr.data()) + k * kHudsonHeaderSize,
              kHudsonHeaderSize),
        h);
    out.push_back({std::string(reinterpret_cast<const char*>(h.whoFrom + 1), h.whoFrom[0]), h.board,
                   h.msgNum, h.prevReply, h.nextReply});
  }
  return out;
}

TEST(TossSort, NewMessagesAreSortedAndLinkedWithSharingOffAndOn) {
  for (bool sharing : {false, true}) {
    SCOPED_TRACE(sharing ? "sharing on" : "sharing off");
    TossSystem sys;
    sys.config.mbOptions |= kMbSortNew | kMbUpdateReplyChains;
    if (sharing) sys.config.mbOptions |= kMbSharing;
    sys.config.logInfo |= kLogMessageBase;
    sys.SaveConfig();
    sys.Areas({EchoArea("HUD.ECHO", {kTen}, 5), EchoArea("HUD.TWO", {kTen}, 6)});
    sys.Nodes({Link(kTen)});

    testing::TestPacket first{Header(kTen, kUs), {Echo("HUD.ECHO", "Topic", "12:00", "Old")}, true};
    sys.Inbound("00000001.PKT", first);
    testing::ProcessResult r = sys.Morvox({"toss"});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    testing::TestPacket second{
        Header(kTen, kUs),
        {Echo("HUD.ECHO", "Re: Topic", "11:00", "A"), Echo("HUD.TWO", "Topic", "09:00", "B"),
         Echo("HUD.ECHO", "Topic", "10:00", "C"), Echo("HUD.ECHO", "Other", "08:00", "D")},
        true};
    sys.Inbound("00000002.PKT", second);
    r = sys.Morvox({"toss"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string log = sys.dir.ReadFile("MORVO.LOG");
    EXPECT_TRUE(Has(log, "New messages have been sorted")) << log;
    EXPECT_TRUE(Has(log, "Reply chains have been updated")) << log;

    // Board 5 by time after the old message, then board 6; the Topic
    // messages of board 5 form one chain with the old one, board 6's
    // stays alone.
    const std::vector<Got> want = {{"Old", 5, 1, 0, 3},
                                   {"D", 5, 2, 0, 0},
                                   {"C", 5, 3, 1, 4},
                                   {"A", 5, 4, 3, 0},
                                   {"B", 6, 5, 0, 0}};
    const std::vector<Got> got = Base(sys);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(got[k].from, want[k].from) << k;
      EXPECT_EQ(got[k].board, want[k].board) << k;
      EXPECT_EQ(got[k].number, want[k].number) << k;
      EXPECT_EQ(got[k].prev, want[k].prev) << k;
      EXPECT_EQ(got[k].next, want[k].next) << k;
    }
    EXPECT_EQ(testing::HudsonBaseProblems(sys.dir.Sub("msgbase")), "");
    EXPECT_EQ(Join(sys.Files("msgbase/", "MSG*.*")),
              "MSGHDR.BBS MSGIDX.BBS MSGINFO.BBS MSGTOIDX.BBS MSGTXT.BBS ");
  }
}

}  // namespace
}  // namespace morvo
