// Packing packets into bundles with the real archivers: names, day codes
// and sequence characters, Binkley-style directories and flow files,
// reuse within a run, busy files and flags, the size limit, failed and
// empty compressions, via routing, the retry of ".QQQ" packets and the
// outbound housekeeping.
#include "tosser/bundles/bundles_out.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/archiver_table.h"
#include "common/log.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tests/tosser/bundles/bundle_test_util.h"
#include "tosser/bundles/archivers.h"
#include "tosser/bundles/bundles_in.h"
#include "tosser/bundles/flow_files.h"
#include "tosser/bundles/pending_bundles.h"
#include "tosser/netmail/netmail_scan.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/tables/node_table.h"
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

using bundle_test::ListDir;
using bundle_test::RunTool;

// The origin of nearly every packet here and the main address given to BundleBaseName. Its net 280
// and node 1 enter the expected bundle names, so changing it means recomputing them.
constexpr NodeAddress kMain{2, 280, 1, 0};

// Local noon of 2026-12-21 plus `days`; the 21st is a Monday.
std::int64_t Day(int days) {
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give December 2026. Noon leaves room
  // on both sides: tests add up to 3600 seconds and must still be on the same day. The -1 leaves
  // the choice of summer or winter time to the conversion.
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 21 + days;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return plat::MakeLocalTime(t);
}

// Status selects the flow file: the tests below expect 0 to give .FLO, 1 .HLO, 2 .CLO and 5 .DLO.
// Type 2+ is set on purpose, as it makes bundles to another zone get a checksum name instead of
// net and node differences.
NodeRecord Record(std::uint8_t archiver = kArcZip, std::uint8_t status = 0) {
  NodeRecord r;
  r.capability = kCapabilityType2Plus;
  r.archiver = archiver;
  r.outStatus = status;
  return r;
}

// Each test starts as a Binkley run on Monday noon with no pending bundles and only the default
// node record. A test for another mailer changes gConfig.mailer itself. Configuration, node table,
// pending table and clock are global, so what a test leaves in them would reach the next one.
class PackTest : public bundle_test::BundleFixture {
 protected:
  void SetUp() override {
    BundleFixture::SetUp();
    gConfig.mailer = kMailerBinkley;
    StartRun(Day(0));
    TosserTables().nodes = NodeTable{};
    SetDefaultNodeRecord(TosserTables().nodes);
  }
  // Undoes what StartRun set before the base fixture takes its own part down.
  void TearDown() override {
    plat::SetFixedClock(-1);
    ClearPendingBundles();
    BundleFixture::TearDown();
  }
  // A new run starting at `t`: fresh run start time, empty pending table.
  void StartRun(std::int64_t t) {
    // The clock has to be set first: RunStartTime() is called below for its side effect alone, and
    // the start time it takes must be the pinned one.
    plat::SetFixedClock(t);
    ResetLogForTest();
    (void)RunStartTime();
    // Forgetting the table is what makes this a new run for PackPacket: bundles already made can
    // then be found again only on disk or through attach messages.
    ClearPendingBundles();
  }
  // Writes a packet from `origin` to `dest` as `name` in the outbound
  // directory: a real header and `body`.
  std::string Packet(const std::string& name, const NodeAddress& origin, const NodeAddress& dest,
                     const std::string& body = bundle_test::PacketBody("pack")) {
    // The header must hold the true addresses, because RetryPendingPackets has nothing else to
    // tell it where a packet goes.
    std::array<std::uint8_t, kPacketHeaderSize> h{};
    EncodePacketHeader(origin, dest, Record(), plat::LocalTime(plat::Now()), kProductCode, h);
    dir_.WriteFile("outbound/" + name, std::string(h.begin(), h.end()) + body);
    return Outbound() + "/" + name;
  }
  // Returns 0 when the packet went into a bundle and 1 when it was kept for a later attempt. The
  // node record is passed in directly, so a test need not fill the node table.
  int Pack(const std::string& path, const NodeAddress& origin, const NodeAddress& dest,
           const NodeRecord& record = Record()) {
    return PackPacket(path.c_str(), origin, dest, record);
  }
  // The packets inside zip bundle `bundle`, unpacked into a fresh directory.
  std::vector<std::string> ZipMembers(const std::string& bundle) {
    // Without the removal, members from an earlier call would still lie there and be listed as
    // part of this bundle.
    const std::string into = dir_.Sub("members");
    (void)RunTool({"rm", "-rf", into});
    EXPECT_TRUE(RunTool({"unzip", "-o", "-qq", bundle, "-d", into}));
    return ListDir(into);
  }
};

