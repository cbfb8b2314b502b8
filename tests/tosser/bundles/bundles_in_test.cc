// Unpacking received bundles with the real archivers through the default
// command strings: packets moved out of the private directory, taken names
// kept, failed and empty unpacks keeping the bundle and every waiting
// packet, nothing but regular *.PKT files reaching the inbound directory,
// and the Pre-/Post-Unpack commands.
#include "tosser/bundles/bundles_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/archiver_table.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "tests/tosser/bundles/bundle_test_util.h"
#include "tosser/bundles/archivers.h"

namespace morvo {
namespace {

using bundle_test::HaveProgram;
using bundle_test::ListDir;
using bundle_test::PacketBody;
using bundle_test::RunTool;

class UnpackTest : public bundle_test::BundleFixture {
 protected:
  // Makes bundle `name` in the inbound directory from the files `members`
  // (written to a work directory first) with `maker` ({program, switches...};
  // the archive and the member paths are appended).
  std::string MakeBundle(const std::string& name, std::vector<std::string> maker,
                         const std::vector<std::pair<std::string, std::string>>& members) {
    const std::string work = dir_.Sub("work");
    (void)RunTool({"rm", "-rf", work});
    dir_.MakeDir("work");
    const std::string archive = work + "/archive.tmp";
    maker.push_back(archive);
    for (const auto& m : members) {
      dir_.WriteFile("work/" + m.first, m.second);
      maker.push_back(work + "/" + m.first);
    }
    EXPECT_TRUE(RunTool(maker, work)) << maker[0];
    const std::string bundle = Inbound() + "/" + name;
    EXPECT_TRUE(RunTool({"mv", archive, bundle}));
    return bundle;
  }

  int Unpack(const std::string& bundle) {
    std::vector<plat::DirEntry> found;
    const std::string name = bundle.substr(bundle.rfind('/') + 1);
    EXPECT_EQ(plat::FindFiles(Inbound(), name, found), plat::kDosOk);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? -1 : UnpackBundle(bundle, found[0]);
  }

