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

#include "netmail_test_util.h"

namespace morvo::netmail_test {
namespace {

std::string FindCrashmail() {
  for (const char* p : {"/usr/bin/crashmail", "/usr/local/bin/crashmail"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// One message of an FTS-0001 packet.
struct PacketMessage {
  NodeAddress origin, destination;  // net and node from the message header
  std::uint16_t attribute = 0;
  std::string date, to, from, subject, text;
};

// Reads the messages of a type 2 packet; false when it is malformed.
bool ReadPacket(const std::string& data, std::vector<PacketMessage>& out) {
  auto word = [&](std::size_t o) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[o]) |
                                      static_cast<std::uint8_t>(data[o + 1]) << 8);
  };
  auto cstring = [&](std::size_t& at, std::size_t limit, std::string& s) {
    const std::size_t end = data.find('\0', at);
    if (end == std::string::npos || end - at > limit) return false;
    s = data.substr(at, end - at);
    at = end + 1;
    return true;
  };
  if (data.size() < 60 || word(18) != 2) return false;
  std::size_t at = 58;
  while (at + 2 <= data.size() && word(at) == 2) {
    if (at + 34 > data.size()) return false;
    PacketMessage m;
    m.origin.node = word(at + 2);
    m.destination.node = word(at + 4);
    m.origin.net = word(at + 6);
    m.destination.net = word(at + 8);
    m.attribute = word(at + 10);
    at += 14;
    if (!cstring(at, 19, m.date) || !cstring(at, 35, m.to) || !cstring(at, 35, m.from) ||
        !cstring(at, 71, m.subject) || !cstring(at, data.size(), m.text))
      return false;
    out.push_back(m);
  }
  return true;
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

TEST_F(NetmailPeer, CrashmailExportsOurStoredNetmailIntact) {
  const std::string crashmail = FindCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";

  // Our system is 2:280/1; crashmail is configured as the same system
  // (its NETMAIL area is our netmail directory) and routes to 2:280/2.
  MessageRecord m{};
  SetFixedText(m.fromName, sizeof m.fromName, "Jo Sysop \x8E");
  SetFixedText(m.toName, sizeof m.toName, std::string(35, 'T'));
  SetFixedText(m.subject, sizeof m.subject, "A subject of seventy-one characters: " + std::string(34, 's'));
  m.origin = Addr(2, 280, 1);
  m.destination = Addr(2, 280, 2);
  m.attribute = kMsgPrivate;
  const std::string body =
      "First line with bytes \x84\x94\x81\xB0\r" + std::string(700, 'q') + "\r" + "Last line\r";
  SetFixedText(m.text, sizeof m.text, body);
  ASSERT_EQ(WriteLocalNetmailTo(m, kTargetNetmail, kWriteStored), 1);
  const std::string storedDate = dir.ReadFile(Net("1.MSG")).substr(144, 19);
  // crashmail lists only lower-case "*.msg" names and keeps 1.msg as its
  // high-water mark: the file is renamed, its bytes stay ours.
  ASSERT_EQ(plat::RenameFile(dir.Sub(Net("1.MSG")), dir.Sub(Net("2.msg"))), 0);

  const std::string base = dir.path() + "/";
  for (const char* d : {"cm", "cm/in", "cm/out", "cm/tmp", "cm/bad"}) dir.MakeDir(d);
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
  const std::string cmd = crashmail + " SETTINGS '" + base + "cm/crashmail.prefs' SCAN >'" + base +
                          "cm/stdout.txt' 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string log = dir.ReadFile("cm/crashmail.log") + dir.ReadFile("cm/stdout.txt");
  ASSERT_EQ(rc, 0) << log;

  std::vector<std::string> packets;
  CollectPackets(base + "cm/out", packets);
  CollectPackets(base + "cm/tmp", packets);
  ASSERT_EQ(packets.size(), 1u) << log;
  std::vector<PacketMessage> got;
  ASSERT_TRUE(ReadPacket(packets[0], got));
  ASSERT_EQ(got.size(), 1u);
  const PacketMessage& p = got[0];
  EXPECT_EQ(p.from, std::string(m.fromName));
  EXPECT_EQ(p.to, std::string(35, 'T'));
  EXPECT_EQ(p.subject, std::string(m.subject));
  EXPECT_EQ(p.origin.net, 280);
  EXPECT_EQ(p.origin.node, 1);
  EXPECT_EQ(p.destination.net, 280);
  EXPECT_EQ(p.destination.node, 2);
  EXPECT_EQ(p.date, storedDate);
  EXPECT_NE(p.text.find("\x01INTL 2:280/2 2:280/1\r"), std::string::npos) << p.text;
  EXPECT_NE(p.text.find("\x01MSGID: 2:280/1 "), std::string::npos) << p.text;
  EXPECT_NE(p.text.find(body), std::string::npos) << p.text;
}

}  // namespace
}  // namespace morvo::netmail_test
