// The AreaMgr against programs no one here wrote: a request written by
// crashmail's crashwrite into a packet is tossed by the real morvox, and
// the replies it writes are exported by crashmail's SCAN (as *.msg, the
// names it lists) into a packet that carries our names, addresses and a
// REPLY equal to the request's MSGID. Skipped where crashmail is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "tests/e2e/peers.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

using namespace toss_e2e;
using namespace peers;

// Every packet below `dir`, by its type 2 header.
void CollectPackets(testing::TempDir& root, const std::string& sub, std::vector<std::string>& out) {
  std::vector<plat::DirEntry> entries;
  (void)plat::FindFiles(root.Sub(sub), "*", entries, true);
  // Descends into subdirectories, so the caller need not know how deep crashmail files its
  // packets. Results are appended to out, which lets one vector gather several trees.
  for (const plat::DirEntry& e : entries) {
    if (e.attributes & plat::kAttrDirectory) {
      CollectPackets(root, sub + "/" + e.name, out);
      continue;
    }
    const std::string data = root.ReadFile(sub + "/" + e.name);
    // 60 bytes are the 58 of a type 2 header and the two zero bytes that end a packet. The type
    // word lies at offset 18, low byte first; logs and other files fail this and are passed over.
    if (data.size() >= 60 && data[18] == 2 && data[19] == 0) out.push_back(data);
  }
}