  std::string InboundFile(const std::string& name) { return dir_.ReadFile("inbound/" + name); }
};

TEST_F(UnpackTest, RealBundlesThroughTheDefaultCommands) {
  struct Case {
    const char* method;
    std::vector<std::string> maker;
    const char* name;
  };
  const Case cases[] = {
      {"ZIP", {"zip", "-j", "-q"}, "0000FFFF.MO1"},
      {"ARJ", {"arj", "a", "-e", "-y"}, "0000fffe.tu2"},
      {"ARC", {"arc", "a"}, "0000FFFD.WE3"},
      // Not recognised: the general unpack command (7z) takes it.
      {"GUS", {"7z", "a", "-bd", "-t7z"}, "0000FFFC.SA9"},
  };
  for (const Case& c : cases) {
    if (!HaveProgram(c.maker[0].c_str())) {
      ADD_FAILURE() << c.maker[0] << " is not installed (.ci/packages.d/bundles.txt)";
      continue;
    }
    console_.clear();
    const std::string a = PacketBody(std::string(c.method) + "-a", 3000);
    const std::string b = PacketBody(std::string(c.method) + "-b", 700);
    const std::string bundle = MakeBundle(c.name, c.maker, {{"11110001.PKT", a}, {"11110002.PKT", b}});
    EXPECT_EQ(Unpack(bundle), 0) << c.method << console_;
    EXPECT_EQ(ListDir(Inbound()), (std::vector<std::string>{"11110001.PKT", "11110002.PKT"}))
        << c.method;
    EXPECT_EQ(InboundFile("11110001.PKT"), a) << c.method;
    EXPECT_EQ(InboundFile("11110002.PKT"), b) << c.method;
    EXPECT_NE(console_.find("Decompressing " + bundle + " (" + c.method + ")"), std::string::npos)
        << console_;
    EXPECT_NE(console_.find("\u2514\u2500 1k, "), std::string::npos) << console_;
    (void)plat::DeleteFile(Inbound() + "/11110001.PKT");
    (void)plat::DeleteFile(Inbound() + "/11110002.PKT");
  }
}

// A stored (-lh0-) LZH archive of one file with a level 0 header, as the
// format describes it: Debian has no LZH compressor, lhasa only unpacks.
std::string StoredLzh(const std::string& name, const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char c : data) {
    crc = static_cast<std::uint16_t>(crc ^ c);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  auto dword = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string h = "-lh0-" + dword(static_cast<std::uint32_t>(data.size())) +
                  dword(static_cast<std::uint32_t>(data.size())) + dword(0x5A210000u) +
                  std::string("\x20\x00", 2) + static_cast<char>(name.size()) + name +
                  static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  return std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum & 0xFF) + h + data +
         std::string(1, '\0');
}

TEST_F(UnpackTest, LzhThroughLhasa) {
  const std::string body = PacketBody("lzh", 1500);
  dir_.WriteFile("inbound/0000FFFF.FR1", StoredLzh("55550001.PKT", body));
  EXPECT_EQ(DetectArchiveType(Inbound() + "/0000FFFF.FR1"), kArcLzh);
  ASSERT_EQ(Unpack(Inbound() + "/0000FFFF.FR1"), 0) << console_;
  // lhasa writes the upper-case names of level 0 headers in lower case;
  // the packet search is case-blind.
  EXPECT_EQ(ListDir(Inbound()), (std::vector<std::string>{"55550001.pkt"}));
  EXPECT_EQ(InboundFile("55550001.pkt"), body);
}

TEST_F(UnpackTest, UnarCommandOfZooPakAndRar) {
  // Debian makes none of those three; the command string itself is checked
  // on an archive unar also reads.
  SetCommand(gConfig.unZip, std::string(CommandText(&gConfig.unRar)));
  const std::string body = PacketBody("unar");
  const std::string bundle = MakeBundle("0000FFFF.SA1", {"zip", "-j", "-q"}, {{"66660001.PKT", body}});
  ASSERT_EQ(Unpack(bundle), 0) << console_;
  EXPECT_EQ(ListDir(Inbound()), (std::vector<std::string>{"66660001.PKT"}));
  EXPECT_EQ(InboundFile("66660001.PKT"), body);
}

TEST_F(UnpackTest, ZooGetsThePrivateDirectoryAsTargetOrWorkingDirectory) {
  // A file with the ZOO signature; cp stands in for the unpacker and shows
  // where it was told to write.
  std::string zoo(40, 'z');
  zoo.replace(20, 4, "\xDC\xA7\xC4\xFD");
  struct Case {
    const char* command;
    const char* arrives;
  };
  const Case cases[] = {{"cp %a %f/77770001.PKT", "77770001.PKT"}, {"cp %a 77770002.PKT", "77770002.PKT"}};
  for (const Case& c : cases) {
    dir_.WriteFile("inbound/0000FFFF.SU1", zoo);
    SetCommand(gConfig.unZoo, c.command);
    ASSERT_EQ(Unpack(Inbound() + "/0000FFFF.SU1"), 0) << c.command << console_;
    EXPECT_NE(console_.find("(ZOO)"), std::string::npos);
    EXPECT_EQ(InboundFile(c.arrives), zoo) << c.command;
  }
}

TEST_F(UnpackTest, WaitingPacketsAreNeverReplacedOrDeleted) {
  dir_.WriteFile("inbound/11110001.PKT", "waiting packet");
  const std::string fresh = PacketBody("fresh");
  const std::string bundle = MakeBundle("0000FFFF.FR1", {"zip", "-j", "-q"}, {{"11110001.PKT", fresh}});
  ASSERT_EQ(Unpack(bundle), 0) << console_;
  const std::vector<std::string> names = ListDir(Inbound());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(InboundFile("11110001.PKT"), "waiting packet");
  const std::string other = names[0] == "11110001.PKT" ? names[1] : names[0];
  EXPECT_EQ(other.substr(other.size() - 4), ".PKT");
  EXPECT_EQ(InboundFile(other), fresh);
}

TEST_F(UnpackTest, FailedOrEmptyUnpackKeepsBundleAndWaitingPackets) {
  dir_.WriteFile("inbound/22220001.PKT", "waiting packet");
  struct Case {
    const char* what;
    std::string name;
    std::string content;  // "" = a zip holding only README.TXT
    const char* shown;
  };
  const Case cases[] = {
      {"damaged zip", "0000FFFF.MO1", std::string("PK\x03\x04", 4) + std::string(200, 'x'),
       "Cannot unpack bundle "},
      {"no packet inside", "0000FFFF.MO2", "", "No PKT file(s) found after unZIPing file "},
      {"unknown format, no GUS", "0000FFFF.MO3", "just text, no archive at all", "Unknown archiving utility used for "},
  };
  for (const Case& c : cases) {
    console_.clear();
    if (std::string(c.what) == "unknown format, no GUS") SetFixedText(gConfig.unGus.command, sizeof gConfig.unGus.command, "");
    std::string bundle = Inbound() + "/" + c.name;
    if (c.content.empty())
      bundle = MakeBundle(c.name, {"zip", "-j", "-q"}, {{"README.TXT", "not a packet"}});
    else
      dir_.WriteFile("inbound/" + c.name, c.content);
    EXPECT_EQ(Unpack(bundle), 1) << c.what;
    EXPECT_NE(console_.find(std::string(c.shown) + bundle), std::string::npos) << c.what << console_;
    EXPECT_TRUE(plat::FileExists(bundle)) << c.what;
    EXPECT_EQ(InboundFile("22220001.PKT"), "waiting packet") << c.what;
    std::vector<std::string> expected{"22220001.PKT"};
    for (const Case& k : cases) {
      if (&k > &c) break;
      expected.push_back(k.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(Inbound()), expected) << c.what;
  }
}

TEST_F(UnpackTest, OnlyRegularPacketFilesLeaveThePrivateDirectory) {
  // A bundle holding a symbolic link named like a packet, a text file and a
  // real packet: only the real packet arrives; the link target is untouched.
  const std::string work = dir_.Sub("work");
  dir_.MakeDir("work");
  dir_.WriteFile("secret.txt", "secret");
  ASSERT_TRUE(RunTool({"ln", "-s", dir_.Sub("secret.txt"), work + "/LINK.PKT"}));
  dir_.WriteFile("work/REAL.PKT", PacketBody("real"));
  dir_.WriteFile("work/NOTE.TXT", "note");
  ASSERT_TRUE(RunTool({"zip", "-q", "--symlinks", work + "/b.zip", "LINK.PKT", "REAL.PKT", "NOTE.TXT"}, work));
  ASSERT_TRUE(RunTool({"mv", work + "/b.zip", Inbound() + "/0000FFFF.TH1"}));
  ASSERT_EQ(Unpack(Inbound() + "/0000FFFF.TH1"), 0) << console_;
  EXPECT_EQ(ListDir(Inbound()), (std::vector<std::string>{"REAL.PKT"}));
  EXPECT_EQ(dir_.ReadFile("secret.txt"), "secret");
}

TEST_F(UnpackTest, NameWithShellCharactersAndShortArcLookalike) {
  // The bundle name reaches unzip as one argument: nothing is run.
  const std::string name = "a b;touch PWNED $(touch PWNED2)'.mo1";
  const std::string bundle = MakeBundle(name, {"zip", "-j", "-q"}, {{"33330001.PKT", PacketBody("x")}});
  ASSERT_EQ(Unpack(bundle), 0) << console_;
  EXPECT_EQ(ListDir(Inbound()), (std::vector<std::string>{"33330001.PKT"}));
  EXPECT_FALSE(plat::FileExists(dir_.Sub("PWNED")));
  EXPECT_FALSE(plat::FileExists("PWNED"));
  EXPECT_FALSE(plat::FileExists("PWNED2"));

  // 28 bytes starting 0x1A 0x05 are no ARC: the general command runs (and
  // fails on it, keeping the file).
  console_.clear();
  dir_.WriteFile("inbound/0000FFFF.SU1", std::string("\x1A\x05", 2) + std::string(26, 'z'));
  EXPECT_EQ(Unpack(Inbound() + "/0000FFFF.SU1"), 1);
  EXPECT_NE(console_.find("(GUS)"), std::string::npos) << console_;
  EXPECT_TRUE(plat::FileExists(Inbound() + "/0000FFFF.SU1"));
}

// Member names with a backslash (a bundle packed on DOS; unzip keeps the
// name as it is) are taken under the part after the last backslash, next
// to the other members; and the packets of a large bundle are moved with
// one listing of the inbound directory, not one per packet.
TEST_F(UnpackTest, BackslashNamesAndLargeBundlesGoInUnderFreeNames) {
  dir_.WriteFile("inbound/x.pkt", "waiting");
  std::vector<std::pair<std::string, std::string>> members = {
      {"sub\\x.pkt", PacketBody("sub-x")}, {"c:\\dos\\y.pkt", PacketBody("dos-y")}};
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "ABCD%04X.PKT", i);
    members.push_back({name, PacketBody(name, 80)});
  }
  const std::string bundle = MakeBundle("0000FFFF.MO1", {"zip", "-j", "-q"}, members);
  const std::uint64_t listings = plat::DirectoryListings();
  ASSERT_EQ(Unpack(bundle), 0) << console_;
  EXPECT_LT(plat::DirectoryListings() - listings, 10u);
  EXPECT_EQ(ListDir(Inbound()).size(), 303u);
  EXPECT_EQ(InboundFile("x.pkt"), "waiting");
  EXPECT_EQ(InboundFile("x0000.PKT"), PacketBody("sub-x"));
  EXPECT_EQ(InboundFile("y.pkt"), PacketBody("dos-y"));
  EXPECT_EQ(InboundFile("ABCD012B.PKT"), PacketBody("ABCD012B.PKT", 80));
  EXPECT_NE(console_.find("Packet sub\\x.pkt of " + bundle + " is tossed as " + Inbound() + "/x0000.PKT"),
            std::string::npos)
      << console_;
  EXPECT_FALSE(plat::FileExists(bundle));
}

