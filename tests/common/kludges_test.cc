/*
 * Tests the control lines, each starting with byte 1 and ending in CR, that carry zones, points
 * and routing traces inside a message text. The functions move information between these lines and
 * the header addresses, editing the text in place within its fixed size. They look up our own
 * addresses in the global gConfig, which the fixture fills before each test and clears afterwards.
 * Most tests set the header and text, make one call, and compare both.
 */
#include "common/kludges.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

class Kludges : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig = ConfigRecord{};
    // Entry 0 gives the main zone, 2. Entry 1 repeats the address but adds a fake net, so points
    // of 2:280/1 can also be written as nodes of net 30001.
    gConfig.akaList[0].address = {2, 280, 1, 0};
    gConfig.akaList[1].address = {2, 280, 1, 0};
    gConfig.akaList[1].fakeNet = 30001;
    m = std::make_unique<MessageRecord>();
  }
  void TearDown() override { gConfig = ConfigRecord{}; }
  // Copies the closing NUL too, so a shorter text isn't followed by the rest of an earlier one.
  // The text must fit the record.
  void Text(const std::string& t) { std::memcpy(m->text, t.c_str(), t.size() + 1); }
  std::unique_ptr<MessageRecord> m;
};

TEST_F(Kludges, AddIntlIfMissing) {
  m->origin = {2, 280, 1, 0};
  m->destination = {1, 106, 2, 0};
  Text("Hi\r");
  ASSERT_TRUE(AddIntlIfMissing(*m));
  // INTL names the destination first and the origin second, the reverse of what the header order
  // might suggest.
  EXPECT_STREQ(m->text, "\x01INTL 1:106/2 2:280/1\rHi\r");
  ASSERT_TRUE(AddIntlIfMissing(*m));  // present now: unchanged
  EXPECT_STREQ(m->text, "\x01INTL 1:106/2 2:280/1\rHi\r");
}

TEST_F(Kludges, ResolveNetmailZones) {
  struct Case {
    const char* what;
    std::string text;
    std::uint16_t originZone, destinationZone;
  };
  // The zones start from the main zone, then MSGID may replace both, then INTL may replace each
  // one separately. An INTL address counts only if its net and node equal those in the header:
  // 1:107/2 doesn't match 106/2, so the destination stays in zone 2 while the origin still becomes
  // 4.
  const Case cases[] = {
      {"nothing: the main zone", "Hi\r", 2, 2},
      {"MSGID zone", "\x01MSGID: 3:5/5 1234abcd\rHi\r", 3, 3},
      {"MSGID zone 0 ignored", "\x01MSGID: 0:5/5 1\r", 2, 2},
      {"MSGID without a number", "\x01MSGID: abc 1\r", 2, 2},
      {"MSGID number too large", "\x01MSGID: 70000:5/5 1\r", 2, 2},
      {"INTL both", "\x01INTL 1:106/2 4:280/5\r", 4, 1},
      {"INTL overrides MSGID", "\x01MSGID: 3:5/5 1\r\x01INTL 1:106/2 4:280/5\r", 4, 1},
      {"INTL destination net differs", "\x01INTL 1:107/2 4:280/5\r", 4, 2},
      {"INTL origin node differs", "\x01INTL 1:106/2 4:280/6\r", 2, 1},
      {"INTL zone 0", "\x01INTL 0:106/2 0:280/5\r", 2, 2},
      {"INTL second address cut", "\x01INTL 1:106/2 4:280\r", 2, 1},
      {"INTL second address on next line not read", "\x01INTL 1:106/2\r4:280/5\r", 2, 1},
  };
  for (const Case& c : cases) {
    // The call writes the zones into the header, so they go back to 0 before each row.
    m->origin = {0, 280, 5, 0};
    m->destination = {0, 106, 2, 0};
    Text(c.text);
    ASSERT_TRUE(ResolveNetmailZones(*m)) << c.what;
    EXPECT_EQ(m->origin.zone, c.originZone) << c.what;
    EXPECT_EQ(m->destination.zone, c.destinationZone) << c.what;
    EXPECT_EQ(std::string(m->text), c.text) << c.what << ": kludges stay";
  }
}

TEST_F(Kludges, NormalizePointsOrdersTheLines) {
  m->origin = {2, 280, 9, 0};
  m->destination = {2, 30001, 7, 0};  // fakenet form of 2:280/1.7
  // The literal is split after \x01 because F is a hex digit and would otherwise be read as part
  // of the escape.
  Text("\x01MSGID: 2:280/9.3 1\r\x01" "FMPT 3\rHi\r");
  ASSERT_TRUE(NormalizePoints(*m));
  EXPECT_EQ(m->origin, (NodeAddress{2, 280, 9, 3}));
  EXPECT_EQ(m->destination, (NodeAddress{2, 280, 1, 7}));
  // TOPT comes first, then FMPT, both ahead of the other lines. The old FMPT line is taken out and
  // written anew, so it appears once.
  EXPECT_STREQ(m->text, "\x01TOPT 7\r\x01" "FMPT 3\r\x01MSGID: 2:280/9.3 1\rHi\r");
}