TEST(BundleNames, BaseAndSequenceCharacters) {
  // No fixture here, as only pure name functions are tested; the reset drops options that an
  // earlier test may have left in the global configuration.
  gConfig = ConfigRecord{};
  struct Case {
    NodeAddress origin, dest;
    std::uint8_t capability;
    std::uint16_t options;
    const char* base;
  };
  // Within a zone the name is origin net minus destination net, then the same for the nodes, each
  // as four hex digits: 280-280 = 0 and 1-2 = -1 give 0000FFFF. For 3:100/5 the old style gives
  // 280-100 = 00B4 and 1-5 = FFFC. The checksummed texts follow from 2:280/1 as well: node 2-280 =
  // -278 wraps to 65258 and point 7+1 = 8; node 5-280 = -275 wraps to 65261 and point 0+1 = 1.
  const Case cases[] = {
      {{2, 280, 1, 0}, {2, 280, 0, 0}, 1, 0, "00000001"},  // net distance 0, node distance 1
      {{2, 280, 1, 0}, {2, 280, 2, 0}, 1, 0, "0000FFFF"},  // wraps in 16 bits
      {{2, 281, 1, 0}, {2, 280, 2, 0}, 0, 0, "0001FFFF"},
      {{2, 280, 1, 0}, {2, 280, 2, 7}, 1, 0, "E6985FDC"},  // a point: checksum of 2:280/65258.8
      {{2, 280, 1, 0}, {3, 100, 5, 0}, 1, 0, "D5838C69"},  // other zone, Type 2+: 3:100/65261.1
      {{2, 280, 1, 0}, {3, 100, 5, 0}, 1, kMailArcmailCompat, "00B4FFFC"},  // ARCmail 0.60
      {{2, 280, 1, 0}, {3, 100, 5, 0}, 0, 0, "00B4FFFC"},  // Stone Age node
  };
  for (const Case& c : cases) {
    gConfig.mailOptions = c.options;
    NodeRecord r;
    r.capability = c.capability;
    EXPECT_EQ(BundleBaseName(c.origin, c.dest, r, kMain), c.base) << FormatAddress(c.dest);
  }
  struct Seq {
    char highest;
    bool extended;
    char next;
  };
  // Without extended names the character stops at 9, and a letter left by an extended run ('C')
  // also falls back to 9. With them 9 goes on to A, T is skipped between S and U, and Z is the
  // end.
  const Seq seqs[] = {{'0', false, '1'}, {'8', false, '9'}, {'9', false, '9'}, {'C', false, '9'},
                      {'0', true, '1'},  {'9', true, 'A'},  {'S', true, 'U'},  {'Y', true, 'Z'},
                      {'Z', true, 'Z'}};
  for (const Seq& s : seqs)
    EXPECT_EQ(NextSequenceChar(s.highest, s.extended), s.next) << s.highest << s.extended;
}

