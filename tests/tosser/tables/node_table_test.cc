// The node table: loading, the lookup by address, the default record,
// saving without losing bytes or records, and run node preparation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/dos_file.h"
#include "tests/tosser/tables/tables_test_util.h"

namespace morvo::tables_test {
namespace {

using NodeTableTest = TablesTest;

// Returns a copy that the caller owns; passed as a temporary, it lasts until the end of the full
// expression, long enough for the decoder called with it.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A node file of `count` records of `recordSize` bytes behind a header of
// `headerSize` bytes; every byte of every record not set by the codec is a
// recognisable pattern, and so are the header bytes after the 50 known.
std::string NodeFileImage(std::size_t count, std::uint16_t recordSize, std::uint16_t headerSize) {
  std::vector<std::uint8_t> image(headerSize + count * recordSize);
  // Values run from 0x80 to 0xE0, so no pattern byte is zero. The period of 97 is out of step with
  // records of 96 or 100 bytes, so the same offset differs between neighbours: with a 64-byte
  // header and 100-byte records, the fill puts 0xC0 at the start of record 0 and 0xC3 at the start
  // of record 1.
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(0x80 + i % 97);
  RecordFileHeader h = NewRecordFileHeader(kNodeFile, 1000);
  h.headerSize = headerSize;
  h.recordSize = recordSize;
  h.totalRecords = static_cast<std::uint16_t>(count);
  EncodeRecordFileHeader(h, image);
  for (std::size_t i = 0; i < count; ++i) {
    MutableBytes rec(image.data() + headerSize + i * recordSize, recordSize);
    NodeRecord n;
    // Decoding first means that the two fields set below are the intended changes, while the
    // remaining fields go back as they were read.
    DecodeNodeRecord(rec, n);
    n.node = Addr(2, 500, static_cast<std::uint16_t>(i + 1));
    n.capability = kCapabilityType2Plus;
    EncodeNodeRecord(n, rec);
  }
  return std::string(image.begin(), image.end());
}

// The three texts fill their fields without a NUL. The load keeps one byte less than each field
// holds, so 35, 16 and 8 characters remain and the fields can be read as C strings.
TEST_F(NodeTableTest, LoadCutsTextsAndSetsTheDefaultRecord) {
  // Set before the load, which takes the default archiver into defaultRecord.
  gConfig.defaultArc = kArcArj;
  NodeRecord n = Node(Addr(2, 280, 2));
  std::memset(n.sysopName, 'S', sizeof n.sysopName);
  std::memset(n.password, 'P', sizeof n.password);
  std::memset(n.packetPwd, 'K', sizeof n.packetPwd);
  WriteNodeFile(dir.path(), {n});
  LoadNodeTable(tables.nodes, dir.path());
  ASSERT_EQ(tables.nodes.count, 1u);
  const NodeRecord& r = tables.nodes.records[0];
  EXPECT_EQ(std::string(r.sysopName), std::string(35, 'S'));
  EXPECT_EQ(std::string(r.password), std::string(16, 'P'));
  EXPECT_EQ(std::string(r.packetPwd), std::string(8, 'K'));
  const NodeRecord& d = tables.nodes.defaultRecord;
  EXPECT_EQ(d.options, kNodeActive);
  EXPECT_EQ(d.capability, kCapabilityType2Plus);
  EXPECT_EQ(d.archiver, kArcArj);
  EXPECT_EQ(d.node, NodeAddress{});
  EXPECT_TRUE(IsDefaultNodeRecord(d));
}

TEST_F(NodeTableTest, FindNodeRecordMatchesAllFieldsOrAnyZone) {
  WriteNodeFile(dir.path(), {Node(Addr(1, 280, 2)), Node(Addr(2, 280, 2)), Node(Addr(2, 280, 2, 1)),
                             Node(Addr(2, 280, 2))});
  LoadNodeTable(tables.nodes, dir.path());
  NodeTable& t = tables.nodes;
  // 0:280/2.1 shows two rules at once: the zone is ignored, but records 0 and 1 have no point, so
  // record 2 is the first that fits. Matching any zone works one way: 3:280/2 finds none of the
  // records.
  struct Case {
    NodeAddress address;
    int expected;  // record index, -1 = the default record
  } cases[] = {
      {Addr(2, 280, 2), 1},                           // the first of two equal records
      {Addr(1, 280, 2), 0},    {Addr(0, 280, 2), 0},  // zone 0: any zone, first match
      {Addr(2, 280, 2, 1), 2},                        // the point is compared
      {Addr(0, 280, 2, 1), 2}, {Addr(3, 280, 2), -1}, {Addr(2, 280, 3), -1},
  };
  for (const Case& c : cases) {
    NodeRecord& r = FindNodeRecord(t, c.address);
    if (c.expected < 0) {
      EXPECT_EQ(&r, &t.defaultRecord) << FormatAddress(c.address);
    } else {
      // Compared by address, not by content: records 1 and 3 are equal, and the pointer alone
      // tells which one was found.
      EXPECT_EQ(&r, &t.records[c.expected]) << FormatAddress(c.address);
    }
  }
}

// The file is 64 + 520 * 100 = 52064 bytes long and has eight records more than the table takes,
// so a save that wrote out just the table would lose the rest.
TEST_F(NodeTableTest, SaveKeepsUnknownBytesAndRecordsBeyondTheTable) {
  // 520 records of 100 bytes behind a 64-byte header (a later version).
  const std::string before = NodeFileImage(520, 100, 64);
  dir.WriteFile("MORVO.NOD", before);
  LoadNodeTable(tables.nodes, dir.path());
  ASSERT_EQ(tables.nodes.count, 512u);
  SetFixedText(tables.nodes.records[3].packetPwd, sizeof tables.nodes.records[3].packetPwd,
               "SECRET");
  ASSERT_EQ(SaveNodeTable(tables.nodes, dir.path()), 1);

  const std::string after = dir.ReadFile("MORVO.NOD");
  ASSERT_EQ(after.size(), before.size()) << "the file never shrinks";
  RecordFileHeader h;
  DecodeRecordFileHeader(Bytes(after), h);
  EXPECT_EQ(h.totalRecords, 520);
  EXPECT_EQ(h.headerSize, 64);
  EXPECT_EQ(h.recordSize, 100);
  EXPECT_EQ(after.substr(50, 14), before.substr(50, 14)) << "header bytes past the 50 known";
  // Record 3 changed only in its packet password (and the forced NULs,
  // which the pattern bytes there did not have).
  const std::size_t r3 = 64 + 3 * 100;
  for (std::size_t i = 0; i < 100; ++i) {
    const std::size_t at = r3 + i;
    const bool pwd = i >= node_rec::packetPwd.off && i < node_rec::packetPwd.end();
    const bool forcedNul = i == node_rec::sysopName.end() - 1 || i == node_rec::password.end() - 1;
    const bool signature = i < 2;
    if (!pwd && !forcedNul && !signature) {
      EXPECT_EQ(after[at], before[at]) << "record 3 byte " << i;
    }
  }
  EXPECT_EQ(after.substr(r3 + node_rec::packetPwd.off, 7), std::string("SECRET\0", 7));
  EXPECT_EQ(after.substr(r3 + 96, 4), before.substr(r3 + 96, 4)) << "bytes past the 96 known";
  // 64 + 512 * 100 = 51264, which leaves 800 bytes, records 512 to 519.
  const std::size_t beyond = 64 + 512 * 100;
  EXPECT_EQ(after.substr(beyond), before.substr(beyond)) << "records past the 512th";
}

TEST_F(NodeTableTest, NothingIsSavedWithoutAWholeLoad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteNodeFile(dir.path(), {Node(Addr(2, 280, 2))});
  const std::string before = dir.ReadFile("MORVO.NOD");
  // A table that was never loaded must not pass for an empty one: writing it out would cost the
  // records on disk.
  NodeTable never;
  EXPECT_EQ(SaveNodeTable(never, dir.path()), 0);
  EXPECT_EQ(dir.ReadFile("MORVO.NOD"), before);

  // A file whose header promises more records than it holds.
  std::string cut = NodeFileImage(4, 96, 50);
  // 50 + 2 * 96 + 10 = 252 bytes: two whole records and a stub of a third, under a header that
  // counts four.
  cut.resize(50 + 2 * 96 + 10);
  dir.WriteFile("MORVO.NOD", cut);
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(1), "Bad or old node file");
  EXPECT_EQ(dir.ReadFile("MORVO.NOD"), cut);

