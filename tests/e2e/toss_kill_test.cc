// The real morvox tossing a corpus of packets (echomail for a Hudson board
// and a JAM base forwarded to two links, netmail, duplicates) while it is
// killed with SIGKILL at random moments (fixed seed, bounded time). After
// every kill a Scan run recovers (now and then after a BBS stored a message
// of its own in the JAM base), and the system must hold exactly what the
// packets tossed so far carried, once each, and the BBS's messages: the Hudson board, the duplicate
// board, the JAM base, the packets of both links and the stored netmail;
// and the bases must be consistent. The last toss runs to its end and the
// whole corpus must be there, once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/hudson/hudson_records.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_withdraw.h"
#include "msgbase/jam/jam_write.h"
#include "testing/base_checks.h"
#include "testing/kill_loop.h"
#include "tests/e2e/outbound_view.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

using namespace toss_e2e;

const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10), kEleven = Addr(2, 280, 11),
                  kTwelve = Addr(2, 280, 12);
constexpr int kHudBoard = 5;
constexpr int kDupBoard = 91;

enum class Kind { kHudson, kJam, kNetmail };

struct CorpusMessage {
  Kind kind;
  int id;  // a repeated id (same area) is a duplicate
};

std::string Body(int id) { return "Hello " + std::to_string(id) + "\r"; }

testing::TestPackedMessage Build(const CorpusMessage& c) {
  const std::string ids = std::to_string(c.id);
  if (c.kind == Kind::kNetmail)
    return Packed(kTen, kUs, "Demo Sysop", "Net " + ids,
                  "\x01INTL 2:280/1 2:280/10\r\x01MSGID: 2:280/10 " + ids + "\r" + Body(c.id));
  const std::string tag = c.kind == Kind::kHudson ? "HUD.ECHO" : "JAM.ECHO";
  return Packed(kTen, kUs, "All", "Echo " + ids,
                "AREA:" + tag + "\r\x01MSGID: 2:280/10 " + ids + "\r" + Body(c.id) +
                    "--- test\r * Origin: Ten (2:280/10)\rSEEN-BY: 280/10\r\x01PATH: 280/10\r");
}

// The ids found, each as often as found, in one place.
using Tally = std::map<int, int>;

void Count(Tally& t, const std::string& text) {
  const std::size_t at = text.find("Hello ");
  if (at == std::string::npos) return;
  ++t[std::atoi(text.c_str() + at + 6)];
}

struct Expected {
  Tally hudson, dupes, jam, eleven, twelve, netmail;
};

// What the first `done` packets leave in the system.
Expected ExpectedAfter(const std::vector<std::vector<CorpusMessage>>& corpus, std::size_t done) {
  Expected e;
  std::map<std::pair<Kind, int>, bool> seen;
  for (std::size_t p = 0; p < done; ++p) {
    for (const CorpusMessage& m : corpus[p]) {
      if (m.kind == Kind::kNetmail) {
        ++e.netmail[m.id];
        continue;
      }
      if (seen[{m.kind, m.id}]) {
        ++e.dupes[m.id];
        continue;
      }
      seen[{m.kind, m.id}] = true;
      ++(m.kind == Kind::kHudson ? e.hudson : e.jam)[m.id];
      ++e.eleven[m.id];
      ++e.twelve[m.id];
    }
  }
  return e;
}

// The active JAM messages into `t`; "" or what is wrong with the base.
std::string ReadJam(TossSystem& sys, Tally& t) {
  std::vector<std::string> texts;
  const std::string problem = testing::JamBaseProblems(sys.dir.Sub("msgbase/jamecho"), &texts);
  for (const std::string& text : texts) Count(t, text);
  return problem;
}

// What the message bases hold now into `f`; "" or what is wrong with them.
std::string FoundInBases(TossSystem& sys, Expected& f) {
  std::string problems = testing::HudsonBaseProblems(sys.dir.Sub("msgbase"));
  for (const BaseMessage& m : sys.Hudson()) {
    if (m.board == kHudBoard) Count(f.hudson, m.text);
    else if (m.board == kDupBoard) Count(f.dupes, m.text);
  }
  const std::string jam = ReadJam(sys, f.jam);
  if (!jam.empty()) problems += " JAM: " + jam;
  return problems;
}

