// The real morvox with "Message base sharing" on, sorting the temporary
// base, bringing it over into the real files and linking them, killed at
// random calls that change a file in any of the three (fixed seed); now and
// then a BBS-style writer stores a message of its own under the lock
// before the next run. After each kill a Scan run recovers, and the real
// base must be consistent and hold every tossed message once and the BBS's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/log.h"
#include "testing/base_checks.h"
#include "testing/syscall_kill.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

using namespace toss_e2e;

const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10);

// The ids of the messages on the Hudson boards, each as often as found.
std::map<int, int> Ids(TossSystem& sys) {
  std::map<int, int> ids;
  for (const BaseMessage& m : sys.Hudson()) {
    const std::size_t at = m.text.find("Hello ");
    if (at != std::string::npos) ++ids[std::atoi(m.text.c_str() + at + 6)];
  }
  return ids;
}

testing::TestPacket Packet(int first, int count, std::mt19937& rng) {
  const char* const subjects[] = {"Topic", "Re: Topic", "Other", "Re: Other", "Third"};
  testing::TestPacket p{Header(kTen, kUs), {}, true};
  for (int id = first; id < first + count; ++id) {
    const std::string tag = rng() % 2 ? "HUD.ECHO" : "HUD.TWO";
    testing::TestPackedMessage m =
        Packed(kTen, kUs, "All", subjects[rng() % 5],
               "AREA:" + tag + "\r\x01MSGID: 2:280/10 " + std::to_string(id) + "\rHello " +
                   std::to_string(id) + "\r--- test\r * Origin: Ten (2:280/10)\rSEEN-BY: 280/10\r");
    char date[32];
    std::snprintf(date, sizeof date, "%02u Nov 26  %02u:%02u:00",
                  static_cast<unsigned>(1 + rng() % 28), static_cast<unsigned>(rng() % 24),
                  static_cast<unsigned>(rng() % 60));
    m.date = date;
    p.messages.push_back(m);
  }
  return p;
}

TEST(TossSortKill, KillsInTheSortTheUpdateAndTheLinkLeaveABaseTheNextRunCompletes) {
  TossSystem sys;
  sys.config.mbOptions |= kMbSortNew | kMbUseSubject | kMbUpdateReplyChains | kMbSharing;
  sys.SaveConfig();
  sys.Areas({EchoArea("HUD.ECHO", {kTen}, 5), EchoArea("HUD.TWO", {kTen}, 6)});
  sys.Nodes({Link(kTen)});
  const std::string morvox = testing::BuiltProgram("morvox");
  const std::string systemDir = sys.dir.path();

  std::mt19937 rng(20271221u);
  std::map<int, int> want;
  std::string points;
  int next = 1, kills = 0, completed = 0;
  for (int round = 0; round < 24; ++round) {
    const int count = 20 + static_cast<int>(rng() % 30);
    sys.Inbound("00000001.PKT", Packet(next, count, rng));
    for (int id = next; id < next + count; ++id) ++want[id];
    next += count;
    // Counted from the sort's first work file: the sort, the update with
    // its journal records, the link rewrite and the run's end take some 63
    // calls for bases of this size; beyond them the run ends unkilled.
    const int killAt = 1 + static_cast<int>(rng() % 70);
    const testing::TracedRun run = testing::RunKilledAtCall(
        [&] {
          ::setenv("MORVO", systemDir.c_str(), 1);
          std::freopen("/dev/null", "w", stdout);
          std::freopen("/dev/null", "w", stderr);
          ::execl(morvox.c_str(), "morvox", "toss", static_cast<char*>(nullptr));
          ::_exit(127);
        },
        killAt, "MSGHDR.!!!");
    if (!run.traced) GTEST_SKIP() << "cannot trace a child process here";
    ASSERT_TRUE(run.killed || run.exitCode == 0) << "round " << round << ": " << run.exitCode;
    kills += run.killed;
    if (run.killed) points += " " + std::to_string(killAt);
    completed += !run.killed;
    ASSERT_TRUE(sys.Files("inbound/", "*.PKT").empty()) << "the packet is tossed before the sort";
    if (round % 3 == 2) {
      BbsPostsToHudson(sys, 5, "Hello " + std::to_string(100000 + round) + "\r");
      ++want[100000 + round];
    }
    const testing::ProcessResult scan = sys.Morvox({"scan"});
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    const std::string when = "round " + std::to_string(round) + ", killed at " +
                             (run.killed ? std::to_string(killAt) : std::string("none"));
    EXPECT_EQ(testing::HudsonBaseProblems(sys.dir.Sub("msgbase")), "") << when;
    EXPECT_EQ(Ids(sys), want) << when;
    EXPECT_TRUE(sys.Files("msgbase/", "MSG*.MRV").empty())
        << when << ": " << Join(sys.Files("msgbase/", "*"));
    EXPECT_TRUE(sys.Files("msgbase/", "MSG*.!!!").empty()) << when;
    EXPECT_TRUE(sys.Files("msgbase/", "MSGHDR.SWI*").empty()) << when;
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("kill points: %d runs killed in the sort, update or link (at calls%s), %d ran to "
              "their end\n",
              kills, points.c_str(), completed);
  EXPECT_GE(kills, 12);
}

}  // namespace
}  // namespace morvo
