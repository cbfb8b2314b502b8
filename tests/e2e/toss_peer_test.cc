// Toss against programs no one here wrote: packets written by crashmail's
// crashwrite and echomail forwarded by crashmail are tossed by the real
// morvox into the right places; the packets morvox forwards are tossed by
// crashmail into *.MSG echo areas with every message, SEEN-BY and PATH
// intact and none taken for a duplicate; the JAM base morvox filled is read
// by the fidonet-jam parser. Each test is skipped where its peer is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "tests/e2e/peers.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

using namespace toss_e2e;
using namespace peers;

// In the first test crashmail plays kHub: its preferences there give it 2:280/20. In the second it
// plays kEleven, receiving as 2:280/11.
const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10), kEleven = Addr(2, 280, 11),
                  kHub = Addr(2, 280, 20);

// Three crashwrite packets and one forwarded by crashmail are placed in the inbound directory
// first; a single toss then handles them together, and the checks after it look at that one
// result.
TEST(TossPeer, CrashmailPacketsAreTossedIntoTheRightPlaces) {
  if (!Installed("/usr/bin/crashmail") || !Installed("/usr/bin/crashwrite"))
    GTEST_SKIP() << "crashmail is not installed";
  TossSystem sys;
  AreaRecord jam = EchoArea("JAM.ECHO", {kTen, kEleven}, 0);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, sys.dir.Sub("msgbase/jamecho"));
  // JAM.ECHO is not linked to kHub while TEST.ECHO is, so the two areas must produce different
  // forwarding lists at the end.
  sys.Areas({jam, EchoArea("TEST.ECHO", {kTen, kEleven, kHub}, 5)});
  // The passwords must match what the peers put into their packets: SECRET is given to crashwrite
  // for 2:280/10, HUBPW stands in crashmail's node entry for 2:280/1. kEleven sends nothing here
  // and has none.
  sys.Nodes({Link(kTen, "SECRET"), Link(kEleven), Link(kHub, "HUBPW")});
  // The bytes above 0x7F and the line break are there to be checked after the toss: the bytes must
  // come through unchanged, and each \n is expected as \r in the stored text.
  sys.dir.WriteFile("text.txt", "Hello there\nSecond line with \x84\x94\n");

  // crashwrite: a netmail to the sysop and an echomail for each area, one
  // packet each, straight into our inbound.
  testing::TempDir cw;
  struct Written { const char* area; const char* subject; const char* name; };
  // An empty area makes the entry a netmail. The file names differ because the packets wait side
  // by side in one inbound directory.
  const Written writes[] = {{"", "Netmail of the peer", "NET.PKT"},
                            {"TEST.ECHO", "Echo of the peer", "ECHO.PKT"},
                            {"JAM.ECHO", "JAM echo of the peer", "JAMECHO.PKT"}};
  for (const Written& w : writes) {
    std::vector<std::string> argv = {"/usr/bin/crashwrite", "DIR", cw.path(), "FROMNAME",
                                     "Peer Writer", "FROMADDR", "2:280/10", "TONAME", "Sysop",
                                     "TOADDR", "2:280/1", "SUBJECT", w.subject, "TEXT",
                                     sys.dir.Sub("text.txt"), "PASSWORD", "SECRET"};
    if (*w.area != '\0') argv.insert(argv.end(), {"AREA", w.area, "ORIGIN", "Peer origin"});
    const testing::ProcessResult r = testing::RunProcess(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<plat::DirEntry> made;
    ASSERT_EQ(plat::FindFiles(cw.path(), "*.pkt", made), 0);
    // Exactly one packet can be expected in every round because the rename below moves the
    // previous one out of this directory.
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(plat::RenameFile(cw.Sub(made[0].name), sys.dir.Sub(std::string("inbound/") + w.name)),
              plat::kDosOk);
  }

  // crashmail as the hub 2:280/20 forwards an echomail of 2:280/21 to us.
  testing::TempDir cm;
  MakeCrashmailDirs(cm);
  const std::string base = cm.path() + "/";
  testing::ProcessResult r = testing::RunProcess(
      {"/usr/bin/crashwrite", "DIR", base + "in", "FROMNAME", "Far Writer", "FROMADDR", "2:280/21",
       "TONAME", "All", "TOADDR", "2:280/20", "SUBJECT", "Through the hub", "TEXT",
       sys.dir.Sub("text.txt"), "PASSWORD", "FARPW", "AREA", "TEST.ECHO", "ORIGIN", "Far away"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // FARPW is the password crashwrite used as 2:280/21, so the hub can accept the packet. The area
  // is exported to both 2:280/21 and 2:280/1.
  cm.WriteFile("crashmail.prefs",
               CrashmailPrefs(base, "2:280/20", "NODE 2:280/21 \"\" \"FARPW\"\nNODE 2:280/1 \"\" \"HUBPW\"\n",
                              "AREA \"TEST.ECHO\" 2:280/20 MSG \"" + base + "echo1\"\nEXPORT 2:280/21 2:280/1\n"));
  r = testing::RunProcess({"/usr/bin/crashmail", "SETTINGS", base + "crashmail.prefs", "TOSS"});
  ASSERT_EQ(r.exitCode, 0) << r.output << cm.ReadFile("crashmail.log");
  std::vector<plat::DirEntry> forwarded;
  ASSERT_EQ(plat::FindFiles(base + "pkt", "*.pkt", forwarded), 0);
  // One packet means the hub sent the message only to us; a copy back to 2:280/21, where it came
  // from, would have made a second.
  ASSERT_EQ(forwarded.size(), 1u) << cm.ReadFile("crashmail.log");
  ASSERT_EQ(plat::RenameFile(cm.Sub("pkt/" + forwarded[0].name), sys.dir.Sub("inbound/HUB.PKT")),
            plat::kDosOk);

  r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(sys.Files("inbound/", "*.PKT").empty()) << r.output;
  EXPECT_TRUE(sys.Board(90).empty()) << r.output;

  const auto echo = sys.Board(5);
  ASSERT_EQ(echo.size(), 2u) << r.output;
  std::vector<std::string> subjects = {echo[0].subject, echo[1].subject};
  // Sorting keeps the check independent of the order in which the two packets were tossed.
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects[0], "Echo of the peer");
  EXPECT_EQ(subjects[1], "Through the hub");
  for (const auto& m : echo) {
    EXPECT_TRUE(Has(m.text, "Hello there\rSecond line with \x84\x94\r")) << m.text;
    EXPECT_FALSE(Has(m.text, "AREA:")) << m.text;
    EXPECT_TRUE(Has(m.text, "\x01PATH: ")) << m.text;
  }

  // The netmail as a stored message for the sysop.
  std::vector<std::string> fromPeer;  // the others are the bundles' attach messages
  for (const std::string& n : sys.Files("netmail/", "*.MSG")) {
    const std::string data = sys.dir.ReadFile("netmail/" + n);
    // rfind with position 0 matches only at the very start, where a *.MSG file holds the sender's
    // name.
    if (data.rfind("Peer Writer", 0) == 0) fromPeer.push_back(data);
  }
  ASSERT_EQ(fromPeer.size(), 1u);
  const std::string& stored = fromPeer[0];
  // The recipient's name follows the 36-byte sender field. The packet said \"Sysop\", but the
  // stored message must carry the full name \"Demo Sysop\"; comparing 10 bytes leaves the rest of
  // the field out.
  EXPECT_EQ(stored.substr(36, 10), std::string("Demo Sysop", 10));
  EXPECT_TRUE(Has(stored, "Hello there\rSecond line with \x84\x94\r"));

  // Every echomail forwarded to the other links of its area, never back.
  const auto out = sys.Outbound();
  std::vector<std::string> sentTo;
  for (const auto& p : out) {
    for (const auto& m : p.packet.messages) {
      // One string per forwarded copy, destination node first, so a missing, extra or doubled copy
      // changes the list.
      sentTo.push_back(std::to_string(p.packet.header.destNode) + " " + m.subject);
      if (m.subject == "Through the hub") {
        // The hub's entry comes first and ours is appended as a bare 1, the net being the same.
        // SEEN-BY joins the writer 21, the hub 20, us and the links 10 and 11.
        EXPECT_TRUE(Has(m.text, "\x01PATH: 280/20 1\r")) << Escaped(m.text);
        EXPECT_TRUE(Has(m.text, "SEEN-BY: 280/1 10 11 20 21\r")) << m.text;
      }
    }
  }
  std::sort(sentTo.begin(), sentTo.end());
  // TEST.ECHO has links 10, 11 and 20: the message from 10 goes to 11 and 20, the one from 20 to
  // 10 and 11. JAM.ECHO has only 10 and 11, so its message from 10 goes to 11 alone. The netmail
  // must not show up.
  EXPECT_EQ(sentTo, (std::vector<std::string>{"10 Through the hub", "11 Echo of the peer",
                                              "11 JAM echo of the peer", "11 Through the hub",
                                              "20 Echo of the peer"}));
}

TEST(TossPeer, CrashmailTossesWhatWeForwardIntact) {
  if (!Installed("/usr/bin/crashmail")) GTEST_SKIP() << "crashmail is not installed";
  TossSystem sys;
  sys.Areas({EchoArea("OTHER.ECHO", {kTen, kEleven}, 6), EchoArea("TEST.ECHO", {kTen, kEleven}, 5)});
  // PEERPW has to agree with the node entry for 2:280/1 in crashmail's preferences below.
  sys.Nodes({Link(kTen), Link(kEleven, "PEERPW")});
  struct Sent { std::string area, subject, body; };
  std::vector<Sent> sent;
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  for (int n = 0; n < 30; ++n) {
    // Every third message goes to OTHER.ECHO (n = 2, 5, ... 29), giving 10 there and 20 in
    // TEST.ECHO, interleaved in the packet.
    Sent s{n % 3 == 2 ? "OTHER.ECHO" : "TEST.ECHO", "Subject " + std::to_string(n) + " \x84\x94",
           "\x01MSGID: 2:280/10 " + std::to_string(0x5000 + n) + "\rLine of " + std::to_string(n) +
               " \xB0\xB1\xDB\r" + std::string(static_cast<std::size_t>(40 + n * 131 % 900), 'q') +
               "\r--- test\r * Origin: Ten (2:280/10)\r"};
    sent.push_back(s);
    // AREA, SEEN-BY and PATH are kept out of s.body because forwarding may change them; the body
    // itself is later searched for as one unbroken piece.
    pkt.messages.push_back(Packed(kTen, kUs, "All", s.subject,
                                  "AREA:" + s.area + "\r" + s.body + "SEEN-BY: 280/10 30\r"
                                  "SEEN-BY: 281/" + std::to_string(100 + n) + "\r\x01PATH: 280/10\r"));
  }
  sys.Inbound("00000001.PKT", pkt);
  testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto out = sys.Outbound();
  ASSERT_FALSE(out.empty());

  testing::TempDir cm;
  MakeCrashmailDirs(cm);
  const std::string base = cm.path() + "/";
  int k = 0;
  // The parsed outbound packets are built into bytes again and named 10000001.pkt, 10000002.pkt
  // and so on, in the order of out.
  for (const auto& p : out) cm.WriteFile("in/" + std::to_string(10000000 + ++k) + ".pkt",
                                         testing::BuildTestPacket(p.packet));
  cm.WriteFile("crashmail.prefs",
               CrashmailPrefs(base, "2:280/11", "NODE 2:280/1 \"\" \"PEERPW\"\n",
                              "AREA \"TEST.ECHO\" 2:280/11 MSG \"" + base + "echo1\"\nEXPORT 2:280/1\n"
                              "AREA \"OTHER.ECHO\" 2:280/11 MSG \"" + base + "echo2\"\nEXPORT 2:280/1\n"));
  r = testing::RunProcess({"/usr/bin/crashmail", "SETTINGS", base + "crashmail.prefs", "TOSS"});
  const std::string log = r.output + cm.ReadFile("crashmail.log");
  ASSERT_EQ(r.exitCode, 0) << log;
  EXPECT_TRUE(ReadMsgArea(cm, "bad").empty()) << "nothing bad, no duplicate\n" << log;

  const auto test = ReadMsgArea(cm, "echo1"), other = ReadMsgArea(cm, "echo2");
  // A separate position for each area: n = 0 and 1 take the first two of TEST.ECHO, n = 2 the
  // first of OTHER.ECHO, n = 3 the third of TEST.ECHO. Messages must therefore keep their order
  // within an area.
  std::size_t t = 0, o = 0;
  for (std::size_t n = 0; n < sent.size(); ++n) {
    const Sent& s = sent[n];
    const auto& area = s.area == "TEST.ECHO" ? test : other;
    std::size_t& i = s.area == "TEST.ECHO" ? t : o;
    // This must stop the test before area[i++] would read past the end when a message is missing.
    ASSERT_LT(i, area.size()) << n << "\n" << log;
    const MsgFile& m = area[i++];
    EXPECT_EQ(m.subject, s.subject) << n;
    EXPECT_EQ(m.from, "Al Sender") << n;
    EXPECT_TRUE(Has(m.text, s.body)) << n << "\n" << m.text;
    // The two incoming lines are expected merged and sorted, with 1 and 11 added: for n = 4, 280/1
    // 10 11 30 281/104.
    EXPECT_TRUE(Has(m.text, "SEEN-BY: 280/1 10 11 30 281/" + std::to_string(100 + n) + "\r"))
        << n << "\n" << m.text;
    // No \r is required after our entry, so further nodes may follow it in the PATH.
    EXPECT_TRUE(Has(m.text, "\x01PATH: 280/10 1")) << n << "\n" << m.text;
  }
  // Both areas must be used up, which rules out extra messages the loop would not have visited.
  EXPECT_EQ(t, test.size());
  EXPECT_EQ(o, other.size());
}

TEST(TossPeer, FidonetJamReadsTheBaseWeTossedInto) {
  const std::string script = SourceDir() + "/tests/js/dump_jam.js";
  if (const std::string missing = FidonetJamMissing(); !missing.empty()) GTEST_SKIP() << missing;
  TossSystem sys;
  // kAreaImportSeenBy is needed for the SEEN-BY subfield checked at the end.
  AreaRecord jam = EchoArea("JAM.ECHO", {kTen}, 0, kAreaActive | kAreaImportSeenBy);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, sys.dir.Sub("msgbase/jamecho"));
  sys.Areas({jam});
  sys.Nodes({Link(kTen)});
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  for (int n = 0; n < 3; ++n)
    pkt.messages.push_back(Packed(kTen, kUs, "Reader " + std::to_string(n), "Re: Topic " + std::to_string(n),
                                  "AREA:JAM.ECHO\r\x01MSGID: 2:280/10 0000abc" + std::to_string(n) +
                                      "\rBody \x84 " + std::to_string(n) +
                                      "\r * Origin: Ten (2:280/10)\rSEEN-BY: 280/10\r\x01PATH: 280/10\r"));
  sys.Inbound("00000001.PKT", pkt);
  testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  r = testing::RunProcess({"/usr/bin/node", script, sys.dir.Sub("msgbase/jamecho")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto hex = [](const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    // The character must be unsigned: \x84 has to give 8 and 4 as indexes, where a signed char
    // would be negative and index before the table.
    for (unsigned char c : s) {
      h += d[c >> 4];
      h += d[c & 15];
    }
    return h;
  };
  EXPECT_TRUE(Has(r.output, "count 3\n")) << r.output;
  for (int n = 0; n < 3; ++n) {
    const std::string i = std::to_string(n);
    EXPECT_TRUE(Has(r.output, "field " + i + " to " + hex("Reader " + i) + "\n")) << r.output;
    EXPECT_TRUE(Has(r.output, "field " + i + " subj " + hex("Re: Topic " + i) + "\n")) << r.output;
    EXPECT_TRUE(Has(r.output, "field " + i + " msgid " + hex("2:280/10 0000abc" + i) + "\n")) << r.output;
    // The packet's \r line ends are expected as \n in the dump.
    EXPECT_TRUE(Has(r.output, hex("Body \x84 " + i + "\n * Origin: Ten (2:280/10)\n"))) << r.output;
    EXPECT_FALSE(Has(r.output, hex("AREA:"))) << r.output;
    // From the only connected node: SEEN-BY kept (Imp. SeenBy), PATH as it came.
    EXPECT_TRUE(Has(r.output, "sub " + i + " 2001 " + hex("280/10") + "\n")) << r.output;
    // JAM keeps SEEN-BY in subfield 2001 and PATH in 2002, without their labels. Our own 280/1 is
    // expected in neither.
    EXPECT_TRUE(Has(r.output, "sub " + i + " 2002 " + hex("280/10") + "\n")) << r.output;
  }
}

}  // namespace
}  // namespace morvo
