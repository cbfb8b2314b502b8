// The AreaMgr through the real morvox: a request in an inbound packet
// answered with the packet's commit (and stored as ordinary netmail with
// /A), requests in the netmail directory answered by Mgr, which updates no
// message base, and the same Mgr killed at random moments: every request
// is then either still waiting with no reply, or gone with exactly one
// reply and its node setting saved. A Mgr run after a killed Toss loses
// none of the Toss's netmail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/stored_message.h"
#include "testing/kill_loop.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

using namespace toss_e2e;

// Drives the built morvox program on a temporary system and judges it by its exit code, its output
// and the files it leaves. One group of helpers builds areas, nodes, configuration and requests;
// another reads netmail, links and nodes back from disk after a run. The kill tests hand
// RunKillLoop two lambdas that share a counter: the check first runs a recovering command, then
// inspects the files and refreshes the counter, which the other lambda reports as the work still
// waiting. Setup must be saved before the first run, since morvox is a separate process and sees
// files alone.
const NodeAddress kUs = Addr(2, 280, 1);

// Areas and the nodes from Downlink are both given group 1. Links are empty unless passed in, so
// one found later was added by a request.
AreaRecord MgrArea(const char* tag, const std::vector<NodeAddress>& links = {}) {
  AreaRecord r = EchoArea(tag, links, 0, kAreaActive | kAreaAreaFix);
  r.group = 1;
  return r;
}

// The default password is upper case while the packet request sends "secret", so that test also
// needs a comparison that ignores case.
NodeRecord Downlink(NodeAddress address, const char* password = "SECRET") {
  NodeRecord r = Link(address);
  SetFixedText(r.password, sizeof r.password, password);
  SetFixedText(r.sysopName, sizeof r.sysopName, "Lou Link");
  r.groups = 1;
  return r;
}

// Flags in more are added to the common set for a single test. The log is placed inside the
// temporary system, where the test can read it back, and the save at the end is what makes the
// settings reach morvox.
void AllowEverything(TossSystem& sys, std::uint16_t more = 0) {
  sys.config.mgrOptions = static_cast<std::uint16_t>(kMgrAllowPlusAll | kMgrAllowActive |
                                                     kMgrAllowPassword | kMgrAllowNotify | more);
  SetFixedText(sys.config.areaMgrLogName, sizeof sys.config.areaMgrLogName,
               sys.dir.Sub("AREAMGR.LOG"));
  sys.SaveConfig();
}

struct Stored {
  std::string name, to, subject, text;
  std::uint16_t attribute = 0, destNode = 0;
  // Permission bits; stays 0 when the file cannot be examined.
  unsigned mode = 0;
};

std::vector<Stored> NetmailDir(TossSystem& sys) {
  std::vector<Stored> out;
  for (const std::string& name : sys.Files("netmail/", "*.MSG")) {
    const std::string data = sys.dir.ReadFile("netmail/" + name);
    // The decoder reads a full header, so anything shorter cannot be handed to it.
    if (data.size() < smh::kSize) continue;
    StoredHeader h;
    DecodeStoredHeader(Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), smh::kSize), h);
    Stored s;
    s.name = name;
    // Read up to the first NUL, so the field must contain one; the short names and subjects used
    // in these tests leave room for it.
    s.to = std::string(reinterpret_cast<const char*>(h.toName));
    s.subject = std::string(reinterpret_cast<const char*>(h.subject));
    s.text = data.substr(smh::kSize);
    s.attribute = h.attribute;
    s.destNode = h.destNode;
    struct stat st {};
    // The mask drops the file type and keeps the permissions, so a plain file open to its owner
    // alone compares equal to 0600.
    if (::stat(sys.dir.Sub("netmail/" + name).c_str(), &st) == 0) s.mode = st.st_mode & 0777;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<NodeAddress> LinksOf(TossSystem& sys, unsigned n) {
  return testing::AreaLinksInFile(sys.dir.path(), n);
}

