// TossPackets over a real inbound directory: the order of the directories
// and files, the log lines, the per-packet commit sequence and what stays
// on an error or a stop, and the mail-bomb test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_stats.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tests/tosser/packets/packet_fixture.h"
#include "tosser/packets/packet_reader.h"
#include "tosser/recovery/packet_commit.h"

namespace morvo {
namespace {

using testing::Captured;
using testing::gEvents;
using testing::gSeen;
using testing::Logged;
using testing::Own;
using testing::Message;
using testing::PacketTest;
using testing::TestPacket;
using testing::Type2PlusHeader;

// Writes packet files into a scratch inbound directory, runs TossPackets over them and checks the
// result in several places: gSeen holds the messages handed to the toss hook, gEvents the commit
// steps in the order they ran, the captured text the log lines, and the directory the files that
// were kept, deleted or renamed. gTossError, gStopFlag and the hook settings outlive a call, so a
// test that tosses several times resets what the next round must not inherit. The helper here
// turns message texts into packet bytes, by default from 2:280/5 to 2:280/1 and without a
// password.
std::string Packet(std::vector<std::string> texts, NodeAddress from = {2, 280, 5, 0},
                   NodeAddress to = {2, 280, 1, 0}, std::string password = "") {
  TestPacket p;
  p.header = Type2PlusHeader(from, to, std::move(password));
  for (std::string& t : texts) p.messages.push_back(Message(std::move(t)));
  return BuildTestPacket(p);
}

// Each packet as it ends, and the commit group at the end of the
// directory: passed on (its files set aside), then completed once durable.
const std::vector<std::string> kCommitted = {"close", "flush", "packets", "hudson", "mark",
                                             "promote"};
const std::vector<std::string> kPassedOn = {"seal"};
const std::vector<std::string> kCompleted = {"netmail", "dupes"};
// The steps of a group that is sealed and completed in one go. It equals kPassedOn followed by
// kCompleted, with no packet's own steps between them.
const std::vector<std::string> kGroupDone = {"seal", "netmail", "dupes"};

TEST_F(PacketTest, TossesEveryPacketAndCommitsEach) {
  Put("00000001.PKT", Packet({"a1", "a2"}));
  Put("00000002.pkt", Packet({"b1"}, {2, 280, 6, 0}));
  // Lies in the same directory but lacks the packet extension, so it must still be there after the
  // toss.
  dir_.WriteFile("in/NOTAPKT.TXT", "x");
  int result = -1;
  const std::string out = Captured([&] { result = TossPackets(false, false); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[0].text, "a1");
  EXPECT_EQ(gSeen[1].text, "a2");
  EXPECT_EQ(gSeen[2].text, "b1");
  // The origin comes from the header of the packet being read: the third message must not carry
  // the 2:280/5 of the packet before it.
  EXPECT_EQ(gSeen[2].packetOrigin, (NodeAddress{2, 280, 6, 0}));
  // Two packets give two runs of the six packet steps but one group ending: 6 + 6 + 3 = 15 events.
  // A second "seal" would mean that the packets were not committed as one group.
  std::vector<std::string> twice = kCommitted;
  twice.insert(twice.end(), kCommitted.begin(), kCommitted.end());
  twice.insert(twice.end(), kGroupDone.begin(), kGroupDone.end());
  EXPECT_EQ(gEvents, twice);
  EXPECT_FALSE(Exists("00000001.PKT"));
  EXPECT_FALSE(Exists("00000002.PKT"));
  EXPECT_TRUE(Exists("NOTAPKT.TXT"));
  EXPECT_NE(out.find("Processing 00000001.PKT from 2:280/5 to 2:280/1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Processing 00000002.pkt from 2:280/6 to 2:280/1\n"), std::string::npos);
  EXPECT_NE(out.find(Logged("           \xC0\xC4 00FE 1.02, Type 2+, 1k, ")), std::string::npos) << out;
  EXPECT_NE(out.find(Own("Pkt message 1 \xCD\xCD\x10 ")), std::string::npos);
  EXPECT_NE(out.find(Own("Pkt message 2 \xCD\xCD\x10 ")), std::string::npos);
}

// Packets 00000000.PKT on, one message each, tossed in one call.
class GroupTest : public PacketTest {
 protected:
  // Eight upper-case hex digits make the order of the names the order of the numbers, 00000009.PKT
  // before 0000000A.PKT, so packet i of the expected lists is the i-th one tossed. The names start
  // from 0 again with each call, so the packets of an earlier call must be gone by then.
  void TossNumberedPackets(int count) {
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%08X.PKT", static_cast<unsigned>(i));
      Put(name, Packet({"m" + std::to_string(i)}));
    }
    (void)Captured([&] { EXPECT_EQ(TossPackets(false, false), 0); });
  }
  // Lists what a toss has left behind. The result of the search is dropped, as the callers look at
  // the list alone.
  std::vector<plat::DirEntry> InboundPackets() {
    std::vector<plat::DirEntry> left;
    (void)plat::FindFiles(dir_.Sub("in"), "*.PKT", left);
    return left;
  }
};

TEST_F(GroupTest, AFullCommitGroupIsPassedOnBeforeTheNextPacketAndCompletedWithTheNext) {
  // A full group's barrier runs while the next group is tossed; it is
  // completed when that one is full. At the end of the directory a group
  // still open joins the one passed on (one record for both), else the
  // one passed on is completed alone.
  for (const int count : {2 * kCommitGroupPackets + 1, 2 * kCommitGroupPackets}) {
    // Both rounds run in one test and append to the same globals, so the traces of the first are
    // dropped here.
    gEvents.clear();
    gSeen.clear();
    TossNumberedPackets(count);
    std::vector<std::string> expected;
    const auto add = [&expected](const std::vector<std::string>& events) {
      expected.insert(expected.end(), events.begin(), events.end());
    };
    // With N = kCommitGroupPackets, packet N ends the first group, which is sealed but not yet
    // completed. Packet 2N ends the second: first the older group is completed, then the new one
    // is sealed, so no more than one sealed group is waiting at a time.
    for (int i = 0; i < count; ++i) {
      add(kCommitted);
      if (i == kCommitGroupPackets - 1) add(kPassedOn);
      if (i == 2 * kCommitGroupPackets - 1) {
        add(kCompleted);
        add(kPassedOn);
      }
    }
    // With 2N + 1 packets one packet is still in an open group, and a single seal, netmail and
    // dupes cover it together with the waiting group. With 2N the remainder is 0, nothing is open,
    // and the waiting group needs its completion but no further seal.
    add(count % kCommitGroupPackets != 0 ? kGroupDone : kCompleted);
    EXPECT_EQ(gEvents, expected) << count;
    EXPECT_EQ(gSeen.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(InboundPackets().empty()) << count;
  }
}

// Low on disk, the group is finished at once, with the group passed on
// before it, and only then are the packets closed early.
TEST_F(GroupTest, LowDiskFinishesBothGroupsBeforeTheEarlyClose) {
  // Static because a lambda without captures can use a static local but not an automatic one. It
  // is set to 0 separately, since a static keeps its value when the test is repeated in the same
  // process.
  static int committed;
  committed = 0;
  PacketCommitHooks h = GetPacketCommitHooks();
  // Counts its own calls and reports low disk on call N + 1 alone. At that point N packets are
  // sealed and waiting and one packet is in the open group, so there are two groups to finish.
  h.outboundLowOnDisk = [] { return ++committed == kCommitGroupPackets + 1; };
  h.freeDiskSpace = [] { return testing::Step(9, "free"); };
  SetPacketCommitHooks(h);
  // One packet more than the low-disk report needs, to show that tossing goes on with a new group
  // after the early finish.
  const int count = kCommitGroupPackets + 2;
  TossNumberedPackets(count);
  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) {
    expected.insert(expected.end(), kCommitted.begin(), kCommitted.end());
    if (i == kCommitGroupPackets - 1) expected.push_back("seal");
    // One seal covers the open group, then the netmail and dupes steps complete it along with the
    // waiting one. "free" comes last: space may be made from the outbound packets only when the
    // messages in them are committed.
    if (i == kCommitGroupPackets) expected.insert(expected.end(), {"seal", "netmail", "dupes", "free"});
  }
  // The last packet stands alone in a new group, so the end of the directory seals and completes
  // it. "free" is expected here too, although the disk was reported low just once, earlier on.
  expected.insert(expected.end(), {"seal", "netmail", "dupes", "free"});
  EXPECT_EQ(gEvents, expected);
  EXPECT_TRUE(InboundPackets().empty());
}

TEST_F(PacketTest, DetailLines) {
  // The node's password is in upper case and the packet's in lower case. The ", Pwd, Sec" expected
  // below shows that the two are compared without regard to case.
  AddNode({2, 280, 5, 0}, "PW");
  Put("A.PKT", Packet({"x"}, {2, 280, 5, 0}, {2, 280, 1, 0}, "pw"));
  testing::TestPacket t2;
  // This packet has a password, but its sender has no node record here, so there is nothing to
  // check it against and the log may say "Pwd" without "Sec".
  t2.header = testing::Type2Header({0, 280, 7, 0}, {0, 280, 1, 0}, "OTHER");
  t2.messages.push_back(Message("y"));
  Put("B.PKT", BuildTestPacket(t2));
  testing::TestPacket t22;
  // No message is added to this packet: its detail line must appear even though there is nothing
  // to toss.
  t22.header = testing::Type22Header({2, 280, 8, 0}, {2, 280, 1, 0});
  Put("C.PKT", BuildTestPacket(t22));
  const std::string out = Captured([&] { (void)TossPackets(false, false); });
  EXPECT_NE(out.find(Logged("\xC0\xC4 00FE 1.02, Type 2+, 1k, ")), std::string::npos) << out;
  EXPECT_NE(out.find(", Pwd, Sec\n"), std::string::npos) << out;
  EXPECT_NE(out.find(Logged("\xC0\xC4 GOmail, Type 2.0, 1k, ")), std::string::npos) << out;
  // The line end is part of the search text. Without it the ", Pwd, Sec" of the first packet would
  // match as well, and the test would pass with the second packet's line missing.
  EXPECT_NE(out.find(", Pwd\n"), std::string::npos) << out;
  EXPECT_NE(out.find(Logged("\xC0\xC4 RealMail, Type 2.2, 1k, ")), std::string::npos) << out;
}

TEST_F(PacketTest, FailedCommitStepKeepsThePacketAndStopsTossing) {
  // The index in this list is the number given to gFailStep. The first three steps run for each
  // packet, the fourth once for the group, which is why the expectations below split at 3.
  const char* steps[] = {"flush", "packets", "hudson", "netmail"};
  for (int failing = 0; failing < 4; ++failing) {
    gEvents.clear();
    gSeen.clear();
    // The error stays set after a failed call, and a call that finds it set takes no file. Without
    // this reset the second round would see no messages.
    gTossError = 0;
    testing::gFailStep = failing;
    Put("00000001.PKT", Packet({"one"}));
    Put("00000002.PKT", Packet({"two"}));
    int result = 0;
    const std::string out = Captured([&] { result = TossPackets(false, false); });
    EXPECT_EQ(result, kTossErrorDisk) << steps[failing];
    std::vector<std::string> expected;
    // The trace ends with the failing step itself. "close" comes before "flush", hence the 2: for
    // failing = 0 the list is close, flush; for failing = 2 it is close, flush, packets, hudson.
    // "mark" and "promote" must not follow a failure.
    if (failing < 3) {
      // A packet's own step: tossing stops at that packet.
      expected.assign(kCommitted.begin(), kCommitted.begin() + 2 + failing);
    } else {
      // The group's step: both packets were tossed, neither is deleted.
      expected = kCommitted;
      expected.insert(expected.end(), kCommitted.begin(), kCommitted.end());
      expected.push_back("seal");
      // The failing step is the last one, so "dupes" is missing. The packets go only after a
      // completed group, which is why both files are still expected below.
      expected.push_back("netmail");
    }
    EXPECT_EQ(gEvents, expected) << steps[failing];
    // A failure in a packet's own step leaves the second packet unread. A failure in the group's
    // step comes after both have been read.
    EXPECT_EQ(gSeen.size(), failing < 3 ? 1u : 2u) << steps[failing];
    EXPECT_TRUE(Exists("00000001.PKT")) << steps[failing];
    EXPECT_TRUE(Exists("00000002.PKT")) << steps[failing];
    EXPECT_NE(out.find("Disk-related error (probably disk full)"), std::string::npos);
  }
  // With the error kept, a later call takes no file but says so again.
  gEvents.clear();
  // gTossError is left as the last round set it, and that is what is tested here: the call returns
  // the old error without running a single commit step.
  gSeen.clear();
  const std::string out = Captured([&] { EXPECT_EQ(TossPackets(true, false), kTossErrorDisk); });
  EXPECT_TRUE(gSeen.empty());
  EXPECT_TRUE(gEvents.empty());
  EXPECT_NE(out.find("Disk-related error (probably disk full)"), std::string::npos);
}

// The JAM bases are finished (header infos written, locks released) when
// the group is made durable, before its barrier and record; a failure there
// ends the run as a crash would, with the packet still in place.
void TossWithJamStep(int result) {
  // Carries the wanted result into the hook, which has no captures and so cannot see the
  // parameter. It is assigned on every call, as the initialiser of a static runs just once.
  static int jamResult = 0;
  jamResult = result;
  // Starts from a fresh set of recording hooks and replaces one of them, so the other steps still
  // show up in gEvents. The set has to be installed before TossPackets runs.
  PacketCommitHooks hooks = testing::RecordingCommitHooks();
  hooks.finishJamBases = [] {
    gEvents.push_back("jam");
    return jamResult;
  };
  SetPacketCommitHooks(hooks);
  gEvents.clear();
  gTossError = 0;
  (void)TossPackets(false, false);
}

TEST_F(PacketTest, TheJamBasesAreFinishedWithTheGroup) {
  Put("00000001.PKT", Packet({"one"}));
  (void)Captured([&] { TossWithJamStep(0); });
  std::vector<std::string> expected = kCommitted;
  // The jam step stands between the packet's "promote" and the group's "seal". The seal makes the
  // group count as done, so the bases have to be finished before it.
  expected.push_back("jam");
  expected.insert(expected.end(), kGroupDone.begin(), kGroupDone.end());
  EXPECT_EQ(gEvents, expected);
  EXPECT_FALSE(Exists("00000001.PKT"));
}

TEST_F(PacketTest, AFailureToFinishTheJamBasesEndsTheRunAndKeepsThePacket) {
  Put("00000001.PKT", Packet({"one"}));
  // The toss runs in a child process, because the failure ends the process with code 1. What the
  // child changes in memory is lost to this test, but its file operations are real, so the check
  // afterwards looks at the directory and not at gSeen or gEvents. The empty pattern accepts
  // whatever the child prints.
  EXPECT_EXIT(
      {
        std::string out;
        plat::SetConsoleCapture(&out, false);
        TossWithJamStep(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(Exists("00000001.PKT"));
}

TEST_F(PacketTest, ErrorOrStopFromTheTossEngineKeepsThePacket) {
  struct Case {
    const char* what;
    // Runs after a message has been tossed and sets the condition there, in the middle of a
    // packet.
    void (*after)(const MessageRecord&);
    int result;
    const char* line;
  };
  // Both cases must leave the same files and events and differ in the result: an error is returned
  // and logged, while a stop by the user returns 0 and has no line to look for.
  const Case cases[] = {
      {"JAM failure", [](const MessageRecord&) { gTossError |= kTossErrorJam; }, kTossErrorJam,
       "JAM-related error"},
      {"Ctrl-Break", [](const MessageRecord&) { gStopFlag = 1; }, 0, nullptr},
  };
  for (const Case& c : cases) {
    gEvents.clear();
    gSeen.clear();
    gTossError = 0;
    gStopFlag = 0;
    testing::gAfterToss = c.after;
    // Two messages here and one in the next packet, so the test sees whether the message loop and
    // the packet loop both end. One message seen in total means that they did.
    Put("00000001.PKT", Packet({"one", "two"}));
    Put("00000002.PKT", Packet({"three"}));
    int result = -1;
    const std::string out = Captured([&] { result = TossPackets(false, false); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(gSeen.size(), 1u) << c.what;  // the loop ends after the message
    // The packet is closed but none of its commit steps run: it was read in part, and committing
    // it would let its file be deleted with message "two" untossed.
    EXPECT_EQ(gEvents, std::vector<std::string>{"close"}) << c.what;
    EXPECT_TRUE(Exists("00000001.PKT")) << c.what;
    EXPECT_TRUE(Exists("00000002.PKT")) << c.what;
    if (c.line != nullptr) {
      EXPECT_NE(out.find(c.line), std::string::npos) << c.what;
    }
  }
}

TEST_F(PacketTest, RefusedPacketsAreRenamedAndLogged) {
  // Turns on the check that refuses 00000002.PKT, whose destination 2:999/1 is not an address of
  // this system.
  gConfig.mailOptions = kMailCheckPktDest;
  AddNode({2, 280, 5, 0}, "SECRET");
  // A packet header is 58 bytes long, so this file is one byte short of it. No address can be
  // read, which is why the log line below shows 0/0 for both.
  dir_.WriteFile("in/00000001.PKT", std::string(57, '\x01'));
  Put("00000002.PKT", Packet({"x"}, {2, 280, 6, 0}, {2, 999, 1, 0}));
  Put("00000003.PKT", Packet({"x"}, {2, 280, 5, 0}, {2, 280, 1, 0}, "WRONG"));
  // Comes last in the order of names, to show that a refused packet does not stop the run. Its
  // sender has no node record, and a missing password is then no violation.
  Put("00000004.PKT", Packet({"good"}, {2, 280, 6, 0}));
  const std::string out = Captured([&] { EXPECT_EQ(TossPackets(false, false), 0); });
  EXPECT_TRUE(Exists("00000001.ERR"));
  EXPECT_TRUE(Exists("00000002.DST"));
  EXPECT_TRUE(Exists("00000003.SEC"));
  EXPECT_FALSE(Exists("00000004.PKT"));
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].text, "good");
  EXPECT_NE(out.find("Processing 00000001.PKT from 0/0 to 0/0\nError opening packet\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(Logged("Packet is addressed to another node \xCD\xCD\x10 packet is renamed to .DST")),
            std::string::npos);
  EXPECT_NE(out.find(Logged("Packet password security violation \xCD\xCD\x10 packet is renamed to .SEC")),
            std::string::npos);
  // Neither the password expected nor the one received may get into the log.
  EXPECT_EQ(out.find("SECRET"), std::string::npos);
  EXPECT_EQ(out.find("WRONG"), std::string::npos);
}

TEST_F(PacketTest, LocalPacketsFirstAndOnlyOnTheFirstPass) {
  dir_.MakeDir("local");
  SetFixedText(gConfig.localPktPath, sizeof gConfig.localPktPath, dir_.Sub("local"));
  gConfig.mailOptions = kMailCheckPktDest;
  AddNode({2, 280, 5, 0}, "SECRET");
  // Neither destination nor password would pass from the inbound.
  dir_.WriteFile("local/LOCAL.PKT", Packet({"local"}, {2, 280, 5, 0}, {4, 4, 4, 0}, "NONE"));
  Put("IN.PKT", Packet({"inbound"}, {2, 280, 6, 0}));
  (void)Captured([&] { EXPECT_EQ(TossPackets(false, false), 0); });
  // The first argument is false here, so the local directory is left alone and LOCAL.PKT waits for
  // the next call.
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].text, "inbound");
  EXPECT_FALSE(gSeen[0].fromLocalDir);
  gSeen.clear();
  Put("IN2.PKT", Packet({"inbound2"}, {2, 280, 6, 0}));
  (void)Captured([&] { EXPECT_EQ(TossPackets(true, false), 0); });
  // With the first argument true, the local packet still waiting is tossed, and before the inbound
  // one. It was refused neither for its destination 4:4/4 nor for its password, as those checks
  // are not made for local packets.
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].text, "local");
  EXPECT_TRUE(gSeen[0].fromLocalDir);
  EXPECT_EQ(gSeen[1].text, "inbound2");
  EXPECT_FALSE(plat::FileExists(dir_.Sub("local/LOCAL.PKT")));
}

TEST_F(PacketTest, ReadOnlyPacketsAndTheCurrentDirectoryAreNotTossed) {
  const std::string path = Put("RO.PKT", Packet({"ro"}));
  ASSERT_EQ(plat::SetReadOnly(path, true), plat::kDosOk);
  // A packet in the current directory is no source.
  const std::string cwd = plat::CurrentDirectory();
  // Makes the scratch directory itself the current one. HERE.PKT goes there, one level above the
  // inbound directory "in".
  ASSERT_EQ(plat::ChangeDirectory(dir_.path()), plat::kDosOk);
  dir_.WriteFile("HERE.PKT", Packet({"here"}));
  (void)Captured([&] { EXPECT_EQ(TossPackets(true, false), 0); });
  // Restored before the checks, because the current directory belongs to the whole process and
  // later tests would inherit it.
  ASSERT_EQ(plat::ChangeDirectory(cwd), plat::kDosOk);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_TRUE(Exists("RO.PKT"));
  EXPECT_TRUE(plat::FileExists(dir_.Sub("HERE.PKT")));
}

// Every message of these tests is taken as a netmail written into the
// netmail directory.
void CountNetmail(const MessageRecord&) { ++gRunStats.pending.netmailWritten; }

TEST_F(PacketTest, MailBombLimit) {
  // The limit is the highest number still allowed: five netmails pass, and the sixth is the one
  // that counts as a bomb.
  gConfig.maxNetMsgs = 5;
  testing::gAfterToss = CountNetmail;
  Put("FIVE.PKT", Packet({"1", "2", "3", "4", "5"}));
  (void)Captured([&] { EXPECT_EQ(TossPackets(false, false), 0); });
  EXPECT_EQ(gSeen.size(), 5u);
  EXPECT_FALSE(Exists("FIVE.PKT"));
  EXPECT_EQ(gStopFlag, 0);
  EXPECT_FALSE(MailBombDetected());

  gSeen.clear();
  gEvents.clear();
  Put("SEVEN.PKT", Packet({"1", "2", "3", "4", "5", "6", "7"}));
  Put("TWO.PKT", Packet({"other"}));
  const std::string out = Captured([&] { EXPECT_EQ(TossPackets(false, false), 0); });
  // The count starts again with each packet. Had the five of FIVE.PKT been carried over, the first
  // message here would have been number six and the run would have ended after one.
  EXPECT_EQ(gSeen.size(), 6u);  // the sixth netmail stops the run after it
  EXPECT_NE(gStopFlag, 0);
  EXPECT_TRUE(gMailBombStop);
  EXPECT_TRUE(MailBombDetected());
  // A bomb is closed without being committed, and it is renamed instead of deleted so that it can
  // be looked at later.
  EXPECT_EQ(gEvents, std::vector<std::string>{"close"});
  EXPECT_TRUE(Exists("SEVEN.MLB"));
  EXPECT_TRUE(Exists("TWO.PKT"));
  EXPECT_NE(out.find("Max # net msgs per packet exceeded in packet from 2:280/5\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Packet " + dir_.Sub("in/SEVEN.PKT") + " has been renamed to .MLB"),
            std::string::npos)
      << out;
}

TEST_F(PacketTest, MailBombNameTaken) {
  gConfig.maxNetMsgs = 1;
  testing::gAfterToss = CountNetmail;
  // The first two names to be tried, .MLB and .ML0, are taken, so the packet must become .ML1 and
  // the older files must keep their contents.
  dir_.WriteFile("in/BOMB.MLB", "earlier");
  dir_.WriteFile("in/BOMB.ML0", "earlier");
  const std::string bomb = Packet({"1", "2"});
  Put("BOMB.PKT", bomb);
  const std::string out = Captured([&] { (void)TossPackets(false, false); });
  EXPECT_EQ(dir_.ReadFile("in/BOMB.ML1"), bomb);
  EXPECT_EQ(dir_.ReadFile("in/BOMB.MLB"), "earlier");
  EXPECT_NE(out.find("has been renamed to .ML1"), std::string::npos) << out;

  // With every name taken the packet stays and is not tossed again in the run.
  ResetPacketReaderForTest();
  // Together with the .MLB and .ML0 from above, the eleven possible names are now in use.
  for (const char* ext : {"ML1", "ML2", "ML3", "ML4", "ML5", "ML6", "ML7", "ML8", "ML9"})
    dir_.WriteFile(std::string("in/BOMB.") + ext, "earlier");
  Put("BOMB.PKT", bomb);
  // Still set by the bomb before, and a set stop flag would end the new run too early.
  gStopFlag = 0;
  gSeen.clear();
  (void)Captured([&] { (void)TossPackets(false, false); });
  EXPECT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(dir_.ReadFile("in/BOMB.PKT"), bomb);
  // Cleared again so that the stop flag cannot be the reason why nothing is seen below: the packet
  // itself has to be passed over, although its file still ends in .PKT.
  gStopFlag = 0;
  gSeen.clear();
  (void)Captured([&] { (void)TossPackets(false, false); });
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(dir_.ReadFile("in/BOMB.PKT"), bomb);
}

TEST_F(PacketTest, WithoutATossEngineNothingIsTossed) {
  Put("KEEP.PKT", Packet({"kept"}));
  // Empty hooks mean that nobody would take the messages. Opening and committing the packet would
  // then delete mail that was never tossed, so not even "close" may be recorded.
  SetPacketTossHooks({});
  (void)Captured([&] { EXPECT_EQ(TossPackets(true, false), 0); });
  EXPECT_TRUE(gEvents.empty());
  EXPECT_TRUE(Exists("KEEP.PKT"));
}

}  // namespace
}  // namespace morvo