// Everything the system holds now.
Expected Found(TossSystem& sys, std::string& problems) {
  Expected f;
  problems = FoundInBases(sys, f);
  for (const OutPacket& p : sys.Outbound()) {
    Tally& t = p.packet.header.destNode == 11 ? f.eleven : f.twelve;
    if (p.packet.header.destNode != 11 && p.packet.header.destNode != 12) problems += " packet to another node";
    for (const testing::TestPackedMessage& m : p.packet.messages) Count(t, m.text);
  }
  for (const std::string& name : sys.Files("netmail/", "*.MSG")) Count(f.netmail, sys.dir.ReadFile("netmail/" + name));
  if (!sys.Files("outbound/", "*.TMP").empty()) problems += " unfinished outbound packets";
  if (!sys.Files("netmail/", "*.MRV").empty()) problems += " uncommitted stored messages";
  return f;
}

void ExpectSame(const Expected& want, const Expected& got, const std::string& when) {
  EXPECT_EQ(got.hudson, want.hudson) << when << ": Hudson board";
  EXPECT_EQ(got.dupes, want.dupes) << when << ": duplicate board";
  EXPECT_EQ(got.jam, want.jam) << when << ": JAM base";
  EXPECT_EQ(got.eleven, want.eleven) << when << ": forwarded to 2:280/11";
  EXPECT_EQ(got.twelve, want.twelve) << when << ": forwarded to 2:280/12";
  EXPECT_EQ(got.netmail, want.netmail) << when << ": netmail";
}

// The system of both tests: HUD.ECHO on a Hudson board and JAM.ECHO in a
// JAM base (optional), both from 2:280/10 to 2:280/11 and 2:280/12.
void BuildSystem(TossSystem& sys, bool withJam) {
  // No compression command for the links' method: packets stay in the
  // outbound as *.QQQ, where they are read back.
  std::memset(sys.config.customArc.command, 0, sizeof sys.config.customArc.command);
  sys.SaveConfig();
  AreaRecord jam = EchoArea("JAM.ECHO", {kTen, kEleven, kTwelve}, 0);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, sys.dir.Sub("msgbase/jamecho"));
  std::vector<AreaRecord> areas = {EchoArea("HUD.ECHO", {kTen, kEleven, kTwelve}, kHudBoard)};
  if (withJam) areas.push_back(jam);
  sys.Areas(areas);
  std::vector<NodeRecord> links = {Link(kTen), Link(kEleven), Link(kTwelve)};
  for (NodeRecord& r : links) r.archiver = 7;
  sys.Nodes(links);
  // An empty Hudson base, as a BBS set-up leaves it (Scan needs its files).
  for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"})
    sys.dir.WriteFile(std::string("msgbase/") + name, "");
}

// `count` packets of 6 messages in the inbound directory; every seventh
// echomail repeats an earlier one.
std::vector<std::vector<CorpusMessage>> WriteCorpus(TossSystem& sys, std::size_t count, bool withJam,
                                                    std::mt19937& engine) {
  auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  std::vector<std::vector<CorpusMessage>> corpus(count);
  int nextId = 1;
  std::vector<CorpusMessage> echoes;
  for (std::size_t p = 0; p < corpus.size(); ++p) {
    for (int k = 0; k < 6; ++k) {
      const unsigned roll = random() % 7;
      Kind kind = roll < 3 ? Kind::kHudson : roll < 6 ? Kind::kJam : Kind::kNetmail;
      if (kind == Kind::kJam && !withJam) kind = Kind::kHudson;
      CorpusMessage m{kind, nextId++};
      if (m.kind != Kind::kNetmail && !echoes.empty() && random() % 7 == 0)
        m = echoes[random() % echoes.size()];
      else if (m.kind != Kind::kNetmail)
        echoes.push_back(m);
      corpus[p].push_back(m);
    }
    testing::TestPacket pkt{Header(kTen, kUs), {}, true};
    for (const CorpusMessage& m : corpus[p]) pkt.messages.push_back(Build(m));
    char name[32];
    std::snprintf(name, sizeof name, "%08zX.PKT", p + 1);
    sys.Inbound(name, pkt);
  }
  return corpus;
}

