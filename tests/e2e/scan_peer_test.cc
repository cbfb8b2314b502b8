// Scan against programs no one here wrote: the packets it exports are
// tossed by crashmail into its *.MSG areas with tear line, origin, SEEN-BY
// and PATH as written; the JAM base it scanned is read by the fidonet-jam
// parser with the sent bits set. Each test is skipped
// where its peer is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/peers.h"
#include "tests/e2e/scan_system.h"

namespace morvo {
namespace {

using namespace scan_e2e;
using namespace peers;

// Twelve messages go into each base, one Scan exports them, and crashmail then plays node 2:280/11
// and tosses that node's packets. Reading its areas back shows whether another program accepts the
// packets.
TEST(ScanPeer, CrashmailTossesWhatScanExported) {
  if (!Installed("/usr/bin/crashmail")) GTEST_SKIP() << "crashmail is not installed";
  ScanFixture f;
  TossSystem& sys = f.sys;
  const std::string& jamBase = f.jamBase;
  for (int n = 0; n < 12; ++n) {
    const std::string id = std::to_string(n);
    // The run of h grows from 50 characters at n = 0 to 1117 at n = 11, so the later texts span
    // several Hudson text blocks. The bytes above 0x7F must come through unchanged.
    PostLocal(sys, kEchoBoard, "Hudson " + id + " \x84", "Line " + id + " \xB0\xDB\r" + std::string(50 + n * 97, 'h') + "\r");
    (void)StoreLocalJam(sys, jamBase, "Jam " + id, "\x01MSGID: 2:280/1 " + std::to_string(0x100 + n) +
                                                       "\rJam line " + id + "\r");
  }
  const testing::ProcessResult r = sys.Morvox({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  testing::TempDir cm;
  MakeCrashmailDirs(cm);
  const std::string base = cm.path() + "/";
  int k = 0;
  // Only node 11's packets are handed over, because crashmail runs under that address. Each is
  // built again from its parsed form and gets a number of its own, 10000001.pkt first, so none
  // overwrites another.
  for (const OutPacket& p : sys.Outbound())
    if (p.packet.header.destNode == 11)
      cm.WriteFile("in/" + std::to_string(10000000 + ++k) + ".pkt", testing::BuildTestPacket(p.packet));
  // Without this check, an export that left nothing for node 11 would show up only later, as empty
  // areas.
  ASSERT_GT(k, 0);
  cm.WriteFile("crashmail.prefs",
               CrashmailPrefs(base, "2:280/11", "NODE 2:280/1 \"\" \"\"\n",
                              "AREA \"HUD.ECHO\" 2:280/11 MSG \"" + base + "echo1\"\nEXPORT 2:280/1\n"
                              "AREA \"JAM.ECHO\" 2:280/11 MSG \"" + base + "echo2\"\nEXPORT 2:280/1\n"));
  const testing::ProcessResult cr =
      testing::RunProcess({"/usr/bin/crashmail", "SETTINGS", base + "crashmail.prefs", "TOSS"});
  const std::string log = cr.output + cm.ReadFile("crashmail.log");
  ASSERT_EQ(cr.exitCode, 0) << log;
  EXPECT_TRUE(ReadMsgArea(cm, "bad").empty()) << "nothing bad, no duplicate\n" << log;

  // The sizes are asserted before the loop indexes both areas. The loop also relies on order:
  // entry n must be the nth message posted.
  const auto hudArea = ReadMsgArea(cm, "echo1"), jamArea = ReadMsgArea(cm, "echo2");
  ASSERT_EQ(hudArea.size(), 12u) << log;
  ASSERT_EQ(jamArea.size(), 12u) << log;
  for (std::size_t n = 0; n < 12; ++n) {
    const std::string id = std::to_string(n);
    const MsgFile& h = hudArea[n];
    EXPECT_EQ(h.subject, "Hudson " + id + " \x84");
    EXPECT_EQ(h.from, "Demo Sysop");
    // One contiguous match, so nothing may stand between the body, the tear line, the origin,
    // SEEN-BY and PATH. SEEN-BY names the net once: "280/1 10 11" covers nodes 1, 10 and 11.
    EXPECT_TRUE(Has(h.text, "Line " + id + " \xB0\xDB\r" + std::string(50 + n * 97, 'h') +
                                "\r--- MorvoX 1.02+\r * Origin: The test system (2:280/1)\r"
                                "SEEN-BY: 280/1 10 11\r\x01PATH: 280/1"))
        << n << "\n" << Escaped(h.text);
    const MsgFile& j = jamArea[n];
    EXPECT_EQ(j.subject, "Jam " + id);
    // The serial is decimal text on both sides: n = 3 gives 0x100 + 3, written "259".
    EXPECT_TRUE(Has(j.text, "\x01MSGID: 2:280/1 " + std::to_string(0x100 + n) + "\r")) << Escaped(j.text);
    EXPECT_TRUE(Has(j.text, "Jam line " + id + "\r--- MorvoX 1.02+\r * Origin: The test system (2:280/1)\r"
                                "SEEN-BY: 280/1 10 11\r\x01PATH: 280/1"))
        << n << "\n" << Escaped(j.text);
  }
}

TEST(ScanPeer, FidonetJamReadsTheSentBits) {
  const std::string script = SourceDir() + "/tests/js/dump_jam.js";
  if (const std::string missing = FidonetJamMissing(); !missing.empty()) GTEST_SKIP() << missing;
  TossSystem sys;
  PrepareScanSystem(sys);
  const std::string jamBase = sys.dir.Sub("msgbase/jamecho");
  AreaRecord jam = EchoArea("JAM.ECHO", {kTen}, 0);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, jamBase);
  sys.Areas({jam});
  sys.Nodes(UncompressedLinks({kTen}));
  (void)StoreLocalJam(sys, jamBase, "Listed", "One\r");
  (void)StoreLocalJam(sys, jamBase, "Not listed", "Two\r", false);
  (void)StoreLocalJam(sys, jamBase, "Listed too", "Three\r");
  // The base now holds three messages, but ECHOMAIL.JAM has lines only for the first and third.
  const testing::ProcessResult r = sys.Morvox({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  const testing::ProcessResult dump = testing::RunProcess({"/usr/bin/node", script, jamBase, "--attributes"});
  ASSERT_EQ(dump.exitCode, 0) << dump.output;
  EXPECT_TRUE(Has(dump.output, "count 3\n")) << dump.output;
  // Echomail (1000000) and local (1); sent (10) for the listed two, the
  // third still waits.
  EXPECT_TRUE(Has(dump.output, "attr 0 1000011 ")) << dump.output;
  // Entries count from 0, so this is the unlisted second message. The space after the value keeps
  // a longer number from matching.
  EXPECT_TRUE(Has(dump.output, "attr 1 1000001 ")) << dump.output;
  EXPECT_TRUE(Has(dump.output, "attr 2 1000011 ")) << dump.output;
}

}  // namespace
}  // namespace morvo
