// Automatic disconnection of pass-through areas that only an uplink feeds:
// which areas qualify, the two netmails, and the marked records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tosser/tables/tables_test_util.h"
#include "tosser/netmail/netmail_dir.h"

namespace morvo::tables_test {
namespace {

// Checks what loading the run tables does to areas linked to a configured uplink: which netmails
// reach the writer and which bytes of MORVO.AR change. The fixture switches the option on and
// defines four uplinks; the tests write an area file, load it and compare both results. Netmails
// normally end up in gSent, in the order of sending. The file, the loaded tables and gSent live on
// between two loads of one test, so a test frees the area table before it loads again and clears
// gSent where old messages would disturb a check.
class AutoDisconnectTest : public TablesTest {
 protected:
  // The base SetUp replaces gConfig as a whole, so it has to run before the settings made here;
  // after them it would wipe them out.
  void SetUp() override {
    TablesTest::SetUp();
    gConfig.mgrOptions = kMgrAutoDisconnect;
    gConfig.akaList[1].address = Addr(2, 280, 100);
    // Uplink u gets node 2:200/(u+1), so uplink 3 is 2:200/4 with the name FIX3 and the password
    // PWD3. The expected texts below depend on this shift by one.
    for (std::uint16_t u = 0; u < 4; ++u) {
      UplinkRecord& up = gConfig.uplinks[u];
      up.node = Addr(2, 200, static_cast<std::uint16_t>(u + 1));
      char text[16];
      std::snprintf(text, sizeof text, "FIX%u", static_cast<unsigned>(u));
      SetFixedText(up.programName, sizeof up.programName, text);
      std::snprintf(text, sizeof text, "PWD%u", static_cast<unsigned>(u));
      SetFixedText(up.password, sizeof up.password, text);
    }
    // Requests to uplink 3 leave from akaList[1], 2:280/100, while those to uplink 1 leave from
    // the main address 2:280/1.
    gConfig.uplinks[3].originAka = 1;
    // An entry not in use whose other fields name a link: never an uplink.
    gConfig.uplinks[5].node = Addr(0, 300, 1);
  }