// A BBS stores a message of its own in the JAM base (not listed in
// ECHOMAIL.JAM: the recovery's Scan leaves it where it is).
void StoreBbsJamMessage(TossSystem& sys, int id) {
  JamContext bbs;
  ASSERT_TRUE(JamInit(bbs, sys.dir.Sub("msgbase/jamecho").c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(bbs));
  auto record = std::make_unique<MessageRecord>();
  SetFixedText(record->fromName, sizeof record->fromName, "Local User");
  SetFixedText(record->toName, sizeof record->toName, "All");
  SetFixedText(record->subject, sizeof record->subject, "From the BBS");
  SetFixedText(record->text, sizeof record->text, Body(id));
  ASSERT_TRUE(WriteJamMessage(bbs, *record, true));
  (void)JamDeinit(bbs);
}

TEST(TossKill, EveryMessageStaysExactlyOnceThroughRandomKills) {
  TossSystem sys;
  BuildSystem(sys, true);
  std::mt19937 engine(20261220u);
  const std::vector<std::vector<CorpusMessage>> corpus = WriteCorpus(sys, 300, true, engine);

  // Kill, recover with a Scan, check; until the budget is spent.
  Tally bbsMessages;
  std::size_t done = 0;
  auto left = [&] { return sys.Files("inbound/", "*.PKT").size(); };
  auto check = [&](const testing::KillRound& run) {
    if (run.round % 5 == 4 && !sys.dir.ReadFile("msgbase/jamecho.jhr").empty()) {
      // A BBS stores a message of its own between two runs.
      const int id = 100000 + run.round;
      StoreBbsJamMessage(sys, id);
      ++bbsMessages[id];
    }
    // The recovery: a Scan that finds nothing to send.
    const testing::ProcessResult scan = sys.Morvox({"scan"});
    EXPECT_EQ(scan.exitCode, 0) << scan.output;
    done = corpus.size() - left();
    std::string problems;
    const Expected got = Found(sys, problems);
    const std::string when =
        "after kill " + std::to_string(run.kills) + " (" + std::to_string(done) + " packets tossed)";
    EXPECT_EQ(problems, "") << when;
    Expected want = ExpectedAfter(corpus, done);
    want.jam.insert(bbsMessages.begin(), bbsMessages.end());
    ExpectSame(want, got, when);
    return !::testing::Test::HasFailure();
  };
  testing::KillLoopOptions options;
  options.argv = {testing::BuiltProgram("morvox"), "toss"};
  options.env = {"MORVO=" + sys.dir.path()};
  const testing::KillLoopResult loop = testing::RunKillLoop(options, engine, left, check);
  ASSERT_FALSE(loop.startFailed);
  // The rest without a kill.
  const testing::ProcessResult last = sys.Morvox({"toss"});
  EXPECT_EQ(last.exitCode, 0) << last.output;
  EXPECT_TRUE(sys.Files("inbound/", "*.PKT").empty());
  std::string problems;
  const Expected got = Found(sys, problems);
  EXPECT_EQ(problems, "");
  Expected want = ExpectedAfter(corpus, corpus.size());
  want.jam.insert(bbsMessages.begin(), bbsMessages.end());
  ExpectSame(want, got, "at the end");
  std::printf("kill points: %d runs killed, %d ran to their end, %zu of %zu packets tossed by them\n",
              loop.kills, loop.finished, done, corpus.size());
  EXPECT_GE(loop.kills, 10) << "the kills should land inside the runs";
}

TEST(TossKill, AJamMessageOfAPacketThatFailsIsWithdrawnAndStoredOnceByTheRetoss) {
  TossSystem sys;
  BuildSystem(sys, true);
  AreaRecord broken = EchoArea("ZZ.ECHO", {kTen, kEleven}, 0);
  SetFixedText(broken.jamPath, sizeof broken.jamPath, sys.dir.Sub("nosuchdir/zzecho"));
  AreaRecord jam = EchoArea("JAM.ECHO", {kTen, kEleven, kTwelve}, 0);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, sys.dir.Sub("msgbase/jamecho"));
  sys.Areas({EchoArea("HUD.ECHO", {kTen, kEleven, kTwelve}, kHudBoard), jam, broken});
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  pkt.messages = {Build({Kind::kJam, 1}), Build({Kind::kJam, 2})};
  testing::TestPackedMessage fails = Build({Kind::kJam, 3});
  fails.text.replace(0, std::string("AREA:JAM.ECHO").size(), "AREA:ZZ.ECHO");
  pkt.messages.push_back(fails);
  sys.Inbound("00000001.PKT", pkt);

  const testing::ProcessResult r = sys.Morvox({"toss"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "JAM-related error")) << r.output;
  EXPECT_EQ(sys.Files("inbound/", "*.PKT").size(), 1u);
  Tally active;
  EXPECT_EQ(ReadJam(sys, active), "");
  EXPECT_TRUE(active.empty()) << "the two messages stored before the failure are withdrawn";
  EXPECT_EQ(sys.dir.ReadFile("msgbase/jamecho.jdx").size(), 16u) << "marked deleted, not cut off";

  sys.dir.MakeDir("nosuchdir");
  const testing::ProcessResult again = sys.Morvox({"toss"});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  active.clear();
  EXPECT_EQ(ReadJam(sys, active), "");
  EXPECT_EQ(active, (Tally{{1, 1}, {2, 1}}));
}

