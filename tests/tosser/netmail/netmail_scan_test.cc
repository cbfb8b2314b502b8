// The netmail directory scan on a real directory: what it kills, moves,
// registers and hands to the AreaMgr, in its order, with its log lines.
#include <string>
#include <vector>

#include "tests/tosser/netmail/netmail_test_util.h"
#include "tosser/recovery/packet_commit.h"

namespace morvo::netmail_test {
namespace {

using Scan = NetmailTest;

// Recorders standing in for the bundle and AreaMgr pieces.
std::vector<std::uint32_t> gBundles;
std::vector<std::string> gRequests;
// gRequestResult is an input, not a counter: a test sets it to choose whether RecordRequest
// reports success (0) or failure (1).
int gClears = 0, gCleans = 0, gRequestResult = 0;

void RecordClear() { ++gClears; }
bool RecordBundle(const StoredHeader&, std::uint32_t number, std::string_view) {
  gBundles.push_back(number);
  return true;
}
// Exact, case-sensitive match on two names, so a message to "Jo Sysop" is left out of request
// handling.
bool IsMgr(std::string_view to) { return to == "AreaFix" || to == "AreaMgr"; }
// Logs each request as "subject|text" and writes a temporary reply whether it succeeds or fails.
// The failure path needs a reply too, or the test could not show that the scan discards it.
int RecordRequest(MessageRecord& m) {
  gRequests.push_back(std::string(m.subject) + "|" + m.text);
  if (gRequestResult == 0) {
    // A reply written as the AreaMgr does: a temporary file.
    MessageRecord reply = m;
    // The reply goes back to the requester, whose name IsMgr rejects, so later scans do not run a
    // committed reply as a new request.
    SetFixedText(reply.toName, sizeof reply.toName, m.fromName);
    if (WriteStoredMessage(reply, kTargetNetmail, kWriteTemporary) < 0) return 1;
  } else {
    MessageRecord reply = m;
    (void)WriteStoredMessage(reply, kTargetNetmail, kWriteTemporary);
  }
  return gRequestResult;
}
void RecordClean() { ++gCleans; }

// Resets the recorders as well as building the hooks, so call it before setting gRequestResult; a
// later call puts that back to 0.
NetmailScanHooks AllHooks() {
  gBundles.clear();
  gRequests.clear();
  gClears = gCleans = gRequestResult = 0;
  NetmailScanHooks h;
  h.clearPendingBundles = &RecordClear;
  h.registerPendingBundle = &RecordBundle;
  h.isAreaMgrAddressee = &IsMgr;
  h.processAreaMgrRequest = &RecordRequest;
  h.cleanOutbound = &RecordClean;
  return h;
}

// The text holds nothing but control lines, each opened by \x01 and ended by \r, which is what the
// scan counts as empty. The attribute then decides the message's fate.
StoredFile EmptyNetmail(std::uint16_t attribute) {
  StoredFile f;
  f.attribute = attribute;
  f.text = "\x01INTL 2:280/1 2:280/5\r\x01MSGID: 2:280/5 1234abcd\r";
  return f;
}

TEST_F(Scan, KillsMovesAndKeepsEachKindOfMessage) {
  UseSentAndReceived();
  gConfig.mailOptions = kMailKillEmptyNetmail | kMailKillBadArcmail;
  dir.WriteFile("in/present.zip", "PK");
  StoredFile arc;
  arc.from = "ARCmail";
  arc.attribute = kMsgFileAttached | kMsgKillSent;
  arc.text = "";
  // The same `bytes` are written before the scan and compared after it, so a moved or kept file
  // must come through unchanged.
  struct Entry {
    const char* name;
    std::string bytes;
    const char* endsIn;  // the file's place after the scan, "" killed
  };
  StoredFile arcPresent = arc;
  arcPresent.subject = dir.Sub("in/present.zip");
  StoredFile arcMissing = arc;
  arcMissing.subject = dir.Sub("in/gone.zip");
  StoredFile arcOtherName = arcMissing;
  arcOtherName.from = "ARCMAIL";
  StoredFile arcWithText = arcMissing;
  arcWithText.text = "a line\r";
  StoredFile full = EmptyNetmail(0);
  full.text = std::string(300, '\x01');  // 255 bytes read: never empty
  // Pairs of rows differ in one respect. Local (2) and file request (4) protect an empty message,
  // while private, kill-sent and crash (3) do not. Messages 6 and 7 carry the visible text "x", so
  // their Sent and Received bits move them instead. For missing attachments, "ARCmail" without
  // text (8) is killed, but "ARCMAIL" (10) or a text line (11) saves the message. TEMP.MSG and
  // 0.MSG show that the name must be a number above zero.
  const Entry entries[] = {
      {"1.MSG", EmptyNetmail(0).Bytes(), ""},
      {"2.MSG", EmptyNetmail(kMsgLocal).Bytes(), "net/2.MSG"},
      {"3.MSG", EmptyNetmail(kMsgPrivate | kMsgKillSent | kMsgCrash).Bytes(), ""},
      {"4.MSG", EmptyNetmail(kMsgFileRequest).Bytes(), "net/4.MSG"},
      {"5.MSG", EmptyNetmail(kMsgSent).Bytes(), ""},  // empty wins over Sent
      {"6.MSG", StoredFile{"a", "b", "s", "05 Jun 95  12:30:00", 1, 2, 3, 4, kMsgSent, "x\r"}.Bytes(),
       "sent/1.MSG"},
      {"7.MSG", StoredFile{"a", "b", "s", "05 Jun 95  12:30:00", 1, 2, 3, 4, kMsgReceived, "x\r"}
                    .Bytes(),
       "rcvd/1.MSG"},
      {"8.MSG", arcMissing.Bytes(), ""},
      {"9.MSG", arcPresent.Bytes(), "net/9.MSG"},
      {"10.MSG", arcOtherName.Bytes(), "net/10.MSG"},
      {"11.MSG", arcWithText.Bytes(), "net/11.MSG"},
      {"12.MSG", full.Bytes(), "net/12.MSG"},
      {"TEMP.MSG", EmptyNetmail(0).Bytes(), "net/TEMP.MSG"},
      {"0.MSG", EmptyNetmail(0).Bytes(), "net/0.MSG"},
      {"13.MSG", EmptyNetmail(0).Bytes().substr(0, 100), "net/13.MSG"},  // no header
  };
  for (const Entry& e : entries) dir.WriteFile(Net(e.name), e.bytes);
  dir.WriteFile(Net("14.MSG"), EmptyNetmail(0).Bytes());
  ASSERT_EQ(plat::SetReadOnly(dir.Sub(Net("14.MSG")), true), 0);  // a locked message stays
  // A leftover with a numeric name is removed by the scan, while MSGHDR.MRV, with the same
  // extension but no number, must survive.
  dir.WriteFile(Net("3.MRV"), "left by a broken run");
  dir.WriteFile(Net("MSGHDR.MRV"), "the Hudson base's temporary file");

  ScanNetmailDirectory(false);

  for (const Entry& e : entries) {
    if (*e.endsIn == 0) {
      EXPECT_FALSE(Exists(Net(e.name))) << e.name;
    } else {
      EXPECT_EQ(dir.ReadFile(e.endsIn), e.bytes) << e.name;
    }
  }
  EXPECT_TRUE(Exists(Net("14.MSG")));
  EXPECT_FALSE(Exists(Net("3.MRV")));
  EXPECT_TRUE(Exists(Net("MSGHDR.MRV")));
  const std::string& shown = Shown();
  // Position 0 means the heading comes before all other output.
  EXPECT_EQ(shown.find("Scanning netmail directory...\n\n"), 0u);
  EXPECT_NE(shown.find("Killing empty netmail message #1\n"), std::string::npos);
  EXPECT_NE(shown.find("Killing empty netmail message #5\n"), std::string::npos);
  EXPECT_NE(shown.find("Attached file not found, killing ARCmail message #8\n"), std::string::npos);
  EXPECT_NE(shown.find("Moving " + dir.Sub("net/6.MSG") + " to " + dir.Sub("sent/1.MSG")),
            std::string::npos);
  EXPECT_EQ(gNetmailMoved, 1);
}

// Relies on SetUp leaving mailOptions and the Sent and Received paths at their defaults; calling
// UseSentAndReceived here would defeat the test.
TEST_F(Scan, OptionsOffAndDirectoriesMissingLeaveMessagesWhereTheyAre) {
  dir.WriteFile(Net("1.MSG"), EmptyNetmail(0).Bytes());
  dir.WriteFile(Net("2.MSG"), EmptyNetmail(kMsgSent).Bytes());
  dir.WriteFile(Net("3.MSG"), EmptyNetmail(kMsgReceived).Bytes());
  ScanNetmailDirectory(false);
  // The extra parentheses are required: the preprocessor does not group by braces, so the commas
  // in the list would otherwise split the macro's arguments.
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
  EXPECT_EQ(gNetmailMoved, 0);
}

TEST_F(Scan, PendingBundlesOnlyFromLocalAttaches) {
  SetNetmailScanHooks(AllHooks());
  StoredFile attach;
  attach.from = "ARCmail";
  // This bundle is never created. The kill option for bad ARCmail is not set here, so the missing
  // file plays no part.
  attach.subject = dir.Sub("in/00000001.MO0");
  attach.attribute = kMsgFileAttached | kMsgLocal | kMsgKillSent;
  dir.WriteFile(Net("1.MSG"), attach.Bytes());
  // Only the Local bit is dropped, so it alone explains why message 2 is not registered.
  attach.attribute = kMsgFileAttached | kMsgKillSent;  // from elsewhere
  dir.WriteFile(Net("2.MSG"), attach.Bytes());
  ScanNetmailDirectory(false);
  // Two messages were scanned, yet clearing and cleaning are expected once per scan.
  EXPECT_EQ(gClears, 1);
  EXPECT_EQ(gBundles, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(gCleans, 1);
}

TEST_F(Scan, AreaMgrRequestsAreRunAndThenDeletedOrKept) {
  UseSentAndReceived();
  SetNetmailScanHooks(AllHooks());
  StoredFile req;
  req.to = "AreaFix";
  req.subject = "secret";
  req.text = "\x01INTL 2:280/1 2:280/5\r+ECHO\r";
  dir.WriteFile(Net("1.MSG"), req.Bytes());
  StoredFile other = req;
  // The header field and the INTL line are changed together so that both name node 9.
  other.destNode = 9;  // not addressed to us
  other.text = "\x01INTL 2:280/9 2:280/5\r+ECHO\r";
  dir.WriteFile(Net("2.MSG"), other.Bytes());
  // The header still says 280/1; only the TOPT line carries the 7, which makes the address match
  // akaList[1].
  StoredFile point = req;  // to our point address 2:280/1.7
  point.text = "\x01INTL 2:280/1 2:280/5\r\x01TOPT 7\r%LIST\r";
  dir.WriteFile(Net("3.MSG"), point.Bytes());
  StoredFile plain = req;
  plain.to = "Jo Sysop";
  dir.WriteFile(Net("4.MSG"), plain.Bytes());

  ScanNetmailDirectory(false);
  // Requests arrive in message order: entry 0 is 1.MSG and entry 1 is 3.MSG.
  ASSERT_EQ(gRequests.size(), 2u);
  EXPECT_EQ(gRequests[0], "secret|\x01INTL 2:280/1 2:280/5\r+ECHO\r");
  EXPECT_NE(gRequests[1].find("%LIST"), std::string::npos);
  // Handled requests are deleted, their replies committed.
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"2.MSG", "4.MSG", "5.MSG", "6.MSG"}));
  EXPECT_TRUE(Names("net", "*.MRV").empty());
  // Counts the two replies. They became 5.MSG and 6.MSG, above the highest number present, rather
  // than reusing 1 and 3.
  EXPECT_EQ(gRunStats.reported.netmailWritten, 2u);

