// morvox toss with received bundles: found in any case of their names,
// unpacked oldest first by the real archivers, each bundle's packets
// handed to the toss before the next one is unpacked, and a damaged bundle
// left in place without any packet of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/program_runner.h"
#include "testing/child_process.h"
#include "testing/packet_builder.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

bool Tool(std::vector<std::string> argv, const std::string& cwd) {
  std::string path;
  if (plat::FindProgram(argv[0], "", path) != plat::kProgramFound) return false;
  argv[0] = path;
  return plat::RunProgram(argv, cwd).status == 0;
}

// A packet from 2:280/2 to us holding one netmail to the sysop, with
// `subject`.
std::string NetmailPacket(const std::string& subject) {
  testing::TestPacket p;
  p.header.origNode = 2;
  p.header.origNet = 280;
  p.header.destNode = 1;
  p.header.destNet = 280;
  p.header.origZone = p.header.destZone = 2;
  testing::TestPackedMessage m;
  m.origNode = 2; m.origNet = 280; m.destNode = 1; m.destNet = 280;
  m.date = "01 Dec 26  10:00:00";
  m.to = "Demo Sysop";
  m.from = "Far Sysop";
  m.subject = subject;
  m.text = "\x01INTL 2:280/1 2:280/2\rHello\r";
  p.messages.push_back(m);
  return testing::BuildTestPacket(p);
}

TEST(TossBundles, OldestFirstAnyCaseDamagedOneStays) {
  testing::TempDir dir;
  (void)testing::BuildSystem(dir.path());
  dir.MakeDir("work");
  const std::string work = dir.Sub("work");
  struct Bundle {
    const char* name;
    const char* packet;
    int day;  // of December 2026: the file date
  };
  // Listed in the order of the weekday searches (SU first), dated the other way.
  const Bundle bundles[] = {
      {"0000FFFD.SU1", "", 3},  // damaged
      {"0000ffff.mo1", "11110001.PKT", 2},
      // The oldest holds the packet whose name sorts last: tossed first only
      // when each bundle is tossed before the next is unpacked.
      {"0000FFFE.we1", "11110002.PKT", 1},
  };
  for (const Bundle& b : bundles) {
    const std::string target = dir.Sub("inbound/") + b.name;
    if (*b.packet == 0) {
      dir.WriteFile(std::string("inbound/") + b.name, std::string("PK\x03\x04", 4) + std::string(300, 'd'));
    } else {
      dir.WriteFile(std::string("work/") + b.packet, NetmailPacket(b.packet));
      ASSERT_TRUE(Tool({"zip", "-j", "-q", target, work + "/" + b.packet}, work));
    }
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = b.day;
    t.tm_hour = 9;
    t.tm_isdst = -1;
    ASSERT_EQ(plat::SetFileTime(target, plat::MakeLocalTime(t)), plat::kDosOk);
  }

  const testing::ProcessResult r =
      testing::RunProcess({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + dir.path()});
  const std::string& out = r.output;
  const std::size_t we = out.find("Decompressing " + dir.Sub("inbound/0000FFFE.we1") + " (ZIP)");
  const std::size_t mo = out.find("Decompressing " + dir.Sub("inbound/0000ffff.mo1") + " (ZIP)");
  const std::size_t su = out.find("Decompressing " + dir.Sub("inbound/0000FFFD.SU1") + " (ZIP)");
  ASSERT_NE(we, std::string::npos) << out;
  ASSERT_NE(mo, std::string::npos) << out;
  ASSERT_NE(su, std::string::npos) << out;
  EXPECT_LT(we, mo);
  EXPECT_LT(mo, su);
  EXPECT_NE(out.find("Cannot unpack bundle " + dir.Sub("inbound/0000FFFD.SU1")), std::string::npos) << out;

  // The damaged bundle stays; everything else was unpacked and tossed, and
  // no unpack directory is left.
  std::vector<plat::DirEntry> left;
  ASSERT_EQ(plat::FindFiles(dir.Sub("inbound"), "*", left, true), plat::kDosOk);
  ASSERT_EQ(left.size(), 1u) << out;
  EXPECT_EQ(left[0].name, "0000FFFD.SU1");
  // The netmails in the order they were tossed: the oldest bundle's first.
  const std::string first = dir.ReadFile("netmail/1.MSG"), second = dir.ReadFile("netmail/2.MSG");
  ASSERT_GT(first.size(), 190u) << out;
  ASSERT_GT(second.size(), 190u) << out;
  EXPECT_EQ(std::string(first.c_str() + 72), "11110002.PKT");
  EXPECT_EQ(std::string(second.c_str() + 72), "11110001.PKT");
}