  // The records of MORVO.AR as they are on disk.
  std::vector<std::string> Records() {
    const std::string file = dir.ReadFile("MORVO.AR");
    std::vector<std::string> out;
    // Records start behind the 50 header bytes; the bound drops a last piece shorter than a whole
    // record.
    for (std::size_t at = 50; at + kAreaRecordSize <= file.size(); at += kAreaRecordSize) {
      out.push_back(file.substr(at, kAreaRecordSize));
    }
    return out;
  }
};

TEST_F(AutoDisconnectTest, OnlyQualifyingAreasAreDisconnectedAndMarked) {
  const NodeAddress up3 = Addr(2, 200, 4), up1 = Addr(2, 200, 2), down = Addr(2, 280, 7);
  std::vector<AreaRecord> areas = {
      Area("A.QUALIFIES", {up3}),
      Area("B.HUDSON", {up3}),
      Area("C.JAM", {up3}),
      Area("D.TWO.LINKS", {up3, down}),
      Area("E.LOCAL", {up3}, kAreaActive | kAreaLocal),
      Area("F.PASSIVE", {up3}, 0),
      Area("G.MARKED", {up3}, kAreaActive | kAreaAutoDisconnected),
      Area("H.NOT.UPLINK", {down}),
      Area("I.UPLINK1", {up1}),
      Area("J.ALSO.UP3", {up3}),
      Area("K.UNUSED.UPLINK", {Addr(0, 300, 1)}),
  };
  // Non-zero values in fields that the marking leaves alone, so that losing them would show up
  // when the images are compared.
  areas[0].alsoSeenBy = 0x1234;
  SetFixedText(areas[0].comment, sizeof areas[0].comment, "Some comment");
  areas[0].readSecRA = 0xBEEF;  // a BBS field the tosser never touches
  areas[1].board = 5;
  // A name that fills its field without a NUL is taken as it stands.
  std::memset(gConfig.uplinks[1].programName, 'F', sizeof gConfig.uplinks[1].programName);
  SetFixedText(areas[2].jamPath, sizeof areas[2].jamPath, "/jam/c");
  WriteNodeFile(dir.path(), {Node(up3), Node(up1), Node(down)});
  WriteAreaFile(dir.path(), areas);
  const std::vector<std::string> before = Records();

  std::string log;
  (void)Load(&log);

  // One request per uplink, in uplink order, then the notice.
  ASSERT_EQ(gSent.size(), 3u);
  const SentNetmail& r1 = gSent[0];
  EXPECT_EQ(r1.to, "FFFFFFFFF");
  EXPECT_EQ(r1.subject, "PWD1");
  EXPECT_EQ(r1.from, "Jo Sysop");
  EXPECT_EQ(r1.origin, Addr(2, 280, 1));
  EXPECT_EQ(r1.destination, up1);
  EXPECT_EQ(r1.attribute, 0x0001);
  EXPECT_EQ(r1.text, "-I.UPLINK1\r--- MorvoX 1.02\r");
  const SentNetmail& r3 = gSent[1];
  EXPECT_EQ(r3.to, "FIX3");
  EXPECT_EQ(r3.subject, "PWD3");
  EXPECT_EQ(r3.origin, Addr(2, 280, 100)) << "the uplink's origin address";
  EXPECT_EQ(r3.destination, up3);
  EXPECT_EQ(r3.text, "-A.QUALIFIES\r-J.ALSO.UP3\r--- MorvoX 1.02\r");
  const SentNetmail& notice = gSent[2];
  EXPECT_EQ(notice.from, "Morvo");
  EXPECT_EQ(notice.to, "Jo Sysop");
  EXPECT_EQ(notice.subject, "Areas disconnected from uplink");
  EXPECT_EQ(notice.origin, Addr(2, 280, 1));
  EXPECT_EQ(notice.destination, Addr(2, 280, 1));
  EXPECT_EQ(notice.attribute, 0x0001);
  // The notice runs in file order across the uplinks, A, I, J, whereas the requests are grouped by
  // uplink.
  EXPECT_EQ(notice.text,
            "Area A.QUALIFIES has been disconnected from 2:200/4\r"
            "Area I.UPLINK1 has been disconnected from 2:200/2\r"
            "Area J.ALSO.UP3 has been disconnected from 2:200/4\r"
            "\r--- MorvoX 1.02\r");
  EXPECT_NE(log.find("Area J.ALSO.UP3 has been disconnected from 2:200/4"), std::string::npos);

  // The disconnected areas keep their records, marked; every other record
  // is byte for byte as it was.
  const std::vector<std::string> after = Records();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const bool disconnected = i == 0 || i == 8 || i == 9;
    if (!disconnected) {
      EXPECT_EQ(after[i], before[i]) << areas[i].areaName;
      continue;
    }
    AreaRecord was, now;
    DecodeAreaRecord(
        Bytes(reinterpret_cast<const std::uint8_t*>(before[i].data()), kAreaRecordSize), was);
    DecodeAreaRecord(Bytes(reinterpret_cast<const std::uint8_t*>(after[i].data()), kAreaRecordSize),
                     now);
    // `was` still holds the old options here; MarkAreaAutoDisconnected changes it further down, so
    // these checks have to come before that call.
    EXPECT_EQ(now.options, was.options | kAreaAutoDisconnected);
    EXPECT_STREQ(now.comment, "AutoDisconnected");
    // Zone 0 ends an export list, so a zero in the first entry means that no link is left.
    EXPECT_EQ(now.exportNodes[0].zone, 0);
    // Apart from those three fields the image is unchanged.
    MarkAreaAutoDisconnected(was);
    std::string expected(kAreaRecordSize, '\0');
    EncodeAreaRecord(
        was, MutableBytes(reinterpret_cast<std::uint8_t*>(expected.data()), kAreaRecordSize));
    EXPECT_EQ(after[i], expected) << areas[i].areaName;
  }
  // The run goes on with the table as loaded.
  EXPECT_EQ(tables.areas.entries[0].connectedCount, 1);
  EXPECT_EQ(tables.areas.entries[0].options & kAreaRunTimeMark, 0) << "marks are removed";

  // A marked area never qualifies again.
  FreeAreaTable(tables);
  gSent.clear();
  (void)Load();
  EXPECT_TRUE(gSent.empty());
  EXPECT_EQ(Records(), after);
}

TEST_F(AutoDisconnectTest, NothingHappensWhenOffOrWhenTheRequestCannotBeWritten) {
  WriteAreaFile(dir.path(), {Area("A.QUALIFIES", {Addr(2, 200, 1)})});
  const std::string before = dir.ReadFile("MORVO.AR");

  gConfig.mgrOptions = 0;
  (void)Load();
  EXPECT_TRUE(gSent.empty());
  EXPECT_EQ(dir.ReadFile("MORVO.AR"), before);

  // The uplink was not told: the area keeps its link, no notice goes out,
  // and the next run tries again.
  gConfig.mgrOptions = kMgrAutoDisconnect;
  // The recorder still stores the message but returns 0, which the load has to take as a failed
  // write.
  gNetmailResult = 0;
  FreeAreaTable(tables);
  (void)Load();
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].to, "FIX0");
  EXPECT_EQ(dir.ReadFile("MORVO.AR"), before);

  FreeAreaTable(tables);
  gSent.clear();
  (void)Load(nullptr, nullptr);
  EXPECT_TRUE(gSent.empty()) << "without a netmail writer nothing is disconnected";
  EXPECT_EQ(dir.ReadFile("MORVO.AR"), before);
}

TEST_F(AutoDisconnectTest, ARunEndingOnUndefinedOriginsDisconnectsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AreaRecord bad = Area("B.BAD.ORIGIN", {Addr(2, 280, 7)});
  // The fixture defines entries 0 and 1 of akaList, so origin 9 names an address that is not
  // defined and the load ends the process with exit code 4.
  bad.originAka = 9;
  // The qualifying area stands before the bad one, so a load that disconnected areas while still
  // reading them would have marked it by the time it met the bad origin.
  WriteAreaFile(dir.path(), {Area("A.QUALIFIES", {Addr(2, 200, 1)}), bad});
  const std::string before = dir.ReadFile("MORVO.AR");
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(4),
              "One or more origin addresses are not defined");
  EXPECT_EQ(dir.ReadFile("MORVO.AR"), before) << "the uplink was never told";
}