  dir.WriteFile("MORVO.NOD", std::string(50, 'x'));
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(1), "Bad or old node file");
}

TEST_F(NodeTableTest, SaveRewritesTheTableAndNeverDropsTheCount) {
  WriteNodeFile(dir.path(), {Node(Addr(2, 280, 2)), Node(Addr(2, 280, 3))});
  LoadNodeTable(tables.nodes, dir.path());
  tables.nodes.records[1].options = 0;  // the AreaMgr made the node passive
  ASSERT_EQ(SaveNodeTable(tables.nodes, dir.path()), 1);
  // A second table filled from disk, so the checks see what was saved and not what is still in
  // memory. TearDown does not know it, hence the explicit FreeNodeTable.
  NodeTable again;
  LoadNodeTable(again, dir.path());
  ASSERT_EQ(again.count, 2u);
  EXPECT_EQ(again.records[1].options, 0);
  EXPECT_EQ(again.records[0].node, Addr(2, 280, 2));
  FreeNodeTable(again);
}

TEST_F(NodeTableTest, InitRunNodeAndFakenet) {
  gConfig.akaList[0] = AkaEntry{Addr(2, 280, 1), 30001};
  gConfig.akaList[2] = AkaEntry{Addr(2, 281, 10, 4), 0};  // a point address without fakenet
  gConfig.akaList[3] = AkaEntry{Addr(2, 282, 1), 0};
  gConfig.akaList[4] = AkaEntry{Addr(2, 283, 1, 9), 30009};
  WriteNodeFile(
      dir.path(),
      {Node(Addr(2, 280, 1, 5), kCapabilityStoneAge), Node(Addr(2, 280, 1, 6)),
       Node(Addr(2, 282, 1, 3), kCapabilityStoneAge), Node(Addr(2, 290, 1), kCapabilityStoneAge)});
  LoadNodeTable(tables.nodes, dir.path());
  // For a Stone Age node, a fakenet turns an address with a point into one without: the net
  // becomes the fakenet number and the node becomes the point number. So 2:280/1.5 with 30001
  // becomes 2:30001/5, and our own 2:283/1.9 with 30009 becomes 2:30009/9. Where the number is 0
  // the address stays as it is and a warning is logged.
  struct Case {
    const char* what;
    NodeAddress address;
    int aka;
    NodeAddress origin, dest;
    int fakenet;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"Stone Age point of ours, fakenet defined", Addr(2, 280, 1, 5), 0, Addr(2, 280, 1),
       Addr(2, 30001, 5), 1, nullptr},
      {"Type 2+ point keeps its point", Addr(2, 280, 1, 6), 0, Addr(2, 280, 1), Addr(2, 280, 1, 6),
       0, nullptr},
      {"Stone Age point of an address without fakenet", Addr(2, 282, 1, 3), 3, Addr(2, 282, 1),
       Addr(2, 282, 1, 3), 0, "Warning: Fakenet not defined but required for AKA 3"},
      {"Stone Age point served by the main address without fakenet", Addr(2, 282, 1, 3), 0,
       Addr(2, 280, 1), Addr(2, 282, 1, 3), 0,
       "Warning: Fakenet not defined but required for the main node number"},
      {"Stone Age node served from our point address", Addr(2, 290, 1), 2, Addr(2, 281, 10, 4),
       Addr(2, 290, 1), 0, "Warning: Fakenet not defined but required for AKA 2"},
      {"Stone Age node served from our point with fakenet", Addr(2, 290, 1), 4, Addr(2, 30009, 9),
       Addr(2, 290, 1), 0, nullptr},
  };
  for (const Case& c : cases) {
    RunNode node;
    ::testing::internal::CaptureStdout();
    const int warnings = InitRunNode(tables.nodes, node, c.aka, c.address);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(node.packetOrigin, c.origin) << c.what;
    EXPECT_EQ(node.packetDest, c.dest) << c.what;
    EXPECT_EQ(node.address, c.address) << c.what;
    // Tells of a changed destination; the last case changes the origin alone and expects 0.
    EXPECT_EQ(node.fakenet, c.fakenet) << c.what;
    EXPECT_EQ(node.aka, c.aka) << c.what;
    EXPECT_EQ(warnings, c.warning ? 1 : 0) << c.what;
    if (c.warning) {
      EXPECT_NE(log.find(c.warning), std::string::npos) << c.what << ": " << log;
    }
  }
}