// A packet left as ".QQQ" goes into a bundle at the start of the next run,
// announced by an attach message; the run after that finds the message,
// and its left packet joins the same bundle.
TEST(TossBundles, LeftPacketsJoinThePendingBundleOfTheirNode) {
  testing::TempDir dir;
  (void)testing::BuildSystem(dir.path());  // mailer FrontDoor, 2:280/1
  const auto leave = [&](const std::string& name) {
    testing::TestPacket p;
    p.header.origNode = 1;
    p.header.origNet = 280;
    p.header.destNode = 2;
    p.header.destNet = 280;
    p.header.origZone = p.header.destZone = 2;
    dir.WriteFile("outbound/" + name, testing::BuildTestPacket(p));
  };
  const auto run = [&] {
    return testing::RunProcess({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + dir.path()});
  };
  leave("0000AAA1.QQQ");
  const testing::ProcessResult r1 = run();
  EXPECT_EQ(r1.exitCode, 0) << r1.output;
  EXPECT_NE(r1.output.find("Retrying to compress outgoing mailpacket(s)"), std::string::npos) << r1.output;
  EXPECT_NE(r1.output.find("Sending new mail from 2:280/1 to 2:280/2"), std::string::npos) << r1.output;
  std::vector<plat::DirEntry> out;
  ASSERT_EQ(plat::FindFiles(dir.Sub("outbound"), "0000FFFF.*", out), plat::kDosOk);
  ASSERT_EQ(out.size(), 1u) << r1.output;
  const std::string attach = dir.ReadFile("netmail/1.MSG");
  ASSERT_GT(attach.size(), 190u);
  EXPECT_EQ(std::string(attach.c_str()), "ARCmail");
  EXPECT_EQ(std::string(attach.c_str() + 72), dir.Sub("outbound/") + out[0].name);

  leave("0000AAA2.QQQ");
  const testing::ProcessResult r2 = run();
  EXPECT_NE(r2.output.find("Mail bundle already going from 2:280/1 to 2:280/2"), std::string::npos)
      << r2.output;
  EXPECT_FALSE(plat::FileExists(dir.Sub("outbound/0000AAA2.QQQ")));
  EXPECT_FALSE(plat::FileExists(dir.Sub("netmail/2.MSG")));
  // The default method of a node not in the node manager is ARC.
  dir.MakeDir("check");
  ASSERT_TRUE(Tool({"arc", "xo", dir.Sub("outbound/") + out[0].name}, dir.Sub("check"))) << r2.output;
  std::vector<plat::DirEntry> members;
  ASSERT_EQ(plat::FindFiles(dir.Sub("check"), "*", members), plat::kDosOk);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "0000AAA1.PKT");
  EXPECT_EQ(members[1].name, "0000AAA2.PKT");
}

// Names with a backslash, from a bundle packed on DOS (unzip keeps them
// as they are) and from a mailer: each packet is tossed under the part
// after the last backslash, said once, and the other packets of the
// bundle are tossed too; the next run has nothing left to say.
TEST(TossBundles, PacketNamesWithABackslashAreTossedUnderUsableNames) {
  testing::TempDir dir;
  (void)testing::BuildSystem(dir.path());
  dir.MakeDir("work");
  const std::string work = dir.Sub("work");
  dir.WriteFile("work/sub\\11110001.pkt", NetmailPacket("from sub"));
  dir.WriteFile("work/11110002.PKT", NetmailPacket("plain"));
  ASSERT_TRUE(Tool({"zip", "-j", "-q", dir.Sub("inbound/0000FFFF.MO1"), work + "/sub\\11110001.pkt",
                    work + "/11110002.PKT"},
                   work));
  dir.WriteFile("inbound/a\\22220001.pkt", NetmailPacket("loose"));

  const auto run = [&] {
    return testing::RunProcess({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + dir.path()});
  };
  const testing::ProcessResult r = run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Cannot unpack"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Error opening packet"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("is tossed as " + dir.Sub("inbound/22220001.pkt")), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("is tossed as " + dir.Sub("inbound/11110001.pkt")), std::string::npos) << r.output;
  std::vector<plat::DirEntry> left;
  ASSERT_EQ(plat::FindFiles(dir.Sub("inbound"), "*", left, true), plat::kDosOk);
  EXPECT_TRUE(left.empty()) << r.output;
  std::vector<std::string> subjects;
  for (const char* n : {"netmail/1.MSG", "netmail/2.MSG", "netmail/3.MSG"}) {
    const std::string msg = dir.ReadFile(n);
    if (msg.size() > 190) subjects.push_back(msg.c_str() + 72);
  }
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"from sub", "loose", "plain"})) << r.output;

  const testing::ProcessResult again = run();
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(again.output.find("is tossed as"), std::string::npos) << again.output;
}

}  // namespace
}  // namespace morvo