// ---- A Hudson-writing BBS beside the kills ---------------------------------

constexpr int kBbsBoard = 3;

// Kill rounds on the Hudson corpus (no JAM) with "Message base sharing"
// on or off: each toss is killed at a random moment, with sharing on the
// next command's start (recovery and the update from the temporary base)
// is killed now and then too, and between the runs a BBS stores messages
// of its own in the real base. After every round the recovery of a Scan
// must leave the system holding exactly the packets tossed so far and the
// BBS's messages, once each, in a consistent base without a temporary one.
void KillRoundsWithAHudsonBbs(bool sharing, std::uint32_t seed) {
  TossSystem sys;
  if (sharing) sys.config.mbOptions |= kMbSharing;
  BuildSystem(sys, false);
  std::mt19937 engine(seed);
  auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  const std::vector<std::vector<CorpusMessage>> corpus = WriteCorpus(sys, 150, false, engine);
  // The packets come in a few at a time, so that runs end (and update the
  // base) within the kills' reach.
  const std::vector<std::string> names = sys.Files("inbound/", "*.PKT");
  sys.dir.MakeDir("held");
  for (const std::string& name : names)
    ASSERT_EQ(plat::RenameFile(sys.dir.Sub("inbound/" + name), sys.dir.Sub("held/" + name)), 0);
  std::size_t arrived = 0;
  const std::vector<std::string> env = {"MORVO=" + sys.dir.path()};
  auto killedRun = [&](const char* command, std::uint32_t afterUs) {
    testing::ChildProcess child;
    EXPECT_TRUE(child.Start({testing::BuiltProgram("morvox"), command}, env));
    std::this_thread::sleep_for(std::chrono::microseconds(afterUs));
    child.Signal(SIGKILL);
    return child.Wait(60000) == 128 + SIGKILL;
  };
  const auto start = std::chrono::steady_clock::now();
  int kills = 0;
  std::uint32_t window = 20000;
  std::size_t before = 0;
  Tally bbs;
  for (int round = 0; round < 200; ++round) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
    for (std::size_t n = 1 + random() % 6; n > 0 && arrived < names.size(); --n, ++arrived)
      ASSERT_EQ(plat::RenameFile(sys.dir.Sub("held/" + names[arrived]),
                                 sys.dir.Sub("inbound/" + names[arrived])), 0);
    if (sys.Files("inbound/", "*.PKT").empty()) break;
    kills += killedRun("toss", random() % window) ? 1 : 0;
    if (sharing && round % 2 == 1) kills += killedRun("scan", random() % 6000) ? 1 : 0;
    if (round % 3 != 2) {
      const int id = 200000 + round;
      BbsPostsToHudson(sys, kBbsBoard, Body(id));
      ++bbs[id];
    }
    const testing::ProcessResult scan = sys.Morvox({"scan"});
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    const std::size_t done = arrived - sys.Files("inbound/", "*.PKT").size();
    window = done > before ? std::max<std::uint32_t>(2000, window * 4 / 5)
                           : std::min<std::uint32_t>(400000, window * 9 / 8);
    before = done;
    std::string problems;
    const Expected got = Found(sys, problems);
    const std::string when =
        "round " + std::to_string(round) + " (" + std::to_string(done) + " packets tossed)";
    EXPECT_EQ(problems, "") << when;
    EXPECT_EQ(Join(sys.Files("msgbase/", "MSG*.MRV")), "") << when << ": temporary base left";
    ExpectSame(ExpectedAfter(corpus, done), got, when);
    Tally onBbsBoard;
    for (const BaseMessage& m : sys.Board(kBbsBoard)) Count(onBbsBoard, m.text);
    EXPECT_EQ(onBbsBoard, bbs) << when << ": the BBS's messages";
    if (::testing::Test::HasFailure()) return;
  }
  for (; arrived < names.size(); ++arrived)
    ASSERT_EQ(plat::RenameFile(sys.dir.Sub("held/" + names[arrived]),
                               sys.dir.Sub("inbound/" + names[arrived])), 0);
  const testing::ProcessResult last = sys.Morvox({"toss"});
  EXPECT_EQ(last.exitCode, 0) << last.output;
  std::string problems;
  const Expected got = Found(sys, problems);
  EXPECT_EQ(problems, "");
  ExpectSame(ExpectedAfter(corpus, corpus.size()), got, "at the end");
  std::printf("kill points: %d runs killed, %zu of %zu packets tossed by them\n", kills, before,
              corpus.size());
  EXPECT_GE(kills, 10) << "the kills should land inside the runs";
}