TEST(AreaMgrPeer, CrashwritesRequestIsAnsweredAndCrashmailExportsTheReply) {
  if (!Installed("/usr/bin/crashmail") || !Installed("/usr/bin/crashwrite"))
    GTEST_SKIP() << "crashmail is not installed";
  TossSystem sys;
  sys.config.mgrOptions = kMgrAllowActive;
  sys.SaveConfig();
  // The area starts without links, so the "added" line at the end can only come from this request.
  AreaRecord cooking = EchoArea("COOKING", {}, 0, kAreaActive | kAreaAreaFix);
  cooking.group = 1;
  sys.Areas({cooking});
  NodeRecord link = Link(Addr(2, 280, 10));
  // The request will carry "secret" as its subject, so it is accepted only if case is ignored in
  // the password.
  SetFixedText(link.password, sizeof link.password, "Secret");
  SetFixedText(link.sysopName, sizeof link.sysopName, "Lou Link");
  link.groups = 1;
  sys.Nodes({link});

  testing::TempDir cw;
  cw.WriteFile("request.txt", "+COOKING\n%PASSIVE\n");
  testing::ProcessResult r = testing::RunProcess(
      {"/usr/bin/crashwrite", "DIR", cw.path(), "FROMNAME", "Lou Link", "FROMADDR", "2:280/10",
       "TONAME", "AreaFix", "TOADDR", "2:280/1", "SUBJECT", "secret", "TEXT",
       cw.Sub("request.txt")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<plat::DirEntry> made;
  ASSERT_EQ(plat::FindFiles(cw.path(), "*.pkt", made), 0);
  // The code below uses made[0] alone; a second packet would go unnoticed without this.
  ASSERT_EQ(made.size(), 1u);
  const std::string packet = cw.ReadFile(made[0].name);
  testing::TestPacket request;
  ASSERT_EQ(testing::ReadTestPacket(packet, request), "");
  ASSERT_EQ(request.messages.size(), 1u);
  const std::string& text = request.messages[0].text;
  const std::size_t id = text.find("\x01MSGID: ");
  ASSERT_NE(id, std::string::npos) << Escaped(text);
  // Skips the 8 characters of SOH and "MSGID: " and stops before the CR. With the line at 0 and
  // its CR at 21, this takes 21 - 0 - 8 = 13 characters.
  const std::string msgid = text.substr(id + 8, text.find('\r', id) - id - 8);
  // The bytes go in as crashwrite made them, not as rewritten from the parsed form, so the toss
  // meets the foreign layout itself.
  sys.dir.WriteFile("inbound/" + made[0].name, packet);

  r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> replies = sys.Files("netmail/", "*.MSG");
  // The option to keep requests is not set, so the reply is the one message expected here.
  ASSERT_EQ(replies.size(), 1u) << r.output;
  // crashmail lists only lower-case names and keeps 1.msg as its mark.
  ASSERT_EQ(plat::RenameFile(sys.dir.Sub("netmail/" + replies[0]), sys.dir.Sub("netmail/2.msg")),
            plat::kDosOk);

  testing::TempDir cm;
  MakeCrashmailDirs(cm);
  const std::string base = cm.path() + "/";
  // Crashmail takes over the place of our system: its AKA is 2:280/1 and its netmail area is the
  // very directory morvox wrote to. Its own files stay below cm. The packer commands are
  // /bin/false, so nothing can be packed by them.
  cm.WriteFile("crashmail.prefs",
               "SYSOP \"Demo Sysop\"\nLOGFILE \"" + base + "crashmail.log\"\nLOGLEVEL 6\n"
               "DUPEFILE \"" + base + "dupes\" 200\nINBOUND \"" + base + "in\"\n"
               "OUTBOUND \"" + base + "out\"\nTEMPDIR \"" + base + "tmp\"\n"
               "CREATEPKTDIR \"" + base + "tmp\"\nPACKETDIR \"" + base + "out\"\n"
               "STATSFILE \"" + base + "stats\"\n"
               "PACKER \"ZIP\" \"/bin/false %a %f\" \"/bin/false %a\" \"PK\"\n"
               "AKA 2:280/1\nNODE 2:280/10 \"\" \"\"\n"
               "ROUTE \"*:*/*.*\" \"2:280/10.0\" 2:280/1\n"
               "NETMAIL \"NETMAIL\" 2:280/1 MSG \"" + sys.dir.Sub("netmail") + "\"\n"
               "AREA \"BAD\" 2:280/1 MSG \"" + base + "bad\"\n");
  r = testing::RunProcess({"/usr/bin/crashmail", "SETTINGS", base + "crashmail.prefs", "SCAN"});
  const std::string log = r.output + cm.ReadFile("crashmail.log");
  ASSERT_EQ(r.exitCode, 0) << log;
  std::vector<std::string> packets;
  // Packets are created in tmp and delivered to out, so both are searched; the count of one covers
  // the two together.
  CollectPackets(cm, "out", packets);
  CollectPackets(cm, "tmp", packets);
  ASSERT_EQ(packets.size(), 1u) << log;
  testing::TestPacket exported;
  ASSERT_EQ(testing::ReadTestPacket(packets[0], exported), "");
  ASSERT_EQ(exported.messages.size(), 1u);
  const testing::TestPackedMessage& m = exported.messages[0];
  EXPECT_EQ(m.from, "Morvo AreaMgr");
  EXPECT_EQ(m.to, "Lou Link");
  EXPECT_EQ(m.subject, "Morvo AreaMgr status report");
  EXPECT_EQ(m.origNet, 280);
  EXPECT_EQ(m.origNode, 1);
  EXPECT_EQ(m.destNet, 280);
  EXPECT_EQ(m.destNode, 10);
  // The message header carries net and node without a zone. The zone travels in INTL, which names
  // the destination first and then the origin.
  EXPECT_TRUE(Has(m.text, "\x01INTL 2:280/10 2:280/1\r")) << Escaped(m.text);
  // Ties the reply to the MSGID taken from crashwrite's own packet, so it must have passed
  // unchanged through both morvox and crashmail.
  EXPECT_TRUE(Has(m.text, "\x01REPLY: " + msgid + "\r")) << Escaped(m.text);
  EXPECT_TRUE(Has(m.text, "- COOKING ................................. added\r")) << Escaped(m.text);
  EXPECT_TRUE(Has(m.text, "Node status : PASSIVE (new setting)\r")) << Escaped(m.text);
}

}  // namespace
}  // namespace morvo
