// The peer test: packets written by the packet writer are tossed by
// crashmail (Debian's tosser) into *.MSG echo areas, and every message,
// with its SEEN-BY and PATH lines, must arrive there intact. crashmail's
// configuration is generated in the temp directory; the test is skipped
// where crashmail is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "tests/tosser/packets/packet_writer_test_util.h"

namespace morvo {
namespace {

using testing::MakeEcho;
using testing::OutboundFixture;
using testing::PackedPackets;
using testing::TempDir;

// Takes the first candidate that exists and may be executed. An empty string means neither was
// found, which the test turns into a skip.
std::string FindCrashmail() {
  for (const char* p : {"/usr/bin/crashmail", "/usr/local/bin/crashmail"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// A stored message as crashmail writes it: the 190-byte header (names,
// subject, date) and the NUL-terminated text.
struct StoredMessage {
  std::string from, to, subject, text;
};

// Reads a fixed-width field and cuts it at its first NUL. A field filled to the last byte has no
// NUL, so find gives npos and the full `size` bytes are kept. `off` must not lie beyond the end of
// `data`, or substr throws; the caller checks the length first.
std::string Field(const std::string& data, std::size_t off, std::size_t size) {
  std::string s = data.substr(off, size);
  return s.substr(0, s.find('\0'));
}

std::vector<StoredMessage> ReadMsgArea(const std::string& dir) {
  std::vector<plat::DirEntry> entries;
  std::vector<StoredMessage> out;
  if (plat::FindFiles(dir, "*.msg", entries) != 0) return out;
  // Sorts by message number, since a sort by name would put 10.msg before 2.msg. atoi stops at the
  // dot, so the extension does not matter.
  std::sort(entries.begin(), entries.end(), [](const plat::DirEntry& a, const plat::DirEntry& b) {
    return std::atoi(a.name.c_str()) < std::atoi(b.name.c_str());
  });
  for (const plat::DirEntry& e : entries) {
    const std::string data = OutboundFixture::Read(dir + "/" + e.name);
    // Anything shorter than the header is skipped, which also keeps the substr calls below within
    // the data.
    if (data.size() < 190) continue;
    StoredMessage m{Field(data, 0, 36), Field(data, 36, 36), Field(data, 72, 72), ""};
    m.text = data.substr(190);
    m.text = m.text.substr(0, m.text.find('\0'));
    out.push_back(m);
  }
  return out;
}

struct Sent {
  std::string area, subject, body, seenBy, path;
};

// The net/node pairs of every line of `text` that begins with `keyword`,
// in order, with the net carried over from the pair before.
std::vector<std::string> Pairs(const std::string& text, const std::string& keyword) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = text.find(keyword, pos)) != std::string::npos) {
    // The keyword counts only at the start of a line, that is at the start of the text or just
    // after a CR. A match inside a line is stepped over.
    if (pos != 0 && text[pos - 1] != '\r') {
      pos += keyword.size();
      continue;
    }
    pos += keyword.size();
    // If the last line has no CR, `end` is npos: substr then takes the rest of the text, and the
    // next find from npos ends the loop.
    const std::size_t end = text.find('\r', pos);
    const std::string line = text.substr(pos, end - pos);
    // The net starts empty on each line, so it is never carried from one line into the next.
    std::string net;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      std::size_t j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      std::string word = line.substr(i, j - i);
      if (!word.empty()) {
        const std::size_t slash = word.find('/');
        // A word with a slash sets the net and a bare one reuses it: "280/1 5 10" gives 280/1,
        // 280/5 and 280/10.
        if (slash != std::string::npos) {
          net = word.substr(0, slash);
          word = word.substr(slash + 1);
        }
        out.push_back(net + "/" + word);
      }
      i = j;
    }
    pos = end;
  }
  return out;
}

TEST(PacketWriterPeer, CrashmailTossesEveryMessageIntact) {
  const std::string crashmail = FindCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";

  // Node 0: type 2+; node 1: Stone Age. Both are crashmail's system.
  OutboundFixture fx(2);
  // Both records share one address and password, and the password must match the one on the NODE
  // line of the configuration below.
  for (int i = 0; i < 2; ++i) {
    fx.node(i).packetDest = {2, 280, 10, 0};
    SetFixedText(fx.record(i).packetPwd, sizeof fx.record(i).packetPwd, "SECRET");
  }
  fx.record(1).capability = kCapabilityStoneAge;
  fx.record(1).options |= kNodeReformatDate;

  std::vector<Sent> sent;
  for (int n = 0; n < 12; ++n) {
    Sent s;
    // Messages 2, 5, 8 and 11 go to OTHER.ECHO and the other eight to TEST.ECHO. With the node
    // chosen by n % 2 below, each packet carries mail for both areas.
    s.area = n % 3 == 2 ? "OTHER.ECHO" : "TEST.ECHO";
    // The number makes each subject unique, because the stored messages are looked up by subject.
    // The bytes above 0x7F must come through unchanged.
    s.subject = "Subject " + std::to_string(n) + " \x84\x94\x81";
    // The MSGID serial differs per message: to_string writes 0x1000 + n in decimal, so n = 0 gives
    // "4096abcd". The run of q varies in length: n = 5 gives 60 + 485 % 400 = 145.
    s.body = "\x01MSGID: 2:280/5 " + std::to_string(0x1000 + n) + "abcd\r" + "Line one of " +
             std::to_string(n) + " with bytes \xB0\xB1\xB2\xDB\r" +
             std::string(static_cast<std::size_t>(60 + n * 97 % 400), 'q') + "\r" +
             "--- test\r * Origin: A test (2:280/5)\r";
    s.seenBy = "SEEN-BY: 280/1 5 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30\r"
               "SEEN-BY: 281/" + std::to_string(100 + n) + "\r";
    s.path = "\x01PATH: 280/5 1\r";
    auto m = MakeEcho("AREA:" + s.area + "\r" + s.body + "\r\n", "All");
    SetFixedText(m->subject, sizeof m->subject, s.subject);
    SetFixedText(m->seenBy, sizeof m->seenBy, s.seenBy);
    SetFixedText(m->path, sizeof m->path, s.path);
    NodeSet set;
    set.Set(static_cast<std::size_t>(n % 2));
    ASSERT_EQ(ForwardEchomail(fx.list(), *m, false, set), 0);
    sent.push_back(s);
  }
  ASSERT_EQ(CommitPackets(fx.list()), 0);
  ASSERT_EQ(CloseAllPackets(fx.list()), 0);
  // One packet per node is expected, although both nodes have the same destination address.
  ASSERT_EQ(PackedPackets().size(), 2u);

  TempDir cm;
  for (const char* d : {"in", "out", "tmp", "netmail", "bad", "echo1", "echo2"}) cm.MakeDir(d);
  for (std::size_t i = 0; i < PackedPackets().size(); ++i) {
    const std::string data = OutboundFixture::Read(PackedPackets()[i].path);
    cm.WriteFile("in/0000000" + std::to_string(i) + ".pkt", data);
  }
  const std::string base = cm.path() + "/";
  std::ofstream cfg(base + "crashmail.prefs");
  cfg << "SYSOP \"Peer Sysop\"\n"
      << "LOGFILE \"" << base << "crashmail.log\"\nLOGLEVEL 6\n"
      << "DUPEFILE \"" << base << "dupes\" 200\nDUPEMODE BAD\n"
      << "INBOUND \"" << base << "in\"\nOUTBOUND \"" << base << "out\"\n"
      << "TEMPDIR \"" << base << "tmp\"\nCREATEPKTDIR \"" << base << "tmp\"\n"
      << "PACKETDIR \"" << base << "out\"\nSTATSFILE \"" << base << "stats\"\n"
      << "IMPORTSEENBY\n"
      << "PACKER \"ZIP\" \"/bin/false %a %f\" \"/bin/false %a\" \"PK\"\n"
      << "AKA 2:280/10\n"
      << "NODE 2:280/1 \"ZIP\" \"SECRET\"\n"
      << "NETMAIL \"NETMAIL\" 2:280/10 MSG \"" << base << "netmail\"\n"
      << "AREA \"BAD\" 2:280/10 MSG \"" << base << "bad\"\n"
      << "AREA \"TEST.ECHO\" 2:280/10 MSG \"" << base << "echo1\"\nEXPORT 2:280/1\n"
      << "AREA \"OTHER.ECHO\" 2:280/10 MSG \"" << base << "echo2\"\nEXPORT 2:280/1\n";
  // Closing flushes the stream, so crashmail reads a complete configuration.
  cfg.close();
  const std::string cmd = crashmail + " SETTINGS '" + base + "crashmail.prefs' TOSS >'" + base +
                          "stdout.txt' 2>&1";
  const int rc = std::system(cmd.c_str());
  // Both outputs are collected before the exit code is checked, so that a failure shows what
  // crashmail reported.
  const std::string log = cm.ReadFile("crashmail.log") + cm.ReadFile("stdout.txt");
  ASSERT_EQ(rc, 0) << log;

  EXPECT_TRUE(ReadMsgArea(base + "bad").empty()) << log;
  std::map<std::string, std::vector<StoredMessage>> areas = {
      {"TEST.ECHO", ReadMsgArea(base + "echo1")}, {"OTHER.ECHO", ReadMsgArea(base + "echo2")}};
  std::map<std::string, std::size_t> expected;
  for (const Sent& s : sent) {
    ++expected[s.area];
    const std::vector<StoredMessage>& got = areas[s.area];
    auto it = std::find_if(got.begin(), got.end(),
                           [&](const StoredMessage& m) { return m.subject == s.subject; });
    // This has to be an ASSERT, as `it` is dereferenced next.
    ASSERT_NE(it, got.end()) << s.area << " lacks " << s.subject << "\n" << log;
    const StoredMessage& m = *it;
    EXPECT_EQ(m.from, "Rita Sender");
    EXPECT_EQ(m.to, "All");
    EXPECT_NE(m.text.find(s.body), std::string::npos) << s.subject << "\n" << m.text;
    // crashmail adds its own address to both and wraps SEEN-BY lines its
    // own way: every pair we sent must be there, and our PATH must lead.
    std::vector<std::string> seen = Pairs(m.text, "SEEN-BY: ");
    for (const std::string& pair : Pairs(s.seenBy, "SEEN-BY: "))
      EXPECT_NE(std::find(seen.begin(), seen.end(), pair), seen.end())
          << s.subject << ": SEEN-BY lacks " << pair << "\n" << m.text;
    const std::vector<std::string> ours = Pairs(s.path, "\x01PATH: ");
    std::vector<std::string> path = Pairs(m.text, "\x01PATH: ");
    // Without this check, resize would pad a path that is too short with empty strings.
    ASSERT_GE(path.size(), ours.size()) << s.subject << "\n" << m.text;
    path.resize(ours.size());
    EXPECT_EQ(path, ours) << s.subject;
  }
  // The loop above stops at the first message with a matching subject, so only the count reveals a
  // message stored twice: eight are expected in TEST.ECHO and four in OTHER.ECHO.
  for (auto& [area, got] : areas) EXPECT_EQ(got.size(), expected[area]) << area;
}

}  // namespace
}  // namespace morvo