TEST(TossKill, SharingOffWithAHudsonWritingBbs) { KillRoundsWithAHudsonBbs(false, 20261223u); }
TEST(TossKill, SharingOnWithAHudsonWritingBbs) { KillRoundsWithAHudsonBbs(true, 20261222u); }


// The system of BuildSystem with a Binkley-style outbound and real
// compression: 2:280/11 gets ZIP bundles, 2:280/12 ARJ bundles.
void BuildCompressingSystem(TossSystem& sys) {
  BuildSystem(sys, true);
  sys.config.mailer = kMailerBinkley;
  sys.SaveConfig();
  std::vector<NodeRecord> links = {Link(kTen), Link(kEleven), Link(kTwelve)};
  links[1].archiver = kArcZip;
  links[2].archiver = kArcArj;
  sys.Nodes(links);
}

// Everything the system holds now, the outbound read as the mailer reads
// it: each forwarded copy must lie in a bundle that exactly one flow line
// names; loose packets, busy files and any other file (an archiver's
// temporary file, a working copy) are problems.
Expected FoundInBundles(TossSystem& sys, std::string& problems) {
  Expected f;
  problems = FoundInBases(sys, f);
  const OutboundView v = ReadOutbound(sys);
  problems += v.problems;
  for (const ViewBundle& b : v.bundles) {
    if (b.announced != 1 && !b.packets.empty())
      problems += " " + b.path + " named by " + std::to_string(b.announced) + " flow lines;";
    for (const OutPacket& p : b.packets) {
      Tally& t = p.packet.header.destNode == 11 ? f.eleven : f.twelve;
      for (const testing::TestPackedMessage& m : p.packet.messages) Count(t, m.text);
    }
  }
  if (!v.loose.empty()) problems += " " + std::to_string(v.loose.size()) + " loose packets;";
  if (!v.busy.empty()) problems += " busy files " + Join(v.busy) + ";";
  if (!v.others.empty()) problems += " left in the outbound: " + Join(v.others) + ";";
  for (const std::string& name : sys.Files("netmail/", "*.MSG")) Count(f.netmail, sys.dir.ReadFile("netmail/" + name));
  if (!sys.Files("netmail/", "*.MRV").empty()) problems += " uncommitted stored messages";
  if (!sys.Files("", "MRVX_*").empty()) problems += " left in the system directory: " + Join(sys.Files("", "MRVX_*"));
  return f;
}

// What the packets of `corpus` marked in `tossed` leave in the system, in
// whatever order they were tossed.
Expected ExpectedOf(const std::vector<std::vector<CorpusMessage>>& corpus, const std::vector<bool>& tossed) {
  std::vector<std::vector<CorpusMessage>> some;
  for (std::size_t p = 0; p < corpus.size(); ++p)
    if (tossed[p]) some.push_back(corpus[p]);
  return ExpectedAfter(some, some.size());
}

