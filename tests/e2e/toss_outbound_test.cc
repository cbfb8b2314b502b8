// morvox toss forwarding echomail into the outbound as a mailer reads it:
// bundles made by the real archivers, announced by flow files or attach
// messages, across several runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "testing/child_process.h"
#include "tests/e2e/outbound_view.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

using namespace toss_e2e;

const NodeAddress kUs = Addr(2, 280, 1), kUplink = Addr(2, 280, 10), kDown = Addr(2, 280, 11);

testing::TestPacket EchoPacket(int id) {
  testing::TestPacket pkt{Header(kUplink, kUs), {}, true};
  pkt.messages = {Packed(kUplink, kUs, "All", "Echo " + std::to_string(id),
                         "AREA:HUD.ECHO\r\x01MSGID: 2:280/10 " + std::to_string(id) + "\rHello " +
                             std::to_string(id) + "\rSEEN-BY: 280/10\r\x01PATH: 280/10\r")};
  return pkt;
}

// The subjects of every message in the bundles for 2:280/11, each as often
// as found; `announced` false when a bundle lacks its flow line or attach.
std::map<std::string, int> Delivered(TossSystem& sys, bool& announced, std::string& problems) {
  std::map<std::string, int> got;
  const OutboundView v = ReadOutbound(sys);
  problems = v.problems;
  announced = true;
  for (const ViewBundle& b : v.bundles) {
    if (b.announced != 1) announced = false;
    for (const OutPacket& p : b.packets)
      for (const testing::TestPackedMessage& m : p.packet.messages) ++got[m.subject];
  }
  if (!v.loose.empty()) problems += " loose packets left;";
  return got;
}

// Two tosses in quick succession (well within one second), each
// forwarding one echomail to the same downlink, whose mail goes into one
// bundle: both messages must be in it. Packet names used to come from the
// clock alone, so the second run's packet replaced the first one's in the
// bundle.
TEST(TossOutbound, RunsWithinOneSecondAddDistinctPacketsToTheBundle) {
  struct Case {
    const char* what;
    std::uint16_t mailer;
    std::uint8_t archiver;
  };
  const Case cases[] = {
      {"attach messages, ZIP", kMailerFrontDoor, kArcZip},
      {"flow files, ARJ", kMailerBinkley, kArcArj},
  };
  for (const Case& c : cases) {
    testing::SystemOptions options;
    options.mailer = c.mailer;
    TossSystem sys(options);
    sys.Areas({EchoArea("HUD.ECHO", {kUplink, kDown}, 5)});
    NodeRecord down = Link(kDown);
    down.archiver = c.archiver;
    sys.Nodes({Link(kUplink), down});
    for (int run = 1; run <= 3; ++run) {
      sys.Inbound("0000000" + std::to_string(run) + ".PKT", EchoPacket(run));
      const testing::ProcessResult r = sys.Morvox({"toss"});
      ASSERT_EQ(r.exitCode, 0) << c.what << r.output;
      EXPECT_FALSE(Has(r.output, "did not add")) << c.what << r.output;
    }
    bool announced = false;
    std::string problems;
    const std::map<std::string, int> got = Delivered(sys, announced, problems);
    EXPECT_EQ(got, (std::map<std::string, int>{{"Echo 1", 1}, {"Echo 2", 1}, {"Echo 3", 1}}))
        << c.what << problems;
    EXPECT_TRUE(announced) << c.what;
    EXPECT_EQ(problems, "") << c.what;
  }
}

