/*
 * Runs the Hudson message base steps on a real directory: open, add, commit and close, in that
 * order, then checks the files they leave. The steps share gConfig, which gives the base
 * directory, the netmail board and the sharing option, and gRunStats, which takes the counts.
 * Without sharing the messages land in the .BBS files directly; with it they wait in .MRV files
 * until UpdateMessageBaseFiles brings them over.
 */
#include "tosser/hudson_steps.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "common/run_stats.h"
#include "msgbase/hudson/hudson_records.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"
#include "tosser/steps.h"

namespace morvo {
namespace {

class HudsonSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig = ConfigRecord{};
    ResetRunStats();
    SetFixedText(gConfig.bbsPath, sizeof gConfig.bbsPath, dir.path() + "/");
    // Makes board 5 a netmail board, which is why a message added there must carry the netmail
    // attribute.
    gConfig.netmailBoard[0] = 5;
    plat::SetConsoleCapture(&console, false);
  }
  void TearDown() override {
    plat::SetConsoleCapture(nullptr, false);
    gConfig = ConfigRecord{};
    ResetRunStats();
  }
  std::unique_ptr<MessageRecord> Message() {
    auto m = std::make_unique<MessageRecord>();
    // Fields not set below are zero, so addresses and attributes add nothing to the result.
    std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
    std::strcpy(m->fromName, "Joe");
    std::strcpy(m->toName, "Sysop");
    std::strcpy(m->subject, "Hello");
    std::strcpy(m->text, "Text\r");
    m->year = 2026;
    m->month = 1;
    m->day = 2;
    return m;
  }
  ::morvo::testing::TempDir dir;
  std::string console;
};

TEST_F(HudsonSteps, ImportStoresCommitsAndCounts) {
  RecordHudsonBaseSize();
  EXPECT_EQ(gRunStats.hudsonBaseSize, 0u);
  ASSERT_EQ(OpenHudsonForNewMessages(), 0);
  auto m = Message();
  ASSERT_EQ(AddHudsonMessage(5, *m), 0);
  // An added message is counted as pending at once, before the commit.
  EXPECT_EQ(gRunStats.pending.hudsonMessages, 1u);
  ASSERT_EQ(CommitHudsonMessages(), 0);
  CloseHudsonBase();
  std::string hdr = dir.ReadFile("MSGHDR.BBS");
  // Exactly one header record, so the message was stored once.
  ASSERT_EQ(hdr.size(), kHudsonHeaderSize);
  HudsonHeader h;
  DecodeHudsonHeader(Bytes(reinterpret_cast<const std::uint8_t*>(hdr.data()), hdr.size()), h);
  EXPECT_EQ(h.board, 5);
  EXPECT_EQ(h.msgAttr & kHudsonNetmail, kHudsonNetmail);
  RecordHudsonBaseSize();
  EXPECT_EQ(gRunStats.hudsonBaseSize, 1u);
  EXPECT_EQ(AddHudsonMessage(5, *m), 1);  // the base is closed
}

TEST_F(HudsonSteps, SharingGoesThroughTheTemporaryBase) {
  gConfig.mbOptions = kMbSharing;
  ASSERT_EQ(OpenHudsonForNewMessages(), 0);
  auto m = Message();
  ASSERT_EQ(AddHudsonMessage(3, *m), 0);
  ASSERT_EQ(CommitHudsonMessages(), 0);
  CloseHudsonBase();
  EXPECT_TRUE(plat::FileExists(dir.Sub("MSGHDR.MRV")));
  // Closing alone must not touch the real base; it appears only after the update step below.
  EXPECT_FALSE(plat::FileExists(dir.Sub("MSGHDR.BBS")));
  EXPECT_EQ(UpdateMessageBaseFiles(), 0);
  EXPECT_FALSE(plat::FileExists(dir.Sub("MSGHDR.MRV")));
  EXPECT_EQ(dir.ReadFile("MSGHDR.BBS").size(), kHudsonHeaderSize);
  EXPECT_NE(console.find("Updating actual message base files..."), std::string::npos);
}

}  // namespace
}  // namespace morvo
