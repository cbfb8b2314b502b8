// The real morvox Scan killed with SIGKILL at random moments while it
// exports the local messages of a Hudson base and a JAM base (echomail to
// two links, netmail into the netmail directory, copies into "Sent
// echomail"). After every kill a Toss that finds nothing to toss recovers,
// and then every message is either marked sent and in each of its places
// exactly once, or still outgoing and in none; no packet is left
// unfinished and no temporary stored message is left. The last Scan runs
// to its end: every message is sent, once.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing/kill_loop.h"
#include "tests/e2e/scan_system.h"

namespace morvo {
namespace {

using namespace scan_e2e;

using Tally = std::map<std::string, int>;

struct Found {
  std::map<std::string, bool> marked;  // every message by subject: sent?
  Tally ten, eleven, netmail, sentEcho;
  std::string problems;
};

std::string SubjectOfStored(const std::string& data) {
  return data.size() >= 144 ? data.substr(72, data.find('\0', 72) - 72) : "";
}

Found Look(TossSystem& sys, const std::string& jamBase) {
  Found f;
  const std::string hdr = sys.dir.ReadFile("msgbase/MSGHDR.BBS");
  for (std::size_t p = 0; (p + 1) * kHudsonHeaderSize <= hdr.size(); ++p) {
    HudsonHeader h;
    DecodeHudsonHeader(Bytes(reinterpret_cast<const std::uint8_t*>(hdr.data()) + p * kHudsonHeaderSize,
                             kHudsonHeaderSize),
                       h);
    const std::string subject(reinterpret_cast<const char*>(h.subject) + 1, h.subject[0]);
    f.marked[subject] = (h.msgAttr & (kHudsonUnmovedEcho | kHudsonUnmovedNet)) == 0;
  }
  JamContext jam;
  if (JamInit(jam, jamBase.c_str(), kJamWorkBufferSize) && JamOpen(jam)) {
    for (std::uint32_t n = jam.info.baseMsgNum; JamReadHeader(jam, n, true); ++n) {
      std::size_t pos = 0;
      JamSubfieldView sf{};
      while (JamNextSubfield(Bytes(jam.workBuffer.get(), jam.workFill), pos, sf))
        if (sf.id == kJamSfSubject)
          f.marked[std::string(reinterpret_cast<const char*>(sf.data), sf.length)] =
              (jam.header.attribute & kJamSent) != 0;
    }
  }
  (void)JamDeinit(jam);
  f.problems = testing::HudsonBaseProblems(sys.dir.Sub("msgbase"));
  const std::string jamProblems = testing::JamBaseProblems(jamBase);
  if (!jamProblems.empty()) f.problems += " JAM: " + jamProblems;
  for (const OutPacket& p : sys.Outbound())
    for (const testing::TestPackedMessage& m : p.packet.messages)
      ++(p.packet.header.destNode == 10 ? f.ten : f.eleven)[m.subject];
  for (const std::string& name : sys.Files("netmail/", "*.MSG"))
    ++f.netmail[SubjectOfStored(sys.dir.ReadFile("netmail/" + name))];
  for (const std::string& name : sys.Files("sentecho/", "*.MSG"))
    ++f.sentEcho[SubjectOfStored(sys.dir.ReadFile("sentecho/" + name))];
  if (!sys.Files("outbound/", "*.TMP").empty()) f.problems += " unfinished outbound packets";
  for (const char* dir : {"netmail/", "sentecho/"})
    if (!sys.Files(dir, "*.MRV").empty()) f.problems += std::string(" temporaries left in ") + dir;
  return f;
}

// Each message sent is in each of its places once, each one not sent in none.
void ExpectExactlyOnce(const Found& f, std::size_t total, const std::string& when) {
  EXPECT_EQ(f.problems, "") << when;
  EXPECT_EQ(f.marked.size(), total) << when;
  for (const auto& [subject, sent] : f.marked) {
    const int want = sent ? 1 : 0;
    auto count = [&](const Tally& t) {
      const auto it = t.find(subject);
      return it == t.end() ? 0 : it->second;
    };
    if (subject.rfind("Net ", 0) == 0) {
      EXPECT_EQ(count(f.netmail), want) << when << ": " << subject;
    } else {
      EXPECT_EQ(count(f.ten), want) << when << ": " << subject << " to 2:280/10";
      EXPECT_EQ(count(f.eleven), want) << when << ": " << subject << " to 2:280/11";
      EXPECT_EQ(count(f.sentEcho), want) << when << ": " << subject << " in Sent echomail";
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ScanKill, EveryLocalMessageReachesEachLinkOnceThroughRandomKills) {
  ScanFixture fixture;
  TossSystem& sys = fixture.sys;
  const std::string& jamBase = fixture.jamBase;
  sys.dir.MakeDir("sentecho");
  SetFixedText(sys.config.sentEchoPath, sizeof sys.config.sentEchoPath, sys.dir.Sub("sentecho/"));
  sys.SaveConfig();
  // Enough messages for several batches in one run.
  std::size_t total = 0;
  LocalHudsonBase base;
  for (int n = 0; n < 900; ++n, ++total)
    base.Add(kEchoBoard, "Hud " + std::to_string(n), "Hello " + std::to_string(n) + "\r");
  for (int n = 0; n < 40; ++n, ++total)
    base.Add(kNetBoard, "Net " + std::to_string(n), "Netmail " + std::to_string(n) + "\r", true, kTen);
  base.Write(sys);
  for (int n = 0; n < 560; ++n, ++total)
    (void)StoreLocalJam(sys, jamBase, "Jam " + std::to_string(n), "From JAM " + std::to_string(n) + "\r");

  std::size_t left = total;  // messages still waiting, as the last check found them
  auto waiting = [&] { return left; };
  auto check = [&](const testing::KillRound& run) {
    // The recovery: a Toss with nothing to toss.
    const testing::ProcessResult toss = sys.Morvox({"toss"});
    EXPECT_EQ(toss.exitCode, 0) << toss.output;
    const Found f = Look(sys, jamBase);
    left = 0;
    for (const auto& [subject, sent] : f.marked) left += sent ? 0 : 1;
    ExpectExactlyOnce(f, total, "after kill " + std::to_string(run.kills) + " (" + std::to_string(left) +
                                    " of " + std::to_string(total) + " still waiting)");
    return !::testing::Test::HasFailure();
  };
  std::mt19937 engine(20261230u);
  testing::KillLoopOptions options;
  options.argv = {testing::BuiltProgram("morvox"), "scan"};
  options.env = {"MORVO=" + sys.dir.path()};
  options.budgetSeconds = 20;
  options.firstWindowUs = 30000;
  const testing::KillLoopResult loop = testing::RunKillLoop(options, engine, waiting, check);
  ASSERT_FALSE(loop.startFailed);
  if (::testing::Test::HasFailure()) return;

  const testing::ProcessResult last = sys.Morvox({"scan"});
  EXPECT_EQ(last.exitCode, 0) << last.output;
  const Found f = Look(sys, jamBase);
  for (const auto& [subject, sent] : f.marked) EXPECT_TRUE(sent) << subject;
  ExpectExactlyOnce(f, total, "at the end");
  std::printf("kill points: %d runs killed, %d ran to their end, %zu messages left for the last Scan\n",
              loop.kills, loop.finished, left);
  EXPECT_GE(loop.kills, 5) << "the kills should land inside the runs";
}

}  // namespace
}  // namespace morvo