// With the relative paths the system builder writes by default, the flow
// file must still name the bundle by its absolute real path: the mailer
// opens a flow line as written, from its own working directory.
TEST(TossOutbound, FlowLinesNameTheBundleByItsAbsoluteRealPath) {
  testing::SystemOptions options;
  options.relativePaths = true;
  options.mailer = kMailerBinkley;
  TossSystem sys(options);
  sys.Areas({EchoArea("HUD.ECHO", {kUplink, kDown}, 5)});
  sys.Nodes({Link(kUplink), Link(kDown)});
  sys.Inbound("00000001.PKT", EchoPacket(1));
  const testing::ProcessResult r = sys.Morvox({"toss"}, sys.dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string flow = sys.dir.ReadFile("outbound/0118000B.FLO");
  ASSERT_EQ(flow.substr(0, 2), "#/") << flow;
  ASSERT_EQ(flow.substr(flow.size() - 2), "\r\n") << flow;
  const std::string line = flow.substr(1, flow.size() - 3);
  std::string real;
  ASSERT_EQ(plat::RealPath(line, real), plat::kDosOk);
  EXPECT_EQ(line, real);
  const OutboundView v = ReadOutbound(sys);
  ASSERT_EQ(v.bundles.size(), 1u);
  EXPECT_EQ(v.bundles[0].path, line);
  EXPECT_EQ(v.bundles[0].announced, 1);
  EXPECT_EQ(v.problems, "");
}

// A toss killed while it packs a packet into the bundle of a Binkley-style
// outbound: the archiver dies with it, and the next run (a Scan) finishes
// what was begun. Killed while the archiver runs, the bundle is untouched
// and the packet is packed again; killed after the bundle took the packet
// (in Post-Pack), the bundle is announced and the packet not packed twice.
// Either way every message lies in exactly one announced bundle, and no
// busy file, parameter file or packet is left.
TEST(TossOutbound, AKillWhileCompressingLosesNothingAndBlocksNothing) {
  struct Case {
    const char* what;
    bool inPostPack;
  };
  for (const Case& c : {Case{"while the archiver runs", false}, Case{"after the bundle took the packet", true}}) {
    testing::SystemOptions options;
    options.mailer = kMailerBinkley;
    TossSystem sys(options);
    // The slow step writes its process id and waits to be killed.
    sys.dir.WriteFile("slow", "#!/bin/sh\necho $$ > " + sys.dir.Sub("slow.pid") + "\nexec sleep 60\n");
    ASSERT_EQ(::chmod(sys.dir.Sub("slow").c_str(), 0755), 0);
    ArchiverEntry& slow = c.inPostPack ? sys.config.postArc : sys.config.zip;
    SetFixedText(slow.command, sizeof slow.command, sys.dir.Sub("slow"));
    sys.SaveConfig();
    sys.Areas({EchoArea("HUD.ECHO", {kUplink, kDown}, 5)});
    sys.Nodes({Link(kUplink), Link(kDown)});
    // An earlier run's bundle for the node, which the packet is added to.
    sys.Inbound("00000001.PKT", EchoPacket(1));
    if (c.inPostPack) {
      sys.config.postArc = ArchiverEntry{};
      sys.SaveConfig();
      ASSERT_EQ(sys.Morvox({"toss"}).exitCode, 0);
      SetFixedText(sys.config.postArc.command, sizeof sys.config.postArc.command, sys.dir.Sub("slow"));
      sys.SaveConfig();
    }
    sys.Inbound("00000002.PKT", EchoPacket(2));

    testing::ChildProcess toss;
    ASSERT_TRUE(toss.Start({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + sys.dir.path()}));
    int archiver = 0;
    for (int i = 0; i < 200 && archiver == 0; ++i) {
      archiver = std::atoi(sys.dir.ReadFile("slow.pid").c_str());
      if (archiver == 0) plat::SleepMs(50);
    }
    ASSERT_GT(archiver, 0) << c.what << toss.Output();
    toss.Signal(SIGKILL);
    EXPECT_EQ(toss.Wait(10000), 128 + SIGKILL) << c.what;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = !plat::ProcessIsRunning(archiver);
      if (!gone) plat::SleepMs(20);
    }
    EXPECT_TRUE(gone) << c.what << ": the archiver must die with the toss";
    EXPECT_FALSE(ReadOutbound(sys).busy.empty()) << c.what << ": the killed run's busy file is left";
    // Temporary files as zip and arj leave them beside a bundle when they
    // are killed: those of the killed compression go, an older one (not
    // provably ours) stays.
    sys.dir.WriteFile("outbound/ziAbC123", "zip temp");
    sys.dir.WriteFile("outbound/ARJTEMP.$01", "arj temp");
    sys.dir.WriteFile("outbound/ziOld456", "older");
    ASSERT_EQ(plat::SetFileTime(sys.dir.Sub("outbound/ziOld456"), plat::Now() - 3600), plat::kDosOk);

    // The next command, with the archiver back as it should be.
    sys.config.zip = ArchiverEntry{};
    SetFixedText(sys.config.zip.command, sizeof sys.config.zip.command, "zip -j -q");
    sys.config.postArc = ArchiverEntry{};
    sys.SaveConfig();
    const testing::ProcessResult scan = sys.Morvox({"scan"});
    ASSERT_EQ(scan.exitCode, 0) << c.what << scan.output;
    EXPECT_FALSE(Has(scan.output, "is on line")) << c.what << scan.output;
    bool announced = false;
    std::string problems;
    const std::map<std::string, int> got = Delivered(sys, announced, problems);
    EXPECT_EQ(got, (std::map<std::string, int>{{"Echo 1", 1}, {"Echo 2", 1}})) << c.what << scan.output;
    EXPECT_TRUE(announced) << c.what;
    EXPECT_EQ(problems, "") << c.what;
    const OutboundView v = ReadOutbound(sys);
    EXPECT_TRUE(v.busy.empty()) << c.what;
    EXPECT_EQ(v.others, std::vector<std::string>{"ziOld456"}) << c.what << ": " << Join(v.others);
    EXPECT_EQ(Join(sys.Files("", "MRVX_*")), "") << c.what;
    // The run after that packs new mail for the node as usual.
    sys.Inbound("00000003.PKT", EchoPacket(3));
    ASSERT_EQ(sys.Morvox({"toss"}).exitCode, 0);
    EXPECT_EQ(Delivered(sys, announced, problems),
              (std::map<std::string, int>{{"Echo 1", 1}, {"Echo 2", 1}, {"Echo 3", 1}}))
        << c.what;
  }
}