TEST_F(PackTest, BinkleyOutboundForNodePointAndOtherZone) {
  const NodeAddress node{2, 280, 2, 0}, point{2, 280, 2, 7}, other{3, 100, 5, 0};
  ASSERT_EQ(Pack(Packet("00000001.QQQ", kMain, node), kMain, node), 0) << console_;
  ASSERT_EQ(Pack(Packet("00000002.QQQ", kMain, point), kMain, point, Record(kArcArj, 2)), 0) << console_;
  // The .TMP name shows that PackPacket does not depend on the .QQQ extension.
  ASSERT_EQ(Pack(Packet("00000003.TMP", kMain, other), kMain, other, Record(kArcZip, 5)), 0) << console_;

  const std::string out = Outbound();
  // Flow files are named by net and node in hex, not by differences: 280 = 0118 and 2 = 0002. The
  // bundle beside it keeps its difference name.
  EXPECT_EQ(ListDir(out), (std::vector<std::string>{"0000FFFF.MO1", "01180002.FLO", "01180002.pnt"}));
  // The leading # asks a Binkley-style mailer to cut the file to 0 bytes once sent. That is where
  // the empty bundles in the later tests come from.
  EXPECT_EQ(dir_.ReadFile("outbound/01180002.FLO"), "#" + out + "/0000FFFF.MO1\r\n");
  // The packet travels as .PKT, since the receiver would not take a .QQQ member for a packet.
  EXPECT_EQ(ZipMembers(out + "/0000FFFF.MO1"), (std::vector<std::string>{"00000001.PKT"}));
  // In the .pnt directory the flow file is named by the point number alone, here 7; net and node
  // are already in the directory name.
  EXPECT_EQ(ListDir(out + "/01180002.pnt"), (std::vector<std::string>{"00000007.CLO", "E6985FDC.MO1"}));
  EXPECT_EQ(dir_.ReadFile("outbound/01180002.pnt/00000007.CLO"),
            "#" + out + "/01180002.pnt/E6985FDC.MO1\r\n");
  // Zone 3 becomes the suffix .003, and 100/5 becomes 0064 and 0005.
  EXPECT_EQ(ListDir(dir_.Sub("outbound.003")), (std::vector<std::string>{"00640005.DLO", "D5838C69.MO1"}));
  EXPECT_NE(console_.find("Sending new mail from 2:280/1 to 3:100/5"), std::string::npos);

  // A second packet for the node in this run goes into the same bundle; the
  // flow file keeps its one line.
  ASSERT_EQ(Pack(Packet("00000004.QQQ", kMain, node), kMain, node), 0);
  EXPECT_EQ(ZipMembers(out + "/0000FFFF.MO1"), (std::vector<std::string>{"00000001.PKT", "00000004.PKT"}));
  EXPECT_EQ(dir_.ReadFile("outbound/01180002.FLO"), "#" + out + "/0000FFFF.MO1\r\n");
  EXPECT_NE(console_.find("Mail bundle already going from 2:280/1 to 2:280/2"), std::string::npos);
  // The busy files must be gone after each pack, or the mailer would regard these systems as still
  // in use.
  for (const char* busy : {"outbound/01180002.BSY", "outbound/01180002.pnt/00000007.BSY"})
    EXPECT_FALSE(plat::FileExists(dir_.Sub(busy))) << busy;
  // Four packets but three entries: the second packet for the node reused the existing one.
  EXPECT_EQ(PendingBundleCount(), 3u);
}

TEST_F(PackTest, SequenceCharactersAcrossADayBoundary) {
  const NodeAddress node{2, 280, 2, 0};
  struct Case {
    bool extended;
    std::vector<std::pair<std::string, std::size_t>> existing;  // name, size
    const char* expected;
  };
  // The run is on a Monday; empty bundles of the day are not added to.
  const Case cases[] = {
      {false, {{"0000FFFF.SU1", 100}, {"0000FFFF.SU2", 100}}, "0000FFFF.MO1"},
      {false, {{"0000FFFF.MO3", 0}, {"0000FFFF.MO2", 0}}, "0000FFFF.MO4"},
      {false, {{"0000FFFF.MO9", 0}}, "0000FFFF.MO9"},  // empty end of cycle: deleted, made anew
      {true, {{"0000FFFF.MO9", 0}}, "0000FFFF.MOA"},
      {true, {{"0000FFFF.MOS", 0}}, "0000FFFF.MOU"},
      {true, {{"0000FFFF.MOZ", 0}}, "0000FFFF.MOZ"},
  };
  for (const Case& c : cases) {
    (void)RunTool({"rm", "-rf", Outbound()});
    dir_.MakeDir("outbound");
    gConfig.mailOptions = static_cast<std::uint16_t>(c.extended ? kMailExtendedBundleNames : 0);
    for (const auto& e : c.existing) dir_.WriteFile("outbound/" + e.first, std::string(e.second, 'x'));
    ClearPendingBundles();
    ASSERT_EQ(Pack(Packet("00000001.QQQ", kMain, node), kMain, node), 0) << c.expected << console_;
    EXPECT_TRUE(plat::FileExists(Outbound() + "/" + c.expected)) << c.expected;
    // Where the expected name exists beforehand, as with MO9 and MOZ, the flow file line is the
    // better proof that the packet went there.
    EXPECT_NE(dir_.ReadFile("outbound/01180002.FLO").find(c.expected), std::string::npos) << c.expected;
  }

  // A day later the same node gets a Tuesday bundle; Monday's stays.
  (void)RunTool({"rm", "-rf", Outbound()});
  dir_.MakeDir("outbound");
  gConfig.mailOptions = 0;
  ClearPendingBundles();
  ASSERT_EQ(Pack(Packet("00000001.QQQ", kMain, node), kMain, node), 0);
  // A later run of the same day adds to the day's bundle the mailer has not sent.
  StartRun(Day(0) + 3600);
  ASSERT_EQ(Pack(Packet("00000009.QQQ", kMain, node), kMain, node), 0);
  EXPECT_EQ(ZipMembers(Outbound() + "/0000FFFF.MO1"), (std::vector<std::string>{"00000001.PKT", "00000009.PKT"}));
  StartRun(Day(1));
  ASSERT_EQ(Pack(Packet("00000002.QQQ", kMain, node), kMain, node), 0);
  EXPECT_EQ(ListDir(Outbound()), (std::vector<std::string>{"0000FFFF.MO1", "0000FFFF.TU1", "01180002.FLO"}));
  // A pending entry of this day from an attach message counts as taken.
  StartRun(Day(2));
  // The entry belongs to another node and no WE file is on disk, so the 5 expected below can come
  // only from the pending table. It must be added after StartRun, which empties that table.
  ASSERT_TRUE(AddPendingBundle("0000FFFF.WE4", kMain, NodeAddress{2, 280, 99, 0}));
  ASSERT_EQ(Pack(Packet("00000003.QQQ", kMain, node), kMain, node), 0);
  EXPECT_TRUE(plat::FileExists(Outbound() + "/0000FFFF.WE5"));
}