// Keyed by the node number without zone and net, which is enough because the nodes in these tests
// are all in 2:280. The file is opened afresh on each call, so the map shows what the latest run
// saved.
std::map<std::uint16_t, NodeRecord> NodesOf(TossSystem& sys) {
  std::map<std::uint16_t, NodeRecord> nodes;
  if (!OpenRecordFile(kNodeFile, sys.dir.path())) return nodes;
  for (unsigned i = 0; i < RecordHeader(kNodeFile)->totalRecords; ++i) {
    NodeRecord r;
    if (ReadRecord(kNodeFile, i)) DecodeNodeRecord(RecordBuffer(kNodeFile), r);
    nodes[r.node.node] = r;
  }
  (void)CloseRecordFile(kNodeFile);
  return nodes;
}

// A stored request from 2:280/<node> to our AreaMgr, as a mail reader writes it.
std::string StoredRequest(std::uint16_t node, const std::string& lines) {
  StoredHeader h;
  const std::string from = "Lou Link", to = "AreaFix", subject = "SECRET";
  // The copies bring no NUL along; the texts end at the zero bytes of a fresh StoredHeader, so
  // they have to stay shorter than their fields.
  std::memcpy(h.fromName, from.data(), from.size());
  std::memcpy(h.toName, to.data(), to.size());
  std::memcpy(h.subject, subject.data(), subject.size());
  const std::string date = "20 Nov 26  10:00:00";
  std::memcpy(h.dateText, date.data(), date.size());
  h.origNet = h.destNet = 280;
  h.origNode = node;
  h.destNode = 1;
  std::uint8_t image[smh::kSize];
  EncodeStoredHeader(h, image);
  // The stored header has no zone, so INTL supplies it, destination first. For node 10 the text
  // starts with INTL 2:280/1 2:280/10, then a MSGID from 2:280/10, then the command lines.
  return std::string(reinterpret_cast<const char*>(image), sizeof image) + "\x01INTL 2:280/1 2:280/" +
         std::to_string(node) + "\r\x01MSGID: 2:280/" + std::to_string(node) + " 0badf00d\r" + lines;
}

