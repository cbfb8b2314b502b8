// The peer test: a netmail this system stored in its netmail directory is
// exported by crashmail (Debian's tosser, whose SCAN reads a *.MSG netmail
// directory) into a packet, which must carry our names, subject,
// addresses and text. crashmail's configuration is generated in the temp
// directory; the test is skipped where crashmail is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/packet_builder.h"
#include "tests/tosser/netmail/netmail_test_util.h"

namespace morvo::netmail_test {
namespace {

std::string FindCrashmail() {
  for (const char* p : {"/usr/bin/crashmail", "/usr/local/bin/crashmail"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// Every packet crashmail left below `dir` (its outbound keeps netmail for a
// node unpacked, as *.out and kin).
void CollectPackets(const std::string& dir, std::vector<std::string>& packets) {
  std::vector<plat::DirEntry> entries;
  (void)plat::FindFiles(dir, "*", entries, true);
  for (const plat::DirEntry& e : entries) {
    const std::string path = plat::JoinPath(dir, e.name);
    if (e.attributes & plat::kAttrDirectory) {
      CollectPackets(path, packets);
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() >= 60 && data[18] == 2 && data[19] == 0) packets.push_back(data);
  }
}

using NetmailPeer = NetmailTest;

// crashmail's configuration in `dir`/cm for system 2:280/1 with the
// netmail directory as its NETMAIL area; runs `command` and returns its
// exit status, with its log in `output`.
int RunCrashmail(const std::string& crashmail, const testing::TempDir& dir,
                 const std::string& command, std::string& output) {
  const std::string base = dir.path() + "/";
  for (const char* d : {"cm", "cm/in", "cm/out", "cm/tmp", "cm/bad"}) {
    if (!plat::DirectoryExists(dir.Sub(d))) dir.MakeDir(d);
  }
  std::ofstream cfg(base + "cm/crashmail.prefs");
  cfg << "SYSOP \"Jo Sysop\"\n"
      << "LOGFILE \"" << base << "cm/crashmail.log\"\nLOGLEVEL 6\n"
      << "DUPEFILE \"" << base << "cm/dupes\" 200\n"
      << "INBOUND \"" << base << "cm/in\"\nOUTBOUND \"" << base << "cm/out\"\n"
      << "TEMPDIR \"" << base << "cm/tmp\"\nCREATEPKTDIR \"" << base << "cm/tmp\"\n"
      << "PACKETDIR \"" << base << "cm/out\"\nSTATSFILE \"" << base << "cm/stats\"\n"
      << "PACKER \"ZIP\" \"/bin/false %a %f\" \"/bin/false %a\" \"PK\"\n"
      << "AKA 2:280/1\n"
      << "NODE 2:280/2 \"\" \"\"\n"
      << "ROUTE \"*:*/*.*\" \"2:280/2.0\" 2:280/1\n"
      << "NETMAIL \"NETMAIL\" 2:280/1 MSG \"" << base << "net\"\n"
      << "AREA \"BAD\" 2:280/1 MSG \"" << base << "cm/bad\"\n";
  cfg.close();
  const std::string cmd = crashmail + " SETTINGS '" + base + "cm/crashmail.prefs' " + command +
                          " >'" + base + "cm/stdout.txt' 2>&1";
  const int rc = std::system(cmd.c_str());
  output = dir.ReadFile("cm/crashmail.log") + dir.ReadFile("cm/stdout.txt");
  return rc;
}

TEST_F(NetmailPeer, CrashmailExportsOurStoredNetmailIntact) {
  const std::string crashmail = FindCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";

  // Our system is 2:280/1; crashmail is configured as the same system
  // (its NETMAIL area is our netmail directory) and routes to 2:280/2.
  MessageRecord m{};
  SetFixedText(m.fromName, sizeof m.fromName, "Jo Sysop \x8E");
  SetFixedText(m.toName, sizeof m.toName, std::string(35, 'T'));
  SetFixedText(m.subject, sizeof m.subject,
               "A subject of seventy-one characters: " + std::string(34, 's'));
  m.origin = Addr(2, 280, 1);
  m.destination = Addr(2, 280, 2);
  m.attribute = kMsgPrivate;
  const std::string body =
      "First line with bytes \x84\x94\x81\xB0\r" + std::string(700, 'q') + "\rLast line\r";
  SetFixedText(m.text, sizeof m.text, body);
  ASSERT_EQ(WriteLocalNetmailTo(m, kTargetNetmail, kWriteStored), 1);
  const std::string storedDate = dir.ReadFile(Net("1.MSG")).substr(144, 19);
  // crashmail lists only lower-case "*.msg" names and keeps 1.msg as its
  // high-water mark: the file is renamed, its bytes stay ours.
  ASSERT_EQ(plat::RenameFile(dir.Sub(Net("1.MSG")), dir.Sub(Net("2.msg"))), 0);

  std::string log;
  ASSERT_EQ(RunCrashmail(crashmail, dir, "SCAN", log), 0) << log;
  std::vector<std::string> packets;
  CollectPackets(dir.Sub("cm/out"), packets);
  CollectPackets(dir.Sub("cm/tmp"), packets);
  ASSERT_EQ(packets.size(), 1u) << log;
  testing::TestPacket packet;
  ASSERT_EQ(testing::ReadTestPacket(packets[0], packet), "");
  ASSERT_EQ(packet.messages.size(), 1u);
  const testing::TestPackedMessage& p = packet.messages[0];
  EXPECT_EQ(p.from, std::string(m.fromName));
  EXPECT_EQ(p.to, std::string(35, 'T'));
  EXPECT_EQ(p.subject, std::string(m.subject));
  EXPECT_EQ(p.origNet, 280);
  EXPECT_EQ(p.origNode, 1);
  EXPECT_EQ(p.destNet, 280);
  EXPECT_EQ(p.destNode, 2);
  EXPECT_EQ(p.date, storedDate);
  EXPECT_NE(p.text.find("\x01INTL 2:280/2 2:280/1\r"), std::string::npos) << p.text;
  EXPECT_NE(p.text.find("\x01MSGID: 2:280/1 "), std::string::npos) << p.text;
  EXPECT_NE(p.text.find(body), std::string::npos) << p.text;
}

TEST_F(NetmailPeer, WeReadTheNetmailCrashmailStores) {
  const std::string crashmail = FindCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";
  testing::TestPacket packet;
  packet.header.origNet = packet.header.destNet = 280;
  packet.header.origNode = 2;
  packet.header.destNode = 1;
  packet.header.year = 2026;
  packet.header.origZone = packet.header.destZone = 2;
  packet.header.qOrigZone = packet.header.qDestZone = 2;
  testing::TestPackedMessage pm;
  pm.origNet = pm.destNet = 280;
  pm.origNode = 2;
  pm.destNode = 1;
  pm.attribute = kMsgPrivate;
  pm.date = "14 Mar 26  09:26:53";
  pm.to = "Jo Sysop";
  pm.from = std::string(35, 'F');
  pm.subject = "Re: the \x84 question " + std::string(50, 'x');
  const std::string body = "Line one \xB0\xB1\r" + std::string(900, 'b') + "\rLast\r";
  pm.text = "\x01INTL 2:280/1 2:280/2\r\x01" "FMPT 4\r\x01MSGID: 2:280/2.4 1a2b3c4d\r" + body;
  packet.messages.push_back(pm);
  dir.WriteFile("cm/in/0badcafe.pkt", testing::BuildTestPacket(packet));
  std::string log;
  ASSERT_EQ(RunCrashmail(crashmail, dir, "TOSS", log), 0) << log;

  const std::vector<std::string> names = Names("net", "*.MSG");
  ASSERT_EQ(names.size(), 1u) << log;
  std::uint32_t number = 0;
  ASSERT_TRUE(ParseStoredMessageName(names[0], number));
  MessageRecord r;
  ASSERT_EQ(ReadStoredMessage(number, r), 0);
  EXPECT_EQ(std::string(r.fromName), pm.from);
  EXPECT_STREQ(r.toName, "Jo Sysop");
  EXPECT_EQ(std::string(r.subject), pm.subject);
  EXPECT_EQ(r.year, 2026);
  EXPECT_EQ(r.month, 3);
  EXPECT_EQ(r.day, 14);
  EXPECT_EQ(r.hour, 9);
  EXPECT_EQ(r.minute, 26);
  EXPECT_EQ(r.second, 53);
  EXPECT_EQ(r.origin, Addr(2, 280, 2, 4));
  EXPECT_EQ(r.destination, Addr(2, 280, 1));
  EXPECT_TRUE(r.attribute & kMsgPrivate);
  EXPECT_NE(std::string(r.text).find(body), std::string::npos) << r.text;
}

}  // namespace
}  // namespace morvo::netmail_test