// Kills land in short tosses of a few packets each, loose or in a ZIP
// bundle by turns, so that many of them fall while the archivers unpack a
// bundle or pack the outbound ones (unzip, zip and arj; a killed run's
// archiver dies with it). After every kill a Scan recovers, and every
// forwarded copy must lie in exactly one bundle a flow file names, none
// lost, none twice, no busy file, unpack directory or temporary file left.
TEST(TossKill, EveryForwardedCopyLiesInOneAnnouncedBundleThroughKillsWhileCompressing) {
  testing::SystemOptions options;
  options.mailer = kMailerBinkley;
  TossSystem sys(options);
  BuildCompressingSystem(sys);
  std::mt19937 engine(20261222u);
  auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  const std::vector<std::vector<CorpusMessage>> corpus = WriteCorpus(sys, 120, true, engine);
  // The packets wait aside and come in a few at a time.
  sys.dir.MakeDir("staging");
  const std::vector<std::string> staged = sys.Files("inbound/", "*.PKT");
  for (const std::string& name : staged)
    ASSERT_EQ(plat::RenameFile(sys.dir.Sub("inbound/" + name), sys.dir.Sub("staging/" + name)), plat::kDosOk);
  std::size_t next = 0;
  std::map<std::string, std::vector<std::size_t>> bundles;  // inbound bundle -> its packets
  const auto feed = [&](std::size_t count, bool asBundle) {
    std::vector<std::string> paths;
    std::vector<std::size_t> members;
    for (; count > 0 && next < staged.size(); --count, ++next) {
      members.push_back(next);
      paths.push_back(sys.dir.Sub("staging/" + staged[next]));
      if (!asBundle) {
        ASSERT_EQ(plat::RenameFile(paths.back(), sys.dir.Sub("inbound/" + staged[next])), plat::kDosOk);
      }
    }
    if (!asBundle || members.empty()) return;
    char name[16];
    std::snprintf(name, sizeof name, "%08zX.SU0", next);
    std::vector<std::string> zip = {"/usr/bin/zip", "-j", "-q", sys.dir.Sub("inbound/") + name};
    zip.insert(zip.end(), paths.begin(), paths.end());
    ASSERT_EQ(testing::RunProcess(zip).exitCode, 0);
    bundles[name] = members;
  };
  // The packets fed and not tossed yet: loose in the inbound directory or
  // in a bundle there.
  const auto tossedSoFar = [&] {
    std::vector<bool> tossed(corpus.size(), false);
    for (std::size_t p = 0; p < next; ++p) tossed[p] = true;
    for (const std::string& name : sys.Files("inbound/", "*.PKT"))
      tossed[std::strtoul(name.c_str(), nullptr, 16) - 1] = false;
    for (const auto& [name, members] : bundles)
      if (plat::FileExists(sys.dir.Sub("inbound/" + name)))
        for (std::size_t p : members) tossed[p] = false;
    return tossed;
  };

  const auto start = std::chrono::steady_clock::now();
  int kills = 0, whileArchiving = 0;
  std::uint32_t window = 150000;  // about as long as a run of a few packets
  for (int round = 0; round < 200 && next < staged.size(); ++round) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(25)) break;
    feed(3, round % 2 == 1);
    testing::ChildProcess child;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(child.Start({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + sys.dir.path()}));
    // Mostly in the later part of a run, where the bundles are packed.
    std::this_thread::sleep_for(std::chrono::microseconds(window / 4 + random() % (window * 3 / 4 + 1)));
    child.Signal(SIGKILL);
    if (child.Wait(60000) == 128 + SIGKILL) {
      ++kills;
      if (!sys.Files("", "MRVX_*").empty()) ++whileArchiving;
    } else {
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
      window = static_cast<std::uint32_t>(std::min<long long>(took.count(), 1000000));
    }
    const testing::ProcessResult scan = sys.Morvox({"scan"});
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    std::vector<plat::DirEntry> unpacking;
    (void)plat::FindFiles(sys.dir.Sub("inbound"), ".mrvx-unpack-*", unpacking, true);
    EXPECT_TRUE(unpacking.empty()) << "unpack directories left";
    const std::vector<bool> tossed = tossedSoFar();
    std::string problems;
    const Expected got = FoundInBundles(sys, problems);
    const std::string when = "after kill " + std::to_string(kills) + " (round " + std::to_string(round) + ")";
    EXPECT_EQ(problems, "") << when << scan.output;
    ExpectSame(ExpectedOf(corpus, tossed), got, when);
    if (::testing::Test::HasFailure()) break;
  }
  feed(staged.size(), false);
  const testing::ProcessResult last = sys.Morvox({"toss"});
  EXPECT_EQ(last.exitCode, 0) << last.output;
  EXPECT_TRUE(sys.Files("inbound/", "*").empty()) << Join(sys.Files("inbound/", "*"));
  std::string problems;
  const Expected got = FoundInBundles(sys, problems);
  EXPECT_EQ(problems, "");
  ExpectSame(ExpectedAfter(corpus, corpus.size()), got, "at the end");
  std::printf("kill points: %d runs killed, %d of them while an archiver ran\n", kills, whileArchiving);
  EXPECT_GE(kills, 10) << "the kills should land inside the runs";
}