// A hub: `downlinks` links from 2:280/100 on, spread over areas of at most
// `perList` downlinks each (63 with the uplink fill a list), HUD.* on
// Hudson boards and JAM.* in JAM bases by turns; `perArea` echomails per
// area and one netmail in one inbound packet. Compression is off (the
// method has no command), so every packet waits as *.QQQ. Returns the
// tags, area by area.
std::vector<std::string> BuildHub(TossSystem& sys, int downlinks, int perList, int perArea) {
  std::memset(sys.config.customArc.command, 0, sizeof sys.config.customArc.command);
  sys.config.defaultArc = kArcCustom;
  sys.SaveConfig();
  std::vector<std::string> tags;
  std::vector<AreaRecord> areas;
  std::vector<NodeRecord> nodes = {Link(kUplink)};
  for (int first = 0; first < downlinks; first += perList) {
    const int n = static_cast<int>(areas.size());
    char tag[16];
    std::snprintf(tag, sizeof tag, "%s.%02d", n % 2 == 0 ? "HUD" : "JAM", n);
    std::vector<NodeAddress> links = {kUplink};
    for (int k = first; k < downlinks && k < first + perList; ++k) {
      links.push_back(Addr(2, 280, static_cast<std::uint16_t>(100 + k)));
      if (nodes.size() < 512) nodes.push_back(Link(links.back()));
    }
    AreaRecord r = EchoArea(tag, links, static_cast<std::uint16_t>(n % 2 == 0 ? 10 + n : 0));
    if (n % 2 == 1) SetFixedText(r.jamPath, sizeof r.jamPath, sys.dir.Sub("msgbase/jam" + std::to_string(n)));
    areas.push_back(r);
    tags.push_back(tag);
  }
  std::sort(areas.begin(), areas.end(), [](const AreaRecord& a, const AreaRecord& b) {
    return std::string(a.areaName) < std::string(b.areaName);
  });
  sys.Areas(areas);
  for (NodeRecord& r : nodes) r.archiver = kArcCustom;
  sys.Nodes(nodes);
  for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"})
    sys.dir.WriteFile(std::string("msgbase/") + name, "");
  testing::TestPacket pkt{Header(kUplink, kUs), {}, true};
  int id = 0;
  for (int k = 0; k < perArea; ++k)
    for (const std::string& tag : tags) {
      ++id;
      pkt.messages.push_back(Packed(kUplink, kUs, "All", tag + " " + std::to_string(k),
                                    "AREA:" + tag + "\r\x01MSGID: 2:280/10 " + std::to_string(id) +
                                        "\rText\rSEEN-BY: 280/10\r\x01PATH: 280/10\r"));
    }
  pkt.messages.push_back(Packed(kUplink, kUs, "Demo Sysop", "Netmail",
                                "\x01INTL 2:280/1 2:280/10\rHello\r"));
  sys.Inbound("00000001.PKT", pkt);
  return tags;
}

