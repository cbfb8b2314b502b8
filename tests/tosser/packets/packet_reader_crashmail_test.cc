// Packets no one here wrote: crashmail's crashwrite writes netmail and
// echomail packets, and crashmail itself forwards echomail to us; the
// reader must take their headers, passwords and every message field as
// written. crashmail is configured in the temp directory at test time; the
// tests are skipped where it is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "testing/child_process.h"
#include "tests/tosser/packets/packet_fixture.h"

namespace morvo {
namespace {

using testing::gSeen;
using testing::PacketTest;
using testing::RunProcess;
using testing::SeenMessage;

bool Installed(const char* path) { return plat::FileExists(path); }

// Returns full paths. A failed search gives an empty list, not an error, so a caller that depends
// on a packet being there has to check for it, as EchomailForwardedByCrashmail does by asserting a
// size of 1.
std::vector<std::string> Packets(const std::string& dir) {
  std::vector<plat::DirEntry> entries;
  std::vector<std::string> out;
  if (plat::FindFiles(dir, "*.PKT", entries) != 0) return out;
  for (const plat::DirEntry& e : entries) out.push_back(plat::JoinPath(dir, e.name));
  return out;
}

TEST_F(PacketTest, CrashwritePackets) {
  if (!Installed("/usr/bin/crashwrite")) GTEST_SKIP() << "crashmail is not installed";
  // The table holds the password in upper case while crashwrite is given "secret", so the
  // kPacketPasswordMatched expected below also shows that case makes no difference on the way from
  // writer to reader.
  AddNode({2, 280, 10, 3}, "SECRET");
  dir_.MakeDir("cw");
  dir_.WriteFile("text.txt", "Hello there\nSecond line with \x84\x94\n");
  const std::string out = dir_.Sub("cw");
  // An empty area makes the netmail run. "TEST.ECHO" adds the AREA and ORIGIN arguments and
  // selects the name ECHO.PKT, so both packets go through the same expectations later.
  for (const char* area : {"", "TEST.ECHO"}) {
    std::vector<std::string> argv = {"/usr/bin/crashwrite", "DIR", out, "FROMNAME", "Peer Writer",
                                     "FROMADDR", "2:280/10.3", "TONAME", "Sysop", "TOADDR",
                                     "2:280/1", "SUBJECT", "A subject of the peer", "TEXT",
                                     dir_.Sub("text.txt"), "PASSWORD", "secret"};
    if (*area != '\0') argv.insert(argv.end(), {"AREA", area, "ORIGIN", "Peer origin"});
    const testing::ProcessResult r = RunProcess(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Each run writes one packet; keep them apart.
    for (const std::string& p : Packets(out))
      ASSERT_EQ(plat::RenameFile(p, dir_.Sub(std::string("in/") + (*area ? "ECHO.PKT" : "NET.PKT"))),
                plat::kDosOk);
  }
  // The message date is set by crashwrite when it runs, so the parsed year is compared with the
  // current one and the month is just checked to be a real one, not the 0 of an unset field.
  const int year = plat::LocalTime(plat::Now()).tm_year + 1900;
  for (const char* name : {"NET.PKT", "ECHO.PKT"}) {
    // OpenPacket fills gPacketInfo, which the next expectations read, and leaves the packet open
    // for ReadAll. ClosePacket at the end of the loop must come before the next name is opened.
    ASSERT_EQ(OpenPacket(dir_.Sub(std::string("in/") + name), false), kPacketAccepted) << name;
    EXPECT_EQ(gPacketInfo.kind, PacketKind::Type2Plus) << name;
    EXPECT_EQ(gPacketInfo.origin, (NodeAddress{2, 280, 10, 3})) << name;
    EXPECT_EQ(gPacketInfo.destination, (NodeAddress{2, 280, 1, 0})) << name;
    EXPECT_EQ(gPacketInfo.passwordState, kPacketPasswordMatched) << name;
    const std::vector<SeenMessage> seen = ReadAll();
    ASSERT_EQ(seen.size(), 1u) << name;
    const SeenMessage& m = seen[0];
    EXPECT_EQ(m.from, "Peer Writer");
    EXPECT_EQ(m.to, "Sysop");
    EXPECT_EQ(m.subject, "A subject of the peer");
    // A packed message's own header holds net and node alone, so zone and point are 0 here
    // although the packet header gave 2:280/10.3.
    EXPECT_EQ(m.origin, (NodeAddress{0, 280, 10, 0}));
    EXPECT_EQ(m.destination, (NodeAddress{0, 280, 1, 0}));
    EXPECT_NE(m.text.find("Hello there\rSecond line with \x84\x94\r"), std::string::npos) << m.text;
    // The comparison works both ways: the echomail text must start with the AREA line, and the
    // netmail text must not.
    EXPECT_EQ(m.text.rfind("AREA:TEST.ECHO\r", 0) == 0, std::string(name) == "ECHO.PKT") << m.text;
    EXPECT_EQ(m.year, year) << m.date;
    EXPECT_GE(m.month, 1);
    ClosePacket();
  }
}

// The message travels from crashwrite into cm/in, through crashmail's TOSS into cm/pkt, and by a
// rename into our inbound directory, where TossPackets reads it and RecordToss stores it in gSeen.
TEST_F(PacketTest, EchomailForwardedByCrashmail) {
  if (!Installed("/usr/bin/crashmail") || !Installed("/usr/bin/crashwrite"))
    GTEST_SKIP() << "crashmail is not installed";
  // crashmail runs as our point 2:280/1.7, takes an echomail of 2:280/20
  // and forwards it to us, 2:280/1, without packing.
  for (const char* d : {"cm", "cm/in", "cm/out", "cm/tmp", "cm/pkt", "cm/net", "cm/bad", "cm/echo"})
    dir_.MakeDir(d);
  dir_.WriteFile("text.txt", "Forwarded text\nLine two\n");
  const std::string base = dir_.Sub("cm") + "/";
  testing::ProcessResult r = RunProcess(
      {"/usr/bin/crashwrite", "DIR", base + "in", "FROMNAME", "Far Writer", "FROMADDR",
       "2:280/20", "TONAME", "All", "TOADDR", "2:280/1.7", "SUBJECT", "Forward me", "TEXT",
       dir_.Sub("text.txt"), "PASSWORD", "UPW", "AREA", "TEST.ECHO"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The two passwords belong to different links. UPW is what crashwrite was given as 2:280/20, and
  // DOWNPW is what crashmail must write into the packet for us; AddNode below records the latter,
  // so mixing up the links would make the password check fail.
  dir_.WriteFile("cm/crashmail.prefs",
                 "SYSOP \"Peer Sysop\"\n"
                 "LOGFILE \"" + base + "crashmail.log\"\nLOGLEVEL 6\n"
                 "DUPEFILE \"" + base + "dupes\" 200\nDUPEMODE BAD\n"
                 "INBOUND \"" + base + "in\"\nOUTBOUND \"" + base + "out\"\n"
                 "TEMPDIR \"" + base + "tmp\"\nCREATEPKTDIR \"" + base + "tmp\"\n"
                 "PACKETDIR \"" + base + "pkt\"\nSTATSFILE \"" + base + "stats\"\n"
                 "AKA 2:280/1.7\n"
                 "NODE 2:280/20 \"\" \"UPW\"\n"
                 "NODE 2:280/1 \"\" \"DOWNPW\"\n"
                 "NETMAIL \"NETMAIL\" 2:280/1.7 MSG \"" + base + "net\"\n"
                 "AREA \"BAD\" 2:280/1.7 MSG \"" + base + "bad\"\n"
                 "AREA \"TEST.ECHO\" 2:280/1.7 MSG \"" + base + "echo\"\n"
                 "EXPORT 2:280/20 2:280/1\n");
  r = RunProcess({"/usr/bin/crashmail", "SETTINGS", base + "crashmail.prefs", "TOSS"});
  // The log is collected before the exit code is checked, so that a failing assertion prints
  // crashmail's own account of the run.
  const std::string log = r.output + dir_.ReadFile("cm/crashmail.log");
  ASSERT_EQ(r.exitCode, 0) << log;
  const std::vector<std::string> forwarded = Packets(base + "pkt");
  ASSERT_EQ(forwarded.size(), 1u) << log;
  ASSERT_EQ(plat::RenameFile(forwarded[0], dir_.Sub("in/FORWARD.PKT")), plat::kDosOk);

  // The node is the forwarding point 2:280/1.7, not the author's system 2:280/20, because the
  // packet password belongs to the system that made the packet. It must be in the table before
  // TossPackets runs.
  AddNode({2, 280, 1, 7}, "DOWNPW");
  (void)testing::Captured([&] { EXPECT_EQ(TossPackets(false, false), 0); });
  ASSERT_EQ(gSeen.size(), 1u);
  const SeenMessage& m = gSeen[0];
  EXPECT_EQ(m.packetOrigin, (NodeAddress{2, 280, 1, 7}));
  EXPECT_EQ(m.from, "Far Writer");
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.subject, "Forward me");
  EXPECT_EQ(m.text.rfind("AREA:TEST.ECHO\r", 0), 0u) << m.text;
  EXPECT_NE(m.text.find("Forwarded text\rLine two\r"), std::string::npos) << m.text;
  // The leading carriage return in the searched text requires SEEN-BY to begin a line.
  EXPECT_NE(m.text.find("\rSEEN-BY: "), std::string::npos) << m.text;
  EXPECT_FALSE(Exists("FORWARD.PKT"));  // committed and deleted
}

}  // namespace
}  // namespace morvo