// The limit is compared after a packet is added, so a bundle may end up above it. Traced: MO1
// starts above the limit and is not entered; MO2 starts small, is entered, takes the third packet
// and is dropped; the fourth packet then needs MO3.
TEST_F(PackTest, BundleAtTheSizeLimitLeavesThePendingTable) {
  gConfig.maxBundleSize = 2;
  const NodeAddress node{2, 280, 2, 0};
  // Random bytes do not compress, so 2600 of them keep the zip above a limit of 2 counted in
  // kilobytes. The fixed seed gives the same bytes on each run.
  std::mt19937 rng(7);
  std::string noise(2600, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  ASSERT_EQ(Pack(Packet("00000001.QQQ", kMain, node, noise), kMain, node), 0);
  EXPECT_EQ(PendingBundleCount(), 0u);  // a new bundle already at the limit is not entered
  ASSERT_EQ(Pack(Packet("00000002.QQQ", kMain, node, "small"), kMain, node), 0);
  EXPECT_TRUE(plat::FileExists(Outbound() + "/0000FFFF.MO2"));
  ASSERT_EQ(PendingBundleCount(), 1u);
  ASSERT_EQ(Pack(Packet("00000003.QQQ", kMain, node, noise), kMain, node), 0);
  EXPECT_EQ(ZipMembers(Outbound() + "/0000FFFF.MO2"), (std::vector<std::string>{"00000002.PKT", "00000003.PKT"}));
  EXPECT_EQ(PendingBundleCount(), 0u);  // reached the limit: dropped
  ASSERT_EQ(Pack(Packet("00000004.QQQ", kMain, node, "small"), kMain, node), 0);
  EXPECT_TRUE(plat::FileExists(Outbound() + "/0000FFFF.MO3"));
  // Leaving the pending table does not touch the flow file: all three bundles must stay listed to
  // be sent.
  EXPECT_EQ(dir_.ReadFile("outbound/01180002.FLO"),
            "#" + Outbound() + "/0000FFFF.MO1\r\n#" + Outbound() + "/0000FFFF.MO2\r\n#" +
                Outbound() + "/0000FFFF.MO3\r\n");
}

TEST_F(PackTest, NodeOnLineKeepsThePacketForTheNextRun) {
  const NodeAddress node{2, 280, 2, 0};
  struct Case {
    std::uint16_t mailer;
    std::string flag;  // below the system directory
  };
  const MailerBusyName fd = MailerBusyFlagName(kMailerFrontDoor, node);
  const MailerBusyName im = MailerBusyFlagName(kMailerInterMail, node);
  // Binkley flags lie beside the flow file and are named like it; the other two mailers use
  // checksum names in the semaphore directory. Both spellings of BSY are listed because they are
  // different files where names are case-sensitive.
  const Case cases[] = {
      {kMailerBinkley, "outbound/01180002.BSY"},
      {kMailerBinkley, "outbound/01180002.bsy"},  // binkd's own spelling
      {kMailerBinkley, "outbound/01180002.CSY"},
      {kMailerFrontDoor, "semaphore/" + fd.base + ".`FD"},
      {kMailerInterMail, "semaphore/" + im.base + "." + im.first + "IM"},
  };
  for (const Case& c : cases) {
    console_.clear();
    gConfig.mailer = c.mailer;
    // An empty file is enough: its presence alone marks the node as busy.
    dir_.WriteFile(c.flag, "");
    const std::string pkt = Packet("00000001.QQQ", kMain, node);
    EXPECT_EQ(Pack(pkt, kMain, node), 1) << c.flag;
    EXPECT_NE(console_.find("Node 2:280/2 is on line: cannot compress mail"), std::string::npos) << c.flag;
    // The packet must keep its .QQQ name: as .PKT in the outbound it would no longer be found by
    // the retry.
    EXPECT_TRUE(plat::FileExists(pkt)) << c.flag;
    EXPECT_FALSE(plat::FileExists(Outbound() + "/00000001.PKT")) << c.flag;
    EXPECT_FALSE(plat::FileExists(Outbound() + "/0000FFFF.MO1")) << c.flag;
    // Each flag must go before the next case, so that each one is shown to block by itself.
    ASSERT_EQ(plat::DeleteFile(dir_.Sub(c.flag)), plat::kDosOk);
  }
  // The checksum names: of the text "2:280/2"; of the address record with
  // its bytes upper-cased (node 97 = 0x61 counts as 0x41).
  EXPECT_EQ(fd.base, "E85007E4");
  const MailerBusyName im97 = MailerBusyFlagName(kMailerInterMail, {2, 280, 97, 0});
  EXPECT_EQ(im97.base, "X29B5B1F");
  EXPECT_EQ(im97.first, '5');
  // The tosser's own flag left from a crash does not block.
  gConfig.mailer = kMailerFrontDoor;
  gConfig.mailOptions = kMailBusyFlags;
  // Placed by hand to stand for the leftover. Acquire must take it over rather than fail, and
  // Release must then delete it.
  dir_.WriteFile("semaphore/" + fd.base + ".`MV", "");
  MailerBusy busy;
  ASSERT_TRUE(busy.Acquire(dir_.Sub("semaphore"), kMailerFrontDoor, node, true));
  EXPECT_TRUE(plat::FileExists(dir_.Sub("semaphore/" + fd.base + ".`MV")));
  busy.Release();
  EXPECT_FALSE(plat::FileExists(dir_.Sub("semaphore/" + fd.base + ".`MV")));
}

TEST_F(PackTest, FailedCompressionPutsThePacketBack) {
  const NodeAddress node{2, 280, 2, 0};
  struct Case {
    std::uint8_t method;
    const char* command;
    const char* shown;
  };
  // The commands true and false do nothing but exit with 0 and 1. The row with true shows that
  // exit code 0 is not enough: the bundle itself must have appeared.
  const Case cases[] = {
      {kArcLzh, "", "Archive compression program for LZH method not found"},
      {kArcZip, "no-such-zip -a", "no-such-zip not found"},
      {kArcZip, "false", "Archiving utility for ZIP method reported errorlevel 1"},
      // Exits 0 but makes no bundle.
      {kArcZip, "true", "Archiving utility for ZIP method did not add"},
      {12, "", "Unknown archiving utility requested"},
  };
  for (const Case& c : cases) {
    console_.clear();
    // Method 12 has no entry to set, hence the guard. The cast writes through a read-only view of
    // gConfig, which is itself modifiable. A command stays set for the following rows, so the
    // order of the zip rows matters only in that each sets its own.
    if (c.method <= 9) SetCommand(const_cast<ArchiverEntry&>(*CompressionEntry(gConfig, c.method)), c.command);
    const std::string pkt = Packet("00000001.QQQ", kMain, node);
    EXPECT_EQ(Pack(pkt, kMain, node, Record(c.method)), 1) << c.shown;
    EXPECT_NE(console_.find(c.shown), std::string::npos) << c.shown << console_;
    EXPECT_TRUE(plat::FileExists(pkt)) << c.shown;
    // A flow file line here would announce a bundle that was never made.
    EXPECT_FALSE(plat::FileExists(Outbound() + "/01180002.FLO")) << c.shown;
    // The busy flag has to be released on the failure path too, or the node would stay blocked for
    // later attempts.
    EXPECT_FALSE(plat::FileExists(Outbound() + "/01180002.BSY")) << c.shown;
  }
  // An existing bundle that the archiver leaves as it was is no success either.
  SetCommand(gConfig.zip, "zip -j -q");
  // Makes a real bundle first. With it in place the mere existence of the file proves nothing, so
  // the last pack must notice that the archiver left it unchanged.
  ASSERT_EQ(Pack(Packet("00000002.QQQ", kMain, node), kMain, node), 0);
  SetCommand(gConfig.zip, "true");
  const std::string pkt = Packet("00000003.QQQ", kMain, node);
  EXPECT_EQ(Pack(pkt, kMain, node), 1);
  EXPECT_TRUE(plat::FileExists(pkt));
}

TEST_F(PackTest, ViaRoutingAndRetryOfLeftPackets) {
  // The packet for 2:280/2 travels via 2:280/9.
  NodeRecord viaRecord = Record(kArcArj, 1);
  viaRecord.node = NodeAddress{2, 280, 9, 0};
  NodeRecord routed = Record();
  routed.viaNode = viaRecord.node;
  NodeTable& t = TosserTables().nodes;
  // The global table now points at a local variable, so it has to be reset below before the test
  // ends.
  t.records = &viaRecord;
  t.count = 1;
  // The routed record asks for ZIP and status 0, yet the result follows the via node throughout:
  // ARJ, .HLO for status 1, and node 1-9 = -8 = FFF8 in the bundle name.
  ASSERT_EQ(Pack(Packet("00000001.QQQ", kMain, {2, 280, 2, 0}), kMain, {2, 280, 2, 0}, routed), 0);
  EXPECT_TRUE(plat::FileExists(Outbound() + "/01180009.HLO"));
  EXPECT_EQ(DetectArchiveType(Outbound() + "/0000FFF8.MO1"), kArcArj);
  t.records = nullptr;
  t.count = 0;

  // Left packets: origin and destination from the header; read-only skipped.
  const std::string a = Packet("0000000A.QQQ", kMain, {2, 280, 3, 0});
  const std::string b = Packet("0000000B.QQQ", kMain, {2, 280, 4, 0});
  ASSERT_EQ(plat::SetReadOnly(b, true), plat::kDosOk);
  console_.clear();
  RetryPendingPackets();
  EXPECT_NE(console_.find("Retrying to compress outgoing mailpacket(s)"), std::string::npos);
  EXPECT_FALSE(plat::FileExists(a));
  // 1-3 = -2 gives FFFE. The read-only packet for node 4 would have made FFFD, which must not
  // appear.
  EXPECT_TRUE(plat::FileExists(Outbound() + "/0000FFFE.MO1"));
  EXPECT_TRUE(plat::FileExists(b));
  EXPECT_FALSE(plat::FileExists(Outbound() + "/0000FFFD.MO1"));
  (void)plat::SetReadOnly(b, false);
}

// Empty means already sent. Today's empty bundle is kept because its name tells the next pack
// which sequence character is taken; on other days it has no such use.
TEST_F(PackTest, HousekeepingOfSentBundles) {
  // Monday run: empty bundles of other days go, today's and full ones stay.
  for (const char* f : {"outbound/0000FFFF.SU1", "outbound/0000FFFF.MO1", "outbound.003/00640005.SA2",
                        "outbound/01180002.pnt/E6985FDC.FR1"})
    dir_.WriteFile(f, "");
  dir_.WriteFile("outbound/0000FFFE.TU1", "still to send");
  dir_.WriteFile("outbound/01180003.pnt/00000001.FLO", "#x\r\n");
  CleanOutbound();
  // 01180002.pnt is gone because its only file was removed, while 01180003.pnt stays for the flow
  // file in it.
  EXPECT_EQ(ListDir(Outbound()),
            (std::vector<std::string>{"0000FFFE.TU1", "0000FFFF.MO1", "01180003.pnt"}));
  EXPECT_EQ(ListDir(dir_.Sub("outbound.003")), std::vector<std::string>{});

  // D'Bridge: a bundle without its attach message goes (other days) or is
  // cut to 0 bytes (today), keeping its name for the day.
  gConfig.mailer = kMailerDBridge;
  dir_.WriteFile("outbound/0000FFFF.MO2", "sent");
  dir_.WriteFile("outbound/0000FFFF.MO3", "pending");
  // Entered in lower case on purpose: the match with the name on disk must ignore case, or this
  // unsent bundle would be cut to 0 bytes.
  ASSERT_TRUE(AddPendingBundle("0000ffff.mo3", kMain, {2, 280, 2, 0}));
  CleanOutbound();
  // TU1 disappears now although it has content: under this mailer a missing pending entry, not the
  // size, marks a bundle as sent. MO2 fails the same test but is of today, so only its content
  // goes.
  EXPECT_EQ(ListDir(Outbound()), (std::vector<std::string>{"0000FFFF.MO1", "0000FFFF.MO2",
                                                           "0000FFFF.MO3", "01180003.pnt"}));
  EXPECT_EQ(dir_.ReadFile("outbound/0000FFFF.MO2"), "");
  EXPECT_EQ(dir_.ReadFile("outbound/0000FFFF.MO3"), "pending");
}


// With this mailer a bundle is announced by a netmail message whose subject is the bundle's path,
// not by a flow file. Those messages are also the only memory of pending bundles from one run to
// the next.
TEST_F(PackTest, AttachMessagesAnnounceBundlesAndRegisterAsPendingNextRun) {
  gConfig.mailer = kMailerFrontDoor;
  InstallBundleHooks();
  const NodeAddress other{1, 100, 7, 0}, point{2, 280, 2, 7};
  NodeRecord crashDirect = Record(kArcZip, 4);
  SetFixedText(crashDirect.sysopName, sizeof crashDirect.sysopName, "Far Away");
  ASSERT_EQ(Pack(Packet("00000001.QQQ", kMain, other), kMain, other, crashDirect), 0) << console_;
  ASSERT_EQ(Pack(Packet("00000002.QQQ", kMain, point), kMain, point, Record(kArcArj, 1)), 0) << console_;
  const std::string otherBundle = Outbound() + "/" + BundleBaseName(kMain, other, crashDirect, kMain) + ".MO1";
  // The point's bundle lies in the outbound itself; the .pnt directory belongs to the Binkley
  // layout.
  const std::string pointBundle = Outbound() + "/E6985FDC.MO1";
  EXPECT_TRUE(plat::FileExists(otherBundle));
  EXPECT_TRUE(plat::FileExists(pointBundle));
  EXPECT_NE(console_.find("Sending new mail from 2:280/1 to 1:100/7"), std::string::npos);

  struct Expect {
    const char* file;
    const char* to;
    std::string subject;
    std::uint16_t attribute;
    const char* flags;
  };
  // The attributes differ in one bit: 0x0193 has the crash bit 0x0002 and 0x0391 the hold bit
  // 0x0200. The addressee is the record's sysop name, or SysOp when that is empty. The string
  // literals are split after \x01 because the F of FLAGS would otherwise be read as a further hex
  // digit.
  const Expect expected[] = {
      {"netmail/1.MSG", "Far Away", otherBundle, 0x0193, "\x01" "FLAGS TFS DIR\r"},
      {"netmail/2.MSG", "SysOp", pointBundle, 0x0391, "\x01" "FLAGS TFS\r"},
  };
  for (const Expect& e : expected) {
    const std::string image = dir_.ReadFile(e.file);
    // Guards the fixed offsets below: sender at 0, addressee at 36, subject at 72, attribute at
    // 186 with its low byte first, and the text from 190 on.
    ASSERT_GT(image.size(), 190u) << e.file;
    EXPECT_EQ(std::string(image.c_str()), "ARCmail") << e.file;
    EXPECT_EQ(std::string(image.c_str() + 36), e.to) << e.file;
    EXPECT_EQ(std::string(image.c_str() + 72), e.subject) << e.file;
    EXPECT_EQ(static_cast<unsigned char>(image[186]) | (static_cast<unsigned char>(image[187]) << 8),
              e.attribute)
        << e.file;
    EXPECT_NE(image.find(e.flags, 190), std::string::npos) << e.file;
  }

  // The next run's netmail scan finds both as pending bundles; a further
  // packet goes into the same bundle without a new attach message.
  StartRun(Day(0) + 600);
  ScanNetmailDirectory(true);
  // StartRun emptied the table, so both entries must have been rebuilt from the messages.
  ASSERT_EQ(PendingBundleCount(), 2u);
  EXPECT_EQ(PendingBundleAt(1).destination, point);
  console_.clear();
  // The record now says ZIP while the waiting bundle is ARJ; adding with the wrong program would
  // spoil it or fail.
  ASSERT_EQ(Pack(Packet("00000003.QQQ", kMain, point), kMain, point, Record(kArcZip, 1)), 0);
  EXPECT_NE(console_.find("Mail bundle already going from 2:280/1 to 2:280/2.7"), std::string::npos);
  EXPECT_EQ(DetectArchiveType(pointBundle), kArcArj);  // the bundle's own method, not the node's
  EXPECT_FALSE(plat::FileExists(dir_.Sub("netmail/3.MSG")));
  EXPECT_TRUE(plat::FileExists(dir_.Sub("netmail/2.MSG")));
}


TEST_F(PackTest, RoundTripThroughEachDebianArchiver) {
  const NodeAddress node{2, 280, 2, 0};
  const std::uint8_t methods[] = {kArcZip, kArcArj, kArcArc};
  for (const std::uint8_t method : methods) {
    (void)RunTool({"rm", "-rf", Outbound()});
    dir_.MakeDir("outbound");
    ClearPendingBundles();
    // The texts differ by method and by packet, so swapped members or leftovers of an earlier
    // round would be noticed.
    const std::string a = bundle_test::PacketBody(std::string("first-") + ArchiveMethodName(method), 5000);
    const std::string b = bundle_test::PacketBody(std::string("second-") + ArchiveMethodName(method), 300);
    ASSERT_EQ(Pack(Packet("0000AAA1.QQQ", kMain, node, a), kMain, node, Record(method)), 0) << console_;
    ASSERT_EQ(Pack(Packet("0000AAA2.QQQ", kMain, node, b), kMain, node, Record(method)), 0) << console_;
    const std::string bundle = Outbound() + "/0000FFFF.MO1";
    EXPECT_EQ(DetectArchiveType(bundle), method);
    const std::string received = Inbound() + "/0000FFFF.MO1";
    ASSERT_EQ(plat::RenameFile(bundle, received), plat::kDosOk);
    std::vector<plat::DirEntry> e;
    // UnpackBundle wants the directory entry as well as the path, so the moved file is looked up
    // as a scan of the inbound would find it.
    ASSERT_EQ(plat::FindFiles(Inbound(), "0000FFFF.MO1", e), plat::kDosOk);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(UnpackBundle(received, e[0]), 0) << ArchiveMethodName(method) << console_;
    // Only the two packets remain: a bundle that unpacked well is removed from the inbound.
    EXPECT_EQ(ListDir(Inbound()), (std::vector<std::string>{"0000AAA1.PKT", "0000AAA2.PKT"}));
    // Packet put a header before the body, so it is cut off before comparing.
    EXPECT_EQ(dir_.ReadFile("inbound/0000AAA1.PKT").substr(kPacketHeaderSize), a) << ArchiveMethodName(method);
    EXPECT_EQ(dir_.ReadFile("inbound/0000AAA2.PKT").substr(kPacketHeaderSize), b) << ArchiveMethodName(method);
    (void)plat::DeleteFile(Inbound() + "/0000AAA1.PKT");
    (void)plat::DeleteFile(Inbound() + "/0000AAA2.PKT");
  }
}

TEST_F(PackTest, AttachMailerEndOfCycleBundleIsAddedToOrMadeAnew) {
  // Without extended names a non-empty bundle ending in 9 takes the next
  // packet of a later run; an empty one is deleted and made anew.
  gConfig.mailer = kMailerDBridge;
  const NodeAddress node{2, 280, 2, 0};
  dir_.WriteFile("outbound/0000AAA0.PKT", bundle_test::PacketBody("old"));
  // The bundle is built by hand and is not in the pending table, just like one left by an earlier
  // run. Its loose packet is deleted next so that the directory listing below shows the bundle
  // alone.
  ASSERT_TRUE(RunTool({"zip", "-j", "-q", Outbound() + "/0000FFFF.MO9", Outbound() + "/0000AAA0.PKT"}));
  ASSERT_EQ(plat::DeleteFile(Outbound() + "/0000AAA0.PKT"), plat::kDosOk);
  ASSERT_EQ(Pack(Packet("0000AAA1.QQQ", kMain, node), kMain, node), 0) << console_;
  EXPECT_EQ(ZipMembers(Outbound() + "/0000FFFF.MO9"), (std::vector<std::string>{"0000AAA0.PKT", "0000AAA1.PKT"}));
  EXPECT_EQ(ListDir(Outbound()), (std::vector<std::string>{"0000FFFF.MO9"}));

  // Clears the entry made by the first pack, so that the choice is made from the empty file on
  // disk.
  StartRun(Day(0) + 60);
  ASSERT_EQ(plat::DeleteFile(Outbound() + "/0000FFFF.MO9"), plat::kDosOk);
  dir_.WriteFile("outbound/0000FFFF.MO9", "");
  ASSERT_EQ(Pack(Packet("0000AAA2.QQQ", kMain, node), kMain, node), 0) << console_;
  EXPECT_EQ(ZipMembers(Outbound() + "/0000FFFF.MO9"), (std::vector<std::string>{"0000AAA2.PKT"}));
  // The new bundle gets its own attach message, though its name is the same as before.
  EXPECT_TRUE(plat::FileExists(dir_.Sub("netmail/2.MSG")));
}

}  // namespace
}  // namespace morvo
