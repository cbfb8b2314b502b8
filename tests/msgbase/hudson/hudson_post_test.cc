/*
 * Posts messages straight into a small base on disk and compares the resulting files with the
 * expected bytes and fields. The fixture builds a base with one message on board 5 and fixes the
 * clock, so that dates and cache times can be predicted. Each test opens the files, posts, and
 * closes them before reading them back. One follows an echomail and a netmail message through the
 * files; the other shows that a post refused for want of a message number changes nothing.
 */
#include "msgbase/hudson/hudson_post.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "hudson_builder.h"
#include "msgbase/hudson/hudson_records.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::HeaderAt;
using testing::NewMessage;

HudsonInfo InfoOf(const std::string& image) {
  HudsonInfo info;
  // The length passed is fixed and not taken from the string, so the image must hold at least
  // kHudsonInfoSize bytes.
  DecodeHudsonInfo(Bytes(reinterpret_cast<const std::uint8_t*>(image.data()), kHudsonInfoSize),
                   info);
  return info;
}

class HudsonPost : public ::testing::Test {
 protected:
  void SetUp() override {
    options.baseDir = dir.path();
    options.sharing = true;  // the direct add always works on the real files, under the lock
    testing::HudsonBuilder base;
    base.PadBlocks(2);
    base.Add({.board = 5, .text = "old\r"});
    // New numbers follow the highest one and not the count of messages, so the first post gets
    // 100.
    base.Info().highMsg = 99;
    base.Write(dir.path(), ".BBS");
    // This is 9 November 2026, 08:07:05: tm_mon counts from 0 and tm_year from 1900.
    plat::SetFixedClock(plat::MakeLocalTime(std::tm{.tm_sec = 5, .tm_min = 7, .tm_hour = 8,
                                                    .tm_mday = 9, .tm_mon = 10, .tm_year = 126,
                                                    .tm_wday = 0, .tm_yday = 0, .tm_isdst = -1,
                                                    .tm_gmtoff = 0, .tm_zone = nullptr}));
  }
  void TearDown() override { plat::SetFixedClock(-1); }
  ::morvo::testing::TempDir dir;
  HudsonOptions options;
};

TEST_F(HudsonPost, EchomailAndNetmail) {
  HudsonPostFiles files;
  ASSERT_EQ(OpenHudsonForPost(options, files), 0);
  auto echo = NewMessage("Sysop", "All", "Rules", "AREA:KEEP\rText\r");
  echo->attribute = 0x0001;
  ASSERT_EQ(PostHudsonMessage(options, files, *echo, 5, false), 0);
  auto net = NewMessage("Sysop", "Joe", "Hi", "Note\r");
  net->attribute = 0x0080 | 0x0002;
  net->origin = {2, 280, 1, 0};
  net->destination = {2, 280, 9, 0};
  ASSERT_EQ(PostHudsonMessage(options, files, *net, 10, true), 0);
  EXPECT_EQ(PostHudsonMessage(options, files, *net, 0, true), 0);  // board 0: nothing
  CloseHudsonForPost(files);

  std::string hdr = dir.ReadFile("MSGHDR.BBS");
  ASSERT_EQ(hdr.size(), 3 * kHudsonHeaderSize);
  HudsonHeader e = HeaderAt(hdr, 1), n = HeaderAt(hdr, 2);
  EXPECT_EQ(e.msgNum, 100);
  EXPECT_EQ(e.msgAttr, 0x40 | 0x20 | 0x08);
  EXPECT_EQ(e.startBlock, 3);
  // The 15 bytes run over two adjoining fields, each with its length byte: 5 and the time, 8 and
  // the date. The literal is split because a hex escape would swallow the digits after it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.postTime), 15), "\x05" "08:07\x08" "11-09-26");
  std::string txt = dir.ReadFile("MSGTXT.BBS");
  EXPECT_EQ(txt.substr(3 * 256 + 1, 15), "AREA:KEEP\rText\r");  // stored as written
  SubjectCache cache;
  ASSERT_TRUE(GetSubjectCache(e, cache));
  EXPECT_EQ(cache.storedTime, static_cast<std::uint32_t>(plat::Now()));
  EXPECT_EQ(n.msgNum, 101);
  EXPECT_EQ(n.msgAttr, 0x40 | 0x04 | 0x02);
  EXPECT_EQ(n.netAttr, 0x01 | 0x08);  // without "sent"
  EXPECT_EQ(n.destNode, 9);
  // Both lists hold header positions as words, low byte first: the old message is 0, the echomail
  // 1, the netmail 2.
  EXPECT_EQ(dir.ReadFile("ECHOMAIL.BBS"), std::string("\x01\x00", 2));
  EXPECT_EQ(dir.ReadFile("NETMAIL.BBS"), std::string("\x02\x00", 2));
  // After the 3-byte entry of the old message come number 100 on board 5 and 101 on board 10.
  EXPECT_EQ(dir.ReadFile("MSGIDX.BBS").substr(3), std::string("\x64\x00\x05\x65\x00\x0A", 6));
  HudsonInfo info = InfoOf(dir.ReadFile("MSGINFO.BBS"));
  EXPECT_EQ(info.highMsg, 101);
  EXPECT_EQ(info.totalMsgs, 3);
  // Board b is counted at index b - 1; board 5 has the old message and the echomail.
  EXPECT_EQ(info.activeMsgs[4], 2);
  EXPECT_EQ(info.activeMsgs[9], 1);
}

TEST_F(HudsonPost, HighestMessageNumberStoresNothing) {
  testing::HudsonBuilder base;
  base.Add({.board = 5, .text = "old\r"});
  // With 32767 in use no number is left, and the post must fail before it has changed any of the
  // files.
  base.Info().highMsg = 32767;
  base.Write(dir.path(), ".BBS");
  auto before = testing::SnapshotBase(dir.path(), ".BBS");
  HudsonPostFiles files;
  ASSERT_EQ(OpenHudsonForPost(options, files), 0);
  auto m = NewMessage("A", "B", "S", "x\r");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(PostHudsonMessage(options, files, *m, 5, false), 1);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                "Highest allowed message number has been reached"),
            std::string::npos);
  CloseHudsonForPost(files);
  EXPECT_EQ(testing::SnapshotBase(dir.path(), ".BBS"), before);
}

}  // namespace
}  // namespace morvo