TEST_F(NodeTableTest, InitRunNodeChoosesTheAkaByUseAka) {
  gConfig.akaList[1].address = Addr(1, 100, 1);
  gConfig.akaList[2].address = Addr(2, 281, 1);
  NodeRecord pinned = Node(Addr(2, 281, 5));
  // useAka counts from 1, so 2 means akaList[1]. By zone and net 2:281/5 would match akaList[2],
  // so the result 1 shows that the record's own choice comes first.
  pinned.useAka = 2;  // own address 1
  NodeRecord unusable = Node(Addr(2, 281, 6));
  // Entry 8 of akaList is empty, so the choice falls back to the address in the same zone and net,
  // akaList[2].
  unusable.useAka = 9;  // own address 8 is not in use
  WriteNodeFile(dir.path(), {pinned, unusable});
  LoadNodeTable(tables.nodes, dir.path());
  // One RunNode serves all three calls, so each call must overwrite the aka left by the one
  // before.
  RunNode node;
  (void)InitRunNode(tables.nodes, node, -1, Addr(2, 281, 5));
  EXPECT_EQ(node.aka, 1);
  (void)InitRunNode(tables.nodes, node, -1, Addr(2, 281, 6));
  EXPECT_EQ(node.aka, 2) << "same zone and net";
  ::testing::internal::CaptureStdout();
  (void)InitRunNode(tables.nodes, node, -1, Addr(3, 1, 1));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Warning: Node 3:1/1 is not defined"),
            std::string::npos);
  EXPECT_EQ(node.aka, 0) << "no match: the main address";
}

}  // namespace
}  // namespace morvo::tables_test