  // Kept requests go to Received; a failed one stays and its reply goes.
  gConfig.mgrOptions = kMgrKeepRequests;
  dir.WriteFile(Net("1.MSG"), req.Bytes());
  ScanNetmailDirectory(false);
  EXPECT_FALSE(Exists(Net("1.MSG")));
  // Byte 186 is the low byte of the attribute word. The request was stored with attribute 0, so
  // the scan itself set the Received bit.
  EXPECT_EQ(static_cast<std::uint8_t>(dir.ReadFile("rcvd/1.MSG")[186]), kMsgReceived);
  gRequestResult = 1;
  dir.WriteFile(Net("1.MSG"), req.Bytes());
  ScanNetmailDirectory(false);
  // Comparing every byte shows that a failed request is not even marked as received.
  EXPECT_EQ(dir.ReadFile(Net("1.MSG")), req.Bytes());
  EXPECT_TRUE(Names("net", "*.MRV").empty());

  // With /A, or without the AreaMgr piece, requests stay untouched.
  gRequests.clear();
  // Back to success, so that a request run by mistake would be deleted and the last check would
  // notice.
  gRequestResult = 0;
  ScanNetmailDirectory(true);
  EXPECT_TRUE(gRequests.empty());
  SetNetmailScanHooks(NetmailScanHooks{});
  ScanNetmailDirectory(false);
  EXPECT_EQ(dir.ReadFile(Net("1.MSG")), req.Bytes());
}

}  // namespace
}  // namespace morvo::netmail_test

namespace morvo::netmail_test {
namespace {

TEST_F(Scan, PacketCommitRenamesTheTemporaryFilesOfThePacket) {
  SetPacketCommitHooks(PacketCommitHooks{});
  ScanNetmailDirectory(true);  // as every command does before tossing
  MessageRecord m = Message();
  // The directory is empty, so the returned message number is 1, and the commit must turn that
  // temporary file into 1.MSG.
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 1);
  dir.WriteFile("in/0000abcd.PKT", "packet");
  EXPECT_EQ(CommitTossedPacket(dir.Sub("in/0000abcd.PKT")), 0);
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"1.MSG"}));
  EXPECT_FALSE(Exists("in/0000abcd.PKT"));
  EXPECT_EQ(gRunStats.reported.netmailWritten, 1u);
  // TearDown resets the scan hooks but not these, so the test clears them itself.
  SetPacketCommitHooks(PacketCommitHooks{});
}

}  // namespace
}  // namespace morvo::netmail_test
