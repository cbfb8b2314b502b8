// The real morvox Scan on a system whose BBS wrote local messages: what
// leaves for the links and the netmail directory, how it is dressed, what
// is marked sent, which export lists go and which stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/scan_system.h"

namespace morvo {
namespace {

using namespace scan_e2e;

constexpr std::uint16_t kEchoBoard = 5;

// HUD.ECHO on board 5 and JAM.ECHO in msgbase/jamecho, both to 2:280/10
// and 2:280/11.
struct ScanFixture {
  TossSystem sys;
  std::string jamBase;
  explicit ScanFixture(std::uint16_t areaOptions = kAreaActive) {
    PrepareScanSystem(sys);
    jamBase = sys.dir.Sub("msgbase/jamecho");
    AreaRecord hud = EchoArea("HUD.ECHO", {kTen, kEleven}, kEchoBoard, areaOptions);
    AreaRecord jam = EchoArea("JAM.ECHO", {kTen, kEleven}, 0, areaOptions);
    SetFixedText(jam.jamPath, sizeof jam.jamPath, jamBase);
    sys.Areas({hud, jam});
    sys.Nodes(UncompressedLinks({kTen, kEleven}));
  }
};

TEST(Scan, LocalMessagesLeaveDressedAndAreMarkedSent) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  PostLocal(sys, kEchoBoard, "Hudson echo", "Hello from the BBS\r");
  PostLocal(sys, kNetBoard, "A netmail", "Hello Ten\r", true, kTen, "Ten Sysop");
  PostLocal(sys, kNetBoard, "Far netmail", "Hello far away\r", true, Addr(3, 1, 1), "Far Sysop");
  const std::uint32_t jamNumber = StoreLocalJam(sys, f.jamBase, "JAM echo", "Hello from JAM\r");

  const testing::ProcessResult r = sys.Morvox({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  EXPECT_TRUE(Has(r.output, "Scanning JAM message bases for outgoing messages...")) << r.output;
  EXPECT_TRUE(Has(r.output, "Scanning Hudson message base for outgoing messages...")) << r.output;
  EXPECT_TRUE(Has(r.output, "Msgbase net: 2, echo: 2")) << r.output;
  EXPECT_TRUE(Has(r.output, "JAMbase: 1")) << r.output;

  for (std::uint16_t node : {std::uint16_t{10}, std::uint16_t{11}}) {
    const auto sent = SentTo(sys, node);
    ASSERT_EQ(sent.size(), 2u) << node;
    for (const auto& m : sent) {
      const bool jam = m.subject == "JAM echo";
      const std::string area = jam ? "AREA:JAM.ECHO\r" : "AREA:HUD.ECHO\r";
      const std::string body = jam ? "Hello from JAM\r" : "Hello from the BBS\r";
      EXPECT_EQ(m.text.rfind(area, 0), 0u) << Escaped(m.text);
      EXPECT_TRUE(Has(m.text, body + "--- MorvoX 1.02+\r * Origin: The test system (2:280/1)\r"
                                     "SEEN-BY: 280/1 10 11\r\x01PATH: 280/1\r"))
          << Escaped(m.text);
    }
  }

  // Netmail: into the netmail directory (kill/sent: "Keep exported
  // netmail" is off), with a MSGID, and an INTL to the other zone.
  std::vector<std::string> netmail;
  for (const std::string& n : sys.Files("netmail/", "*.MSG")) netmail.push_back(sys.dir.ReadFile("netmail/" + n));
  ASSERT_EQ(netmail.size(), 2u);
  for (const std::string& data : netmail) {
    EXPECT_TRUE(Has(data, "\x01MSGID: 2:280/1 ")) << Escaped(data);
    EXPECT_EQ(Has(data, "\x01INTL 3:1/1 2:280/1\r"), Has(data, "Hello far away")) << Escaped(data);
    EXPECT_EQ(GetWord(Bytes(reinterpret_cast<const std::uint8_t*>(data.data()) + 186, 2), 0) & 0x0180,
              0x0180);
  }
  EXPECT_TRUE(sys.Files("netmail/", "*.MRV").empty());

  // Marked: no longer waiting; the netmail also "sent".
  EXPECT_EQ(HudsonHeaderAt(sys, 0).msgAttr & 0x20, 0);
  for (std::size_t at : {std::size_t{1}, std::size_t{2}}) {
    EXPECT_EQ(HudsonHeaderAt(sys, at).msgAttr & 0x02, 0);
    EXPECT_NE(HudsonHeaderAt(sys, at).netAttr & kHudsonSent, 0);
  }
  EXPECT_NE(JamAttributeAt(f.jamBase, jamNumber) & kJamSent, 0u);
  EXPECT_TRUE(sys.Files("msgbase/", "ECHOMAIL.*").empty());
  EXPECT_TRUE(sys.Files("msgbase/", "NETMAIL.BBS").empty());
  EXPECT_EQ(testing::HudsonBaseProblems(sys.dir.Sub("msgbase")), "");

  // Nothing is sent twice.
  const testing::ProcessResult again = sys.Morvox({"scan", "/S"});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(Has(again.output, "Rescanning all JAM areas")) << again.output;
  EXPECT_EQ(SentTo(sys, 10).size(), 2u);
  EXPECT_EQ(sys.Files("netmail/", "*.MSG").size(), 2u);
}

}  // namespace
}  // namespace morvo
