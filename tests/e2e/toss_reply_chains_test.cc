// The real morvox relinking the JAM bases a toss stored into ("Update
// reply chains"): which bases it packs, a withdrawal still pending for a
// base, the recovery step after a killed pack, and kills inside the relink.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/switch_over.h"
#include "msgbase/jam/jam_pack.h"
#include "recovery/toss_journal.h"
#include "testing/base_checks.h"
#include "tests/e2e/toss_system.h"
#include "tests/msgbase/jam/jam_pack_support.h"

namespace morvo {
namespace {

using namespace toss_e2e;

const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10);

// An echomail of `tag` from 2:280/10 whose text begins "Body <id>".
testing::TestPackedMessage Echo(const std::string& tag, int id, const std::string& reply = "") {
  std::string text = "AREA:" + tag + "\r\x01MSGID: 2:280/10 " + std::to_string(id) + "\r";
  if (!reply.empty()) text += "\x01REPLY: " + reply + "\r";
  text += "Body " + std::to_string(id) + "\r--- test\r * Origin: Ten (2:280/10)\rSEEN-BY: 280/10\r"
          "\x01PATH: 280/10\r";
  return Packed(kTen, kUs, "All", "Hello", text);
}

void Inbound(TossSystem& sys, const std::string& name, std::vector<testing::TestPackedMessage> msgs) {
  testing::TestPacket pkt{Header(kTen, kUs), std::move(msgs), true};
  sys.Inbound(name, pkt);
}

// JAM.A and JAM.B in msgbase/jama and msgbase/jamb, from 2:280/10, with
// "Update reply chains" as given.
void BuildSystem(TossSystem& sys, bool relink) {
  std::memset(sys.config.customArc.command, 0, sizeof sys.config.customArc.command);
  if (relink) sys.config.mbOptions |= kMbUpdateReplyChains;
  sys.SaveConfig();
  std::vector<AreaRecord> areas;
  for (const char* tag : {"JAM.A", "JAM.B"}) {
    AreaRecord a = EchoArea(tag, {kTen}, 0);
    std::string name = std::string("msgbase/jam") + static_cast<char>(tag[4] + 32);
    SetFixedText(a.jamPath, sizeof a.jamPath, sys.dir.Sub(name));
    areas.push_back(a);
  }
  sys.Areas(areas);
  NodeRecord link = Link(kTen);
  link.archiver = 7;
  sys.Nodes({link});
  for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"})
    sys.dir.WriteFile(std::string("msgbase/") + name, "");
}

std::vector<jampack::Msg> WithIds(int n) {
  std::vector<jampack::Msg> m = jampack::Numbered(n);
  for (int i = 0; i < n; ++i) m[i].msgid = "2:280/10 " + std::to_string(i + 1);
  return m;
}

TEST(TossReplyChains, ATossRelinksTheBasesThatReceivedMail) {
  for (bool relink : {true, false}) {
    TossSystem sys;
    BuildSystem(sys, relink);
    const std::string a = sys.dir.Sub("msgbase/jama"), b = sys.dir.Sub("msgbase/jamb");
    jampack::WriteBase(a, WithIds(3));
    jampack::EmptyIndex(a, 2);  // a gap another program left
    jampack::WriteBase(b, WithIds(2));
    const jamtest::BaseImage untouched = jamtest::Snapshot(sys.dir, "msgbase/jamb");
    Inbound(sys, "00000001.PKT", {Echo("JAM.A", 4, "2:280/10 1"), Echo("JAM.A", 5, "2:280/10 4")});

    const testing::ProcessResult r = sys.Morvox({"toss"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string when = relink ? "relinked" : "not relinked";
    if (relink) {
      EXPECT_EQ(jampack::Describe(a),
                "base=1 active=4 idx=4 | 1:1 r0,3,0 | 2:3 | 3:4 r1,4,0 | 4:5 r3,0,0");
    } else {
      EXPECT_EQ(jampack::Describe(a),
                "base=1 active=5 idx=5 | 1:1 | 2:2x | 3:3 | 4:4 | 5:5");
    }
    EXPECT_EQ(r.output.find("Processing JAM area JAM.A") != std::string::npos, relink) << r.output;
    EXPECT_EQ(r.output.find("JAM area JAM.B"), std::string::npos) << r.output;
    EXPECT_TRUE(jamtest::Snapshot(sys.dir, "msgbase/jamb") == untouched) << when;
    EXPECT_EQ(testing::JamBaseProblems(a, nullptr, testing::kJamCheckLinks | testing::kJamCheckCrcs), "")
        << when;
  }
}

// An uncommitted message of an earlier run that its recovery could not
// withdraw (a BBS held the base): the relink withdraws it first, so that
// the renumbered base does not hide it from its withdrawal.
TEST(TossReplyChains, APendingWithdrawalRunsBeforeTheRelink) {
  TossSystem sys;
  BuildSystem(sys, true);
  const std::string a = sys.dir.Sub("msgbase/jama");
  jampack::WriteBase(a, WithIds(3));
  // Message 4, stored by a run that died before its commit: its JAM record
  // is in the journal, carried over by a recovery that found the base locked.
  static std::vector<JamAppendNote> notes;
  notes.clear();
  SetJamAppendObserver([](const char*, std::span<const JamAppendNote> n) {
    notes.insert(notes.end(), n.begin(), n.end());
    return true;
  });
  jampack::WriteBase(a, {{.id = 9, .msgid = "2:280/99 9"}});
  SetJamAppendObserver(nullptr);
  ASSERT_EQ(notes.size(), 1u);
  JournalJam j;
  j.base = a;
  j.msgNum = notes[0].msgNum;
  j.idx = static_cast<std::uint32_t>(notes[0].idxSize);
  j.hdr = static_cast<std::uint32_t>(notes[0].hdrSize);
  j.txt = static_cast<std::uint32_t>(notes[0].txtSize);
  j.fingerprint = FingerprintOf(notes[0].header);
  std::vector<std::uint8_t> journal;
  EncodeJournalJam(j, journal, true);
  sys.dir.WriteFile(kJournalFileName, std::string(journal.begin(), journal.end()));
  Inbound(sys, "00000001.PKT", {Echo("JAM.A", 4)});

  // The BBS holds the base through this run's recovery (about 3 seconds of
  // attempts) and lets go while the toss waits to store message 4.
  jamtest::ClassicLockHolder bbs(a + ".jhr", 4500);
  ASSERT_TRUE(bbs.locked());
  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_NE(r.output.find("Can't withdraw an uncommitted message from JAM base"), std::string::npos)
      << "the recovery was to find the base locked\n" << r.output;
  EXPECT_EQ(jampack::Describe(a), "base=1 active=4 idx=5 | 1:1 | 2:2 | 3:3 | 4:9dx | 5:4");
  EXPECT_EQ(testing::JamBaseProblems(a), "");
}

// A pack killed before and after its switch-over was decided: the next
// command's recovery step discards the work files or finishes it.
TEST(TossReplyChains, TheNextCommandFinishesOrDiscardsAKilledPack) {
  struct Case {
    int killAt;  // change of the switch-over before which the pack dies
    bool finished;
  };
  for (const Case c : {Case{1, false}, Case{4, true}}) {
    TossSystem sys;
    BuildSystem(sys, true);
    const std::string a = sys.dir.Sub("msgbase/jama");
    jampack::WriteBase(a, WithIds(4));
    jampack::EmptyIndex(a, 2);
    jampack::Patch(a + ".jhr", jhi::activeMsgs.off, 3);
    const jamtest::BaseImage before = jamtest::Snapshot(sys.dir, "msgbase/jama");
    static int changes, killAt;
    changes = 0;
    killAt = c.killAt;
    const pid_t pid = fork();
    if (pid == 0) {
      SetSwitchOverProbe([] {
        if (++changes == killAt) raise(SIGKILL);
      });
      std::uint64_t saved = 0;
      AreaRecord area = jampack::Area(a);
      _exit(PackJamBase(area, 0, saved));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    const testing::ProcessResult r = sys.Morvox({"scan"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string when = c.finished ? "decided" : "undecided";
    if (c.finished) {
      EXPECT_NE(r.output.find("Finished the interrupted pack of JAM base"), std::string::npos) << r.output;
      EXPECT_EQ(jampack::Describe(a), "base=1 active=3 idx=3 | 1:1 | 2:3 | 3:4");
    } else {
      EXPECT_TRUE(jamtest::Snapshot(sys.dir, "msgbase/jama") == before);
    }
    EXPECT_EQ(sys.Files("msgbase/", "jama.*").size(), 4u) << when << Join(sys.Files("msgbase/", "jama.*"));
    EXPECT_EQ(testing::JamBaseProblems(a), "") << when;
  }
}

// Runs killed with SIGKILL at random moments of their relink, each followed
// by a Scan: the base always holds every committed message once, none of a
// packet still waiting, and is consistent; a run that got to the end left
// it relinked.
TEST(TossReplyChains, KillsInsideTheRelinkLoseNothing) {
  TossSystem sys;
  BuildSystem(sys, true);
  const std::string a = sys.dir.Sub("msgbase/jama");
  jampack::WriteBase(a, WithIds(3000));
  std::map<int, int> want;
  for (int i = 1; i <= 3000; ++i) want[i] = 1;
  std::mt19937 engine(2812u);

  // How long the relink of one toss takes, from its first line to the end.
  Inbound(sys, "00000001.PKT", {Echo("JAM.A", 3001, "2:280/10 1")});
  testing::ChildProcess timed;
  ASSERT_TRUE(timed.StartOnTerminal({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + sys.dir.path()}));
  ASSERT_TRUE(timed.WaitForOutput("Processing JAM area", 30000)) << timed.Output();
  const auto t1 = std::chrono::steady_clock::now();
  ASSERT_EQ(timed.Wait(), 0) << timed.Output();
  const auto relinkUs = std::max<long>(
      1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t1).count());
  want[3001] = 1;

  int killed = 0, finished = 0;
  int waiting = 0;  // the message of the packet in the inbound directory
  for (int round = 0; round < 25; ++round) {
    if (waiting == 0) {
      waiting = 3002 + round;
      Inbound(sys, "0000" + std::to_string(1000 + round) + ".PKT", {Echo("JAM.A", waiting, "2:280/10 2")});
    }
    testing::ChildProcess child;
    ASSERT_TRUE(child.StartOnTerminal({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + sys.dir.path()}));
    const bool relinking = child.WaitForOutput("Processing JAM area", 30000);
    std::this_thread::sleep_for(std::chrono::microseconds(engine() % static_cast<unsigned long>(relinkUs)));
    child.Signal(SIGKILL);
    if (child.Wait() == 128 + SIGKILL && relinking) ++killed;
    const testing::ProcessResult scan = sys.Morvox({"scan"});
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    if (scan.output.find("Finished the interrupted pack") != std::string::npos) ++finished;
    // The message is in once its packet is gone, and only then.
    if (sys.Files("inbound/", "*.PKT").empty()) {
      want[waiting] = 1;
      waiting = 0;
    }
    std::vector<std::string> texts;
    const std::string when = "round " + std::to_string(round);
    ASSERT_EQ(testing::JamBaseProblems(a, &texts), "") << when;
    std::map<int, int> got;
    for (const std::string& t : texts) ++got[std::atoi(t.c_str() + 5)];
    ASSERT_EQ(got, want) << when;
    EXPECT_EQ(sys.Files("msgbase/", "jama.*").size(), 4u) << when;
  }
  std::printf("relink kills: %d of 25 runs killed in their relink, %d packs finished by the next Scan\n",
              killed, finished);
  EXPECT_GE(killed, 10) << "the kills should land inside the relinks";
  // A last run without a kill leaves the base relinked: message 3's first
  // reply is the one it brings.
  Inbound(sys, "00009999.PKT", {Echo("JAM.A", 9999, "2:280/10 3")});
  ASSERT_EQ(sys.Morvox({"toss"}).exitCode, 0);
  EXPECT_EQ(testing::JamBaseProblems(a), "");
  const std::uint32_t first = jampack::HeaderOf(a, 3).reply1st;
  ASSERT_NE(first, 0u);
  EXPECT_EQ(jampack::HeaderOf(a, first).replyTo, 3u);
}

}  // namespace
}  // namespace morvo