// A small file system for the system directory: a tmpfs mounted over it
// with its content copied in; the size can be changed while mounted.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir) : dir_(dir) {
    const testing::ProcessResult copy = testing::RunProcess({"/bin/cp", "-a", dir + "/.", saved_.path()});
    if (copy.exitCode != 0) return;
    mounted_ = ::mount("none", dir.c_str(), "tmpfs", 0, "size=16m") == 0;
    if (mounted_)
      mounted_ = testing::RunProcess({"/bin/cp", "-a", saved_.path() + "/.", dir}).exitCode == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }
  // Bytes in use on it now.
  [[nodiscard]] std::uint64_t Used() const {
    struct statvfs v {};
    if (::statvfs(dir_.c_str(), &v) != 0) return 0;
    return static_cast<std::uint64_t>(v.f_blocks - v.f_bfree) * v.f_frsize;
  }
  bool Resize(std::uint64_t bytes) {
    const std::string options = "remount,size=" + std::to_string(bytes);
    return testing::RunProcess({"/bin/mount", "-o", options, dir_}).exitCode == 0;
  }

 private:
  std::string dir_;
  testing::TempDir saved_;
  bool mounted_ = false;
};

TEST(TossDiskFull, AFullDiskStopsTheTossKeepsThePacketAndALaterRunFinishes) {
  TossSystem sys;
  BuildSystem(sys, false);  // a JAM base that cannot grow ends as a JAM-related error
  std::mt19937 engine(20261221u);
  const std::vector<std::vector<CorpusMessage>> corpus = WriteCorpus(sys, 60, false, engine);
  SmallDisk disk(sys.dir.path());
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Room for about a third of what the corpus needs (each packet stored
  // once and forwarded twice takes about 12 KB).
  ASSERT_TRUE(disk.Resize(disk.Used() + 256 * 1024));

  const testing::ProcessResult full = sys.Morvox({"toss"});
  EXPECT_EQ(full.exitCode, 1) << full.output;
  EXPECT_TRUE(Has(full.output, "Disk-related error (probably disk full)")) << full.output;
  const std::size_t left = sys.Files("inbound/", "*.PKT").size();
  EXPECT_GT(left, 0u) << "the packet that did not fit is kept";
  EXPECT_LT(left, corpus.size()) << "the packets before it were tossed";

  // Nothing corrupted: after a recovery the system holds exactly the
  // packets that are gone from the inbound directory.
  ASSERT_TRUE(disk.Resize(64 * 1024 * 1024));
  const testing::ProcessResult scan = sys.Morvox({"scan"});
  ASSERT_EQ(scan.exitCode, 0) << scan.output;
  std::string problems;
  Expected got = Found(sys, problems);
  EXPECT_EQ(problems, "");
  ExpectSame(ExpectedAfter(corpus, corpus.size() - left), got, "after the full disk");

  const testing::ProcessResult rest = sys.Morvox({"toss"});
  EXPECT_EQ(rest.exitCode, 0) << rest.output;
  EXPECT_TRUE(sys.Files("inbound/", "*.PKT").empty());
  got = Found(sys, problems);
  EXPECT_EQ(problems, "");
  ExpectSame(ExpectedAfter(corpus, corpus.size()), got, "after space was freed");
}

}  // namespace
}  // namespace morvo