// The unpack directories a killed run leaves: one whose unpacker finished
// and whose bundle is gone (marked by a real unpack that lost its bundle)
// has its packets moved in; one whose bundle is still there is removed
// (the bundle is unpacked again); one of a process still running stays.
TEST_F(UnpackTest, UnpackDirectoriesOfDeadRunsAreTakenUpOrRemoved) {
  // A real unpack up to its mark: its bundle is then deleted, as the
  // unpack does before it moves the packets out.
  const std::string bundle = MakeBundle("0000FFFF.MO1", {"zip", "-j", "-q"}, {{"55550001.PKT", PacketBody("m")}});
  const std::string marked = Inbound() + "/.mrvx-unpack-999999-aaaaaa";
  dir_.MakeDir("inbound/.mrvx-unpack-999999-aaaaaa");
  dir_.WriteFile("inbound/.mrvx-unpack-999999-aaaaaa/55550001.PKT", PacketBody("m"));
  const plat::FileIdentity id = plat::IdentifyFile(bundle);
  dir_.WriteFile("inbound/.mrvx-unpack-999999-aaaaaa/UNPACKED.$$$",
                 bundle + "\n" + std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
                     std::to_string(id.size) + " " + std::to_string(id.modNs) + "\n");
  ASSERT_EQ(plat::DeleteFile(bundle), plat::kDosOk);
  // Killed while unzip ran: the bundle is still there.
  const std::string kept = MakeBundle("0000FFFE.MO1", {"zip", "-j", "-q"}, {{"55550002.PKT", PacketBody("k")}});
  dir_.MakeDir("inbound/.mrvx-unpack-999998-bbbbbb");
  dir_.WriteFile("inbound/.mrvx-unpack-999998-bbbbbb/55550002.PKT", "half");
  // Of process 1, which runs.
  dir_.MakeDir("inbound/.mrvx-unpack-1-cccccc");

  RecoverUnpackDirectories();
  EXPECT_EQ(ListDir(Inbound()),
            (std::vector<std::string>{".mrvx-unpack-1-cccccc", "0000FFFE.MO1", "55550001.PKT"}));
  EXPECT_EQ(InboundFile("55550001.PKT"), PacketBody("m"));
  EXPECT_TRUE(plat::FileExists(kept));
  EXPECT_FALSE(plat::DirectoryExists(marked));
}

