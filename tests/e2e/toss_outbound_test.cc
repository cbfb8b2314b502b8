// morvox toss forwarding echomail into the outbound as a mailer reads it:
// bundles made by the real archivers, announced by flow files or attach
// messages, across several runs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/dos_names.h"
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

}  // namespace
}  // namespace morvo