TEST_F(Kludges, NormalizePointsCases) {
  struct Case { const char* what; std::string in; std::uint16_t fromPoint, toPoint; std::string out; };
  // A point line is removed even when its number is 0, missing or above 16 bits, and written back
  // only for a point other than 0. An LF after its CR goes with it.
  const Case cases[] = {
      {"no kludges", "Hi\r", 0, 0, "Hi\r"},
      {"FMPT 0 removed", "\x01" "FMPT 0\rHi\r", 0, 0, "Hi\r"},
      {"blanks before the number", "\x01TOPT    12\r\nHi\r", 0, 12, "\x01TOPT 12\rHi\r"},
      {"no number", "\x01TOPTx\rHi\r", 0, 0, "Hi\r"},
      {"too large", "\x01TOPT 70000\rHi\r", 0, 0, "Hi\r"},
      {"last line without CR", "Hi\r\x01" "FMPT 4", 4, 0, "\x01" "FMPT 4\rHi\r"},
  };
  for (const Case& c : cases) {
    m->origin = {2, 280, 9, 0};
    m->destination = {2, 280, 8, 0};
    Text(c.in);
    ASSERT_TRUE(NormalizePoints(*m)) << c.what;
    EXPECT_EQ(m->origin.point, c.fromPoint) << c.what;
    EXPECT_EQ(m->destination.point, c.toPoint) << c.what;
    EXPECT_EQ(std::string(m->text), c.out) << c.what;
  }
}

TEST_F(Kludges, InsertionsStopAtTheTextRoom) {
  m->origin = {2, 280, 9, 0};
  m->destination = {2, 280, 8, 5};
  // Leaves room for three characters and the NUL, too little for a TOPT line. A refused insertion
  // must leave the text at its old length.
  std::string full(sizeof m->text - 4, 'x');
  Text(full);
  EXPECT_FALSE(NormalizePoints(*m));
  EXPECT_EQ(std::strlen(m->text), full.size());
  EXPECT_FALSE(AddIntlIfMissing(*m));
  EXPECT_FALSE(AppendVia(m->text, sizeof m->text, 0, 0));
  EXPECT_EQ(std::strlen(m->text), full.size());
}

TEST_F(Kludges, FakenetPoints) {
  m->origin = {2, 280, 1, 0};
  m->destination = {2, 106, 2, 0};
  Text("\x01TOPT 5\r\x01" "FMPT 7\rHi\r");
  FakenetPoints(*m);
  // Our point 2:280/1.7 becomes node 7 of net 30001 with point 0, and its FMPT line goes, as the
  // header now says it all.
  EXPECT_EQ(m->origin, (NodeAddress{2, 30001, 7, 0}));
  EXPECT_EQ(m->destination, (NodeAddress{2, 106, 2, 5}));  // not our point: line stays
  EXPECT_STREQ(m->text, "\x01TOPT 5\rHi\r");
  // A point given by the header alone is converted; there is no line to remove.
  m->origin = {2, 280, 1, 9};
  Text("Hi\r");
  FakenetPoints(*m);
  EXPECT_EQ(m->origin, (NodeAddress{2, 30001, 9, 0}));
  EXPECT_STREQ(m->text, "Hi\r");
}

TEST_F(Kludges, AppendVia) {
  gConfig.akaList[2].address = {2, 280, 1, 5};
  std::tm local{};
  // Year 126 and month 0 are January 2026, which gives the stamp 20260102.030405 in the expected
  // line.
  local.tm_year = 126;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  std::int64_t start = plat::MakeLocalTime(local);
  const std::string via = "\x01Via 2:280/1.5 @20260102.030405 MorvoX 1.02+\r";
  struct Case { const char* in; std::string out; };
  // The Via line must start after a CR. CR LF at the end is accepted, but a lone LF isn't, and an
  // empty text gets a CR as well.
  const Case cases[] = {
      {"Hi\r", "Hi\r" + via},
      {"Hi\r\n", "Hi\r\n" + via},
      {"Hi", "Hi\r" + via},
      {"Hi\n", "Hi\n\r" + via},
      {"", "\r" + via},
  };
  for (const Case& c : cases) {
    char text[128];
    std::strcpy(text, c.in);
    ASSERT_TRUE(AppendVia(text, sizeof text, 2, start)) << c.in;
    EXPECT_EQ(std::string(text), c.out) << c.in;
  }
  // The three calls share one buffer. The last size fits exactly: 3 characters, the Via line and
  // the NUL. It could not succeed if a refused call had already added something.
  char text[128] = "Hi\r";
  EXPECT_FALSE(AppendVia(text, sizeof text, 16, start));
  EXPECT_FALSE(AppendVia(text, 3 + via.size(), 2, start));  // no room for the NUL
  EXPECT_TRUE(AppendVia(text, 4 + via.size(), 2, start));
}

}  // namespace
}  // namespace morvo