// Runs morvox toss with at most `limit` open files (soft and hard).
testing::ProcessResult TossWithFileLimit(TossSystem& sys, int limit) {
  return testing::RunProcess({"/bin/sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" toss",
                              testing::BuiltProgram("morvox")},
                             {"MORVO=" + sys.dir.path()});
}

// Every downlink got the messages of its area once each: "" or what differs.
std::string CheckHub(TossSystem& sys, const std::vector<std::string>& tags, int downlinks, int perList,
                     int perArea) {
  std::map<int, std::map<std::string, int>> got;  // node -> subject -> count
  for (const OutPacket& p : sys.Outbound())
    for (const testing::TestPackedMessage& m : p.packet.messages) ++got[p.packet.header.destNode][m.subject];
  std::string problems;
  for (int k = 0; k < downlinks; ++k) {
    std::map<std::string, int> want;
    for (int i = 0; i < perArea; ++i) want[tags[static_cast<std::size_t>(k / perList)] + " " + std::to_string(i)] = 1;
    if (got[100 + k] != want) problems += " 2:280/" + std::to_string(100 + k);
  }
  if (got.size() != static_cast<std::size_t>(downlinks)) problems += " mail for other nodes";
  return problems;
}

// Far more downlinks than file descriptors: the packet handles are closed
// and reopened as the Part's OpenFile does, and every other file the toss
// opens meanwhile (Hudson and JAM bases, the stored netmail, the journal,
// directory listings) gets a descriptor the same way; with many JAM areas
// the open JAM bases give way too.
TEST(TossOutbound, ManyDownlinksUnderThirtyTwoDescriptors) {
  struct Case {
    const char* what;
    int downlinks, perList;
  };
  for (const Case& c : {Case{"200 downlinks in 4 areas", 200, 63}, Case{"24 JAM and Hudson areas", 48, 2}}) {
    TossSystem sys;
    const std::vector<std::string> tags = BuildHub(sys, c.downlinks, c.perList, 3);
    const testing::ProcessResult r = TossWithFileLimit(sys, 32);
    ASSERT_EQ(r.exitCode, 0) << c.what << r.output;
    EXPECT_FALSE(Has(r.output, "Not enough file handles")) << c.what << r.output;
    EXPECT_TRUE(sys.Files("inbound/", "*.PKT").empty()) << c.what;
    EXPECT_EQ(CheckHub(sys, tags, c.downlinks, c.perList, 3), "") << c.what;
    EXPECT_EQ(sys.Files("netmail/", "*.MSG").size(), 1u) << c.what;
    EXPECT_EQ(sys.Board(10).size(), 3u) << c.what;
  }
}

// A hub of 1,023 downlinks and its uplink (the most run nodes there can be)
// at the usual limit of 1,024 descriptors.
TEST(TossOutbound, AHubOfTheMostLinksTossesAtTheUsualDescriptorLimit) {
  TossSystem sys;
  const std::vector<std::string> tags = BuildHub(sys, 1023, 63, 1);
  const testing::ProcessResult r = TossWithFileLimit(sys, 1024);
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  EXPECT_EQ(CheckHub(sys, tags, 1023, 63, 1), "");
}

}  // namespace
}  // namespace morvo