TEST(AreaMgrEndToEnd, ARequestInAPacketIsAnsweredWithThePacket) {
  TossSystem sys;
  // Keeping requests is why two messages are expected below: the request's copy and the report.
  AllowEverything(sys, kMgrKeepRequests);
  sys.Areas({MgrArea("COOKING"), MgrArea("FISHING")});
  const NodeAddress link = Addr(2, 280, 10);
  sys.Nodes({Downlink(link)});
  testing::TestPacket p;
  p.header = Header(link, kUs);
  testing::TestPackedMessage m = Packed(link, kUs, "AreaFix", "secret",
                                        "\x01INTL 2:280/1 2:280/10\r\x01MSGID: 2:280/10 1a2b3c4d\r"
                                        "+COOKING\r%PASSIVE\r");
  m.from = "Lou Link";
  p.messages.push_back(m);
  sys.Inbound("00000001.PKT", p);
  testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(sys.Files("inbound/", "*.PKT").empty());
  std::vector<Stored> stored = NetmailDir(sys);
  ASSERT_EQ(stored.size(), 2u) << r.output;
  // The Received copy comes first, readable by its owner only; then the report.
  EXPECT_EQ(stored[0].to, "AreaFix");
  EXPECT_EQ(stored[0].attribute & kMsgReceived, kMsgReceived);
  EXPECT_EQ(stored[0].mode, 0600u);
  EXPECT_EQ(stored[1].subject, "Morvo AreaMgr status report");
  EXPECT_EQ(stored[1].destNode, 10);
  EXPECT_TRUE(Has(stored[1].text, "\x01REPLY: 2:280/10 1a2b3c4d\r")) << Escaped(stored[1].text);
  EXPECT_TRUE(Has(stored[1].text, "- COOKING ................................. added\r"));
  EXPECT_TRUE(sys.Files("netmail/", "*.MRV").empty());
  EXPECT_EQ(LinksOf(sys, 0), (std::vector<NodeAddress>{link}));
  // The effect of %PASSIVE, read from the node file and not from the wording of the report.
  EXPECT_FALSE(NodesOf(sys)[10].options & kNodeActive);
  EXPECT_TRUE(Has(sys.dir.ReadFile("AREAMGR.LOG"), "Accepted AreaMgr request from 2:280/10"));

  // With /A the request is ordinary netmail.
  p.messages[0].text = "\x01INTL 2:280/1 2:280/10\r+FISHING\r";
  // The packet still goes to AreaFix with the right password, so without /A it would be a request.
  // Handled as one, it would give FISHING, which is area 1, a link and mark the stored copy
  // Received.
  sys.Inbound("00000002.PKT", p);
  r = sys.Morvox({"toss", "/A"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  stored = NetmailDir(sys);
  // The two messages of the first run and the new one; a report would make it four.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2].to, "AreaFix");
  EXPECT_EQ(stored[2].attribute & kMsgReceived, 0);
  EXPECT_TRUE(LinksOf(sys, 1).empty());
}

TEST(AreaMgrEndToEnd, MgrAnswersTheNetmailDirectorysRequestsAndUpdatesNoMessageBase) {
  TossSystem sys;
  AllowEverything(sys);
  sys.Areas({MgrArea("COOKING")});
  sys.Nodes({Downlink(Addr(2, 280, 10)), Downlink(Addr(2, 280, 11))});
  // The node number selects the sender and the file name is just a free message number, so the two
  // need not agree here.
  sys.dir.WriteFile("netmail/3.MSG", StoredRequest(10, "+COOKING\r%NOTIFY ON\r"));
  sys.dir.WriteFile("netmail/4.MSG", StoredRequest(11, "+COOKING\r"));
  const testing::ProcessResult r = sys.Morvox({"mgr"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<Stored> stored = NetmailDir(sys);
  // Requests are not kept in this test, so the two files left must both be reports; the loop below
  // would catch a request that stayed.
  ASSERT_EQ(stored.size(), 2u) << r.output;
  for (const Stored& s : stored) EXPECT_EQ(s.subject, "Morvo AreaMgr status report");
  EXPECT_EQ(LinksOf(sys, 0), (std::vector<NodeAddress>{Addr(2, 280, 10), Addr(2, 280, 11)}));
  EXPECT_TRUE(NodesOf(sys)[10].options & kNodeNotify);
  EXPECT_TRUE(sys.Files("msgbase/", "*.BBS").empty()) << Join(sys.Files("msgbase/", "*"));
  EXPECT_TRUE(Has(r.output, "Netmail: 2,")) << r.output;
}

// A check after every kill: the requests still waiting have no reply; each
// one gone has exactly one reply, its area link and its node setting.
struct MgrState {
  int waiting = 0;
  // Findings are appended, so one look reports every breach at once. Empty means the state is
  // consistent.
  std::string problems;
};

// Request i ties together node 100 + i, the file of that number and area i: for i = 5 these are
// node 105, 105.MSG and the sixth area. Setup in the kill test must keep to the same numbering.
// Replies are counted by destination node, and any message that is neither a report nor addressed
// to AreaFix is a stray.
MgrState LookAtRequests(TossSystem& sys, int count) {
  MgrState s;
  std::map<int, int> replies;
  for (const Stored& m : NetmailDir(sys)) {
    if (m.subject == "Morvo AreaMgr status report") ++replies[m.destNode];
    else if (m.to != "AreaFix") s.problems += " stray message " + m.name;
  }
  if (!sys.Files("netmail/", "*.MRV").empty()) s.problems += " temporaries left";
  std::map<std::uint16_t, NodeRecord> nodes = NodesOf(sys);
  for (int i = 0; i < count; ++i) {
    const int node = 100 + i;
    const bool waits = plat::FileExists(sys.dir.Sub("netmail/" + std::to_string(node) + ".MSG"));
    // Gone with 0 replies means a lost request and 2 means one answered twice. Waiting with 1
    // reply is just as wrong, because the next run would answer it again.
    const int want = waits ? 0 : 1;
    if (waits) ++s.waiting;
    if (replies[node] != want)
      s.problems += " node " + std::to_string(node) + ": " + std::to_string(replies[node]) + " replies";
    // Node setting and area link are demanded only once the request is gone. A waiting request
    // that already shows them is not reported.
    if (!waits && (nodes[static_cast<std::uint16_t>(node)].options & kNodeActive))
      s.problems += " node " + std::to_string(node) + " answered but still active";
    const std::vector<NodeAddress> links = LinksOf(sys, static_cast<unsigned>(i));
    if (!waits && links != std::vector<NodeAddress>{Addr(2, 280, static_cast<std::uint16_t>(node))})
      s.problems += " area " + std::to_string(i) + " without its link";
  }
  return s;
}

TEST(AreaMgrKill, EveryRequestIsAnsweredOnceThroughRandomKills) {
  TossSystem sys;
  AllowEverything(sys);
  constexpr int kRequests = 40;
  std::vector<AreaRecord> areas;
  std::vector<NodeRecord> nodes;
  for (int i = 0; i < kRequests; ++i) {
    const std::string tag = "AREA" + std::to_string(100 + i);
    areas.push_back(MgrArea(tag.c_str()));
    nodes.push_back(Downlink(Addr(2, 280, static_cast<std::uint16_t>(100 + i))));
  }
  sys.Areas(areas);
  sys.Nodes(nodes);
  for (int i = 0; i < kRequests; ++i)
    sys.dir.WriteFile("netmail/" + std::to_string(100 + i) + ".MSG",
                      StoredRequest(static_cast<std::uint16_t>(100 + i),
                                    "+AREA" + std::to_string(100 + i) + "\r%PASSIVE\r"));
  // Shared by both lambdas: the check stores the number still waiting, and the loop reads it
  // through waiting.
  int left = kRequests;
  auto waiting = [&] { return static_cast<std::size_t>(left); };
  auto check = [&](const testing::KillRound& run) {
    // The recovery, without running any request: Scan /A.
    const testing::ProcessResult recover = sys.Morvox({"scan", "/A"});
    // Recovery has to finish before the look; the files a kill leaves behind may be half way
    // between two states.
    EXPECT_EQ(recover.exitCode, 0) << recover.output;
    const MgrState s = LookAtRequests(sys, kRequests);
    left = s.waiting;
    EXPECT_EQ(s.problems, "") << "after kill " << run.kills << " (" << left << " waiting)";
    // An EXPECT inside a lambda does not leave the test, so the failure is passed on as false.
    return !::testing::Test::HasFailure();
  };
  // A fixed seed repeats the engine's random numbers, though where a kill lands still depends on
  // the speed of the machine.
  std::mt19937 engine(20261221u);
  testing::KillLoopOptions options;
  options.argv = {testing::BuiltProgram("morvox"), "mgr"};
  options.env = {"MORVO=" + sys.dir.path()};
  options.budgetSeconds = 20;
  const testing::KillLoopResult loop = testing::RunKillLoop(options, engine, waiting, check);
  // If the program never started, the checks above it would say nothing about kills.
  ASSERT_FALSE(loop.startFailed);
  if (::testing::Test::HasFailure()) return;
  // An undisturbed run answers whatever the loop left, so the final state can be checked exactly:
  // nothing waiting and one reply for each of the 40 nodes.
  const testing::ProcessResult last = sys.Morvox({"mgr"});
  EXPECT_EQ(last.exitCode, 0) << last.output;
  const MgrState s = LookAtRequests(sys, kRequests);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_EQ(s.problems, "");
  std::printf("kill points: %d runs killed, %d ran to their end, %d requests left for the last Mgr\n",
              loop.kills, loop.finished, left);
  // Without a minimum the test could pass on runs that simply reached their end.
  EXPECT_GE(loop.kills, 5) << "the kills should land inside the runs";
}

TEST(AreaMgrKill, MgrAfterAKilledTossLosesNoNetmail) {
  TossSystem sys;
  AllowEverything(sys);
  sys.Areas({MgrArea("COOKING")});
  const NodeAddress link = Addr(2, 280, 10);
  sys.Nodes({Downlink(link)});
  // Enough packets for several commit groups.
  constexpr int kPackets = 400, kPerPacket = 5;
  for (int n = 0; n < kPackets; ++n) {
    testing::TestPacket p;
    p.header = Header(link, kUs);
    // Subjects number the messages across packets, which lets each be traced: message 4 of packet
    // 3 is Net 19, and the last of the 2000 is Net 1999. They go to Demo Sysop, so Mgr has no
    // request to answer.
    for (int k = 0; k < kPerPacket; ++k)
      p.messages.push_back(Packed(link, kUs, "Demo Sysop", "Net " + std::to_string(n * kPerPacket + k),
                                  "\x01INTL 2:280/1 2:280/10\rHello\r"));
    char name[16];
    // Eight hex digits, the extension and the NUL take 13 of the 16 bytes; packet 10 becomes
    // 0000000A.PKT.
    std::snprintf(name, sizeof name, "%08X.PKT", n);
    sys.Inbound(name, p);
  }
  // Every netmail once: stored, or still in its inbound packet.
  auto look = [&](int& inPackets) {
    std::map<std::string, int> seen;
    for (const Stored& s : NetmailDir(sys)) ++seen[s.subject];
    inPackets = 0;
    for (const std::string& name : sys.Files("inbound/", "*.PKT")) {
      testing::TestPacket p;
      // The messages of an unreadable packet are not counted, so they show up as missing below
      // unless they were stored.
      if (testing::ReadTestPacket(sys.dir.ReadFile("inbound/" + name), p) != "") continue;
      for (const testing::TestPackedMessage& m : p.messages) ++seen[m.subject], ++inPackets;
    }
    std::string problems;
    for (int i = 0; i < kPackets * kPerPacket; ++i) {
      const int n = seen["Net " + std::to_string(i)];
      // x0 is a lost message. x2 is one present twice, for example stored while its packet still
      // waits to be tossed again.
      if (n != 1) problems += " Net " + std::to_string(i) + " x" + std::to_string(n);
    }
    return problems;
  };
  // Starts at 2000, the state before the first toss; each look then sets it to the messages still
  // in packets.
  int inPackets = kPackets * kPerPacket;
  auto waiting = [&] { return static_cast<std::size_t>(inPackets); };
  auto check = [&](const testing::KillRound& run) {
    // Mgr, not a second toss, is the first to meet what the killed toss left. Looking before it
    // ran would judge an unsettled state.
    const testing::ProcessResult mgr = sys.Morvox({"mgr"});
    EXPECT_EQ(mgr.exitCode, 0) << mgr.output;
    EXPECT_EQ(look(inPackets), "") << "after kill " << run.kills;
    return !::testing::Test::HasFailure();
  };
  std::mt19937 engine(20261222u);
  testing::KillLoopOptions options;
  options.argv = {testing::BuiltProgram("morvox"), "toss"};
  options.env = {"MORVO=" + sys.dir.path()};
  options.budgetSeconds = 15;
  const testing::KillLoopResult loop = testing::RunKillLoop(options, engine, waiting, check);
  ASSERT_FALSE(loop.startFailed);
  if (::testing::Test::HasFailure()) return;
  // Runs to its end and takes the remaining packets, so afterwards every message must be stored
  // once and none may be left inbound.
  ASSERT_EQ(sys.Morvox({"toss"}).exitCode, 0);
  EXPECT_EQ(look(inPackets), "");
  EXPECT_EQ(inPackets, 0);
  std::printf("kill points: %d tosses killed, %d ran to their end\n", loop.kills, loop.finished);
  EXPECT_GE(loop.kills, 3) << "the kills should land inside the runs";
}

}  // namespace
}  // namespace morvo