// Through the real netmail directory: two stored messages, the request to
// the uplink and the notice to the sysop, with the kludges of local mail.
TEST_F(AutoDisconnectTest, TheNetmailsBecomeStoredMessages) {
  dir.MakeDir("netmail");
  SetFixedText(gConfig.netPath, sizeof gConfig.netPath, dir.Sub("netmail/"));
  WriteAreaFile(dir.path(), {Area("A.QUALIFIES", {Addr(2, 200, 4)})});
  (void)Load(nullptr, &WriteLocalNetmail);
  MessageRecord* m = new MessageRecord();
  // The directory starts empty, so the numbers give the order of writing: request, then notice.
  // Here 0 means success, unlike the record file calls, which return 1.
  ASSERT_EQ(ReadStoredMessage(dir.Sub("netmail/1.MSG"), *m), 0);
  EXPECT_STREQ(m->toName, "FIX3");
  EXPECT_STREQ(m->fromName, "Jo Sysop");
  EXPECT_STREQ(m->subject, "PWD3");
  EXPECT_EQ(m->destination, Addr(2, 200, 4));
  EXPECT_EQ(m->origin, Addr(2, 280, 100));
  EXPECT_TRUE(m->attribute & 0x0001);
  // Copied, because the same record takes the second message below.
  const std::string request = m->text;
  EXPECT_NE(request.find("\x01MSGID: 2:280/100 "), std::string::npos) << request;
  EXPECT_NE(request.find("\r-A.QUALIFIES\r--- MorvoX 1.02\r"), std::string::npos) << request;
  ASSERT_EQ(ReadStoredMessage(dir.Sub("netmail/2.MSG"), *m), 0);
  EXPECT_STREQ(m->toName, "Jo Sysop");
  EXPECT_STREQ(m->fromName, "Morvo");
  EXPECT_STREQ(m->subject, "Areas disconnected from uplink");
  EXPECT_EQ(m->destination, Addr(2, 280, 1));
  const std::string notice = m->text;
  EXPECT_NE(notice.find("Area A.QUALIFIES has been disconnected from 2:200/4\r\r--- MorvoX 1.02\r"),
            std::string::npos)
      << notice;
  delete m;
  AreaRecord now;
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir.path()), 1);
  ASSERT_EQ(ReadRecord(kAreaFile, 0), 1);
  DecodeAreaRecord(RecordBuffer(kAreaFile), now);
  (void)CloseRecordFile(kAreaFile);
  EXPECT_TRUE(now.options & kAreaAutoDisconnected);
}

// Each area takes 52 bytes in a request (dash, tag, carriage return) and 91 in the notice, so 1200
// areas come to 62400 and 109200 bytes before the closing lines.
TEST_F(AutoDisconnectTest, ALongListIsSplitAndNoAreaIsLost) {
  // 1200 areas of 50-character tags: more than one message can hold.
  std::vector<AreaRecord> areas;
  char tag[64];
  for (int i = 0; i < 1200; ++i) {
    std::snprintf(tag, sizeof tag, "%04d%s", i, std::string(46, 'X').c_str());
    areas.push_back(Area(tag, {Addr(2, 200, 1)}));
  }
  WriteAreaFile(dir.path(), areas);
  (void)Load();
  std::string requests, notices;
  std::size_t requestCount = 0, noticeCount = 0;
  for (const SentNetmail& m : gSent) {
    EXPECT_LT(m.text.size(), kPacketTextLimit);
    if (m.to == "FIX0") {
      ++requestCount;
      // The closing line is 16 bytes long; with a shorter text, the size minus 16 would wrap round
      // in the substr below.
      ASSERT_GE(m.text.size(), 16u);
      EXPECT_EQ(m.text.substr(m.text.size() - 16), "--- MorvoX 1.02\r");
      // With the closing lines cut off, the pieces joined in sending order must give the unsplit
      // list, so a lost, doubled, reordered or torn line fails the comparison at the end.
      requests += m.text.substr(0, m.text.size() - 16);
    } else {
      ++noticeCount;
      EXPECT_EQ(m.text.substr(m.text.size() - 17), "\r--- MorvoX 1.02\r");
      notices += m.text.substr(0, m.text.size() - 17);
    }
  }
  EXPECT_GT(requestCount, 1u);
  EXPECT_GT(noticeCount, 1u);
  std::string expectRequests, expectNotices;
  for (const AreaRecord& a : areas) {
    expectRequests += std::string("-") + a.areaName + "\r";
    expectNotices += std::string("Area ") + a.areaName + " has been disconnected from 2:200/1\r";
  }
  EXPECT_EQ(requests, expectRequests);
  EXPECT_EQ(notices, expectNotices);
}

}  // namespace
}  // namespace morvo::tables_test