TEST_F(UnpackTest, PreAndPostUnpackRunAroundTheUnpacker) {
  SetCommand(gConfig.preUnarc, "cp %a " + dir_.Sub("pre.copy"));
  SetCommand(gConfig.postUnarc, "cp %a " + dir_.Sub("post.copy"));
  const std::string bundle = MakeBundle("0000FFFF.MO1", {"zip", "-j", "-q"}, {{"44440001.PKT", PacketBody("p")}});
  const std::string image = dir_.ReadFile("inbound/0000FFFF.MO1");
  ASSERT_EQ(Unpack(bundle), 0) << console_;
  EXPECT_EQ(dir_.ReadFile("pre.copy"), image);
  EXPECT_EQ(dir_.ReadFile("post.copy"), image);
  EXPECT_FALSE(plat::FileExists(bundle));

  // A missing unpacker: reported, bundle kept.
  console_.clear();
  SetCommand(gConfig.unZip, "no-such-unzip -o");
  const std::string again = MakeBundle("0000FFFF.MO2", {"zip", "-j", "-q"}, {{"44440002.PKT", PacketBody("q")}});
  EXPECT_EQ(Unpack(again), 1);
  EXPECT_NE(console_.find("Archive decompression program for ZIP method not found"), std::string::npos);
  EXPECT_TRUE(plat::FileExists(again));
}

}  // namespace
}  // namespace morvo
