// The area table: entries, connection sets, run node list, lookups and the
// fatal conditions of loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "tests/tosser/tables/tables_test_util.h"

namespace morvo::tables_test {
namespace {

using AreaTableTest = TablesTest;

// Writes node and area files into a temporary directory, loads them and checks the tables built
// from them. Areas keep the order of the file, which the lookup by tag relies on. Loading also
// builds the run node list, and the position of a node in that list is its bit number in an area's
// connection set. Errors that end the run are tested in a child process, by exit code and message.
TEST_F(AreaTableTest, EntriesTakeTheirFieldsFromTheRecords) {
  AreaRecord a = Area("ALPHA", {Addr(2, 280, 2)});
  // The '^' marks the alias and is not part of it. The rest is stored in upper case, as OLD.TAG_9.
  SetFixedText(a.comment, sizeof a.comment, "^old.Tag_9");
  SetFixedText(a.jamPath, sizeof a.jamPath, "/var/spool/jam/alpha");
  a.board = 201;
  a.writeLevel = 77;
  a.alsoSeenBy = 0x0005;
  a.options = kAreaActive | kAreaRunTimeMark | kAreaTinySeenBy;
  AreaRecord b = Area("beta", {Addr(2, 280, 2)});
  SetFixedText(b.comment, sizeof b.comment, "not an alias ^");
  b.board = 12;
  AreaRecord c = Area("GAMMA");
  SetFixedText(c.originLine, sizeof c.originLine, "Another origin");
  WriteNodeFile(dir.path(), {Node(Addr(2, 280, 2))});
  WriteAreaFile(dir.path(), {a, b, c});

  EXPECT_EQ(Load(), 0);
  ASSERT_EQ(tables.areas.count, 3u);
  const AreaEntry& ea = tables.areas.entries[0];
  EXPECT_STREQ(ea.tag, "ALPHA");
  EXPECT_STREQ(ea.aliasTag, "OLD.TAG_9");
  EXPECT_STREQ(ea.jamPath, "/var/spool/jam/alpha");
  EXPECT_EQ(ea.board, 200) << "a board above 200 is taken as 200";
  EXPECT_EQ(ea.writeLevel, 77);
  EXPECT_EQ(ea.extraAkas, 0x0005);
  EXPECT_EQ(ea.options, kAreaActive | kAreaTinySeenBy) << "the run-time mark is cleared";
  // The CRC is taken over the upper-case tag, so "alpha" here and "BETA" below give the same
  // values as the stored ALPHA and beta.
  EXPECT_EQ(ea.tagCrc, UpperCrc("alpha", 0));
  const AreaEntry& eb = tables.areas.entries[1];
  EXPECT_STREQ(eb.aliasTag, "") << "only a comment that begins with '^' names an alias";
  EXPECT_EQ(eb.board, 12);
  EXPECT_EQ(eb.tagCrc, UpperCrc("BETA", 0));
  // Equal origin lines are stored once.
  EXPECT_EQ(ea.originLine, eb.originLine);
  EXPECT_STREQ(ea.originLine, "A test system");
  EXPECT_STREQ(tables.areas.entries[2].originLine, "Another origin");
  // Three areas, but just two different origin lines.
  EXPECT_EQ(tables.areas.originCount, 2u);

  EXPECT_EQ(FindAreaByAlias(tables.areas, "Old.TAG_9"), 0);
  // The beginning of an alias is no match.
  EXPECT_EQ(FindAreaByAlias(tables.areas, "OLD.TAG"), -1);
  EXPECT_EQ(FindAreaByTag(tables.areas, "Beta"), 1);
}

TEST_F(AreaTableTest, OverlongTextsAreCutToTheirFields) {
  AreaRecord a = Area("X");
  // Fills the field to its last byte and leaves no terminating zero, so the loader has to stop at
  // the length of the field.
  std::memset(a.areaName, 'T', sizeof a.areaName);
  std::memset(a.comment, 'C', sizeof a.comment);
  a.comment[0] = '^';
  std::memset(a.originLine, 'o', sizeof a.originLine);
  WriteAreaFile(dir.path(), {a});
  (void)Load();
  const AreaEntry& e = tables.areas.entries[0];
  EXPECT_EQ(std::string(e.tag), std::string(50, 'T'));
  // The '^' takes the first of the 50 characters used and is dropped, which leaves 49.
  EXPECT_EQ(std::string(e.aliasTag), std::string(49, 'C'));
  EXPECT_EQ(std::string(e.originLine), std::string(58, 'o'));
}

// The setup program writes the file in the case-blind order of unsigned
// bytes with a-z folded to A-Z. '_' (0x5F) and '^' (0x5E) lie between the
// upper-case letters and the lower-case ones, so a comparison that folds to
// lower case, or one on signed chars, would mis-order them and the binary
// search would miss areas.
TEST_F(AreaTableTest, BinarySearchFindsEveryTagOfAFileInCaseBlindOrder) {
  std::vector<std::string> tags = {
      "ZZ",       "Z_",      "z^",     "_",      "^",         "A_B",       "A^B",
      "AB",       "ab1",     "A1",     "1A",     "0",         "9",         "FIDO_TEST",
      "FIDO^OLD", "FIDO.ZZ", "fido_2", "FIDO-X", "R50.SYSOP", "R50_SYSOP", "\xC4XT",
      "\x80HIGH", "Ab_",     "aB^",    "TAG{",   "TAG`",      "TAG@",      "TAG~"};
  // The order the setup program writes, made here without the code under
  // test: the ASCII upper-cased bytes, compared as unsigned values
  // (std::string compares its chars as unsigned char).
  auto upper = [](std::string t) {
    for (char& ch : t) {
      // Folds a-z and nothing else. Bytes from 0x80 up stay as they are, as they do in the file.
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    }
    return t;
  };
  // No two tags are equal after folding, so the order is unambiguous and the index in this list is
  // the index expected from the lookup.
  std::sort(tags.begin(), tags.end(),
            [&](const std::string& x, const std::string& y) { return upper(x) < upper(y); });
  // The order itself: '^' and '_' sort after every letter.
  auto pos = [&](const std::string& t) {
    // Gives the position after folding and sorting, for a tag spelled as in the list above. A tag
    // not in the list would give tags.size().
    return std::find(tags.begin(), tags.end(), t) - tags.begin();
  };
  EXPECT_LT(pos("ZZ"), pos("^"));
  EXPECT_LT(pos("^"), pos("_"));
  EXPECT_LT(pos("A1"), pos("AB"));
  EXPECT_LT(pos("AB"), pos("A^B"));
  EXPECT_LT(pos("A^B"), pos("A_B"));
  EXPECT_LT(pos("TAG~"), pos("\x80HIGH")) << "bytes from 0x80 up sort last (unsigned)";

  std::vector<AreaRecord> areas;
  for (const std::string& t : tags) areas.push_back(Area(t.c_str()));
  WriteAreaFile(dir.path(), areas);
  (void)Load();
  ASSERT_EQ(tables.areas.count, tags.size());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::string mixed = tags[i];
    for (std::size_t k = 0; k < mixed.size(); ++k) {
      char& ch = mixed[k];
      // Lower case at even positions, upper case at odd ones: FIDO_TEST becomes fIdO_TeSt. The
      // lookup must find the same entry for both spellings.
      if (k % 2 == 0 && ch >= 'A' && ch <= 'Z')
        ch = static_cast<char>(ch + 32);
      else if (k % 2 == 1 && ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 32);
    }
    EXPECT_EQ(FindAreaByTag(tables.areas, tags[i]), static_cast<int>(i)) << tags[i];
    EXPECT_EQ(FindAreaByTag(tables.areas, mixed), static_cast<int>(i)) << mixed;
  }
  // Misses at the edges of the search: before the first tag (the empty one), after the last
  // ("\xFF"), the beginning of an existing tag ("FIDO") and an existing tag with more after it
  // ("FIDO_TEST2").
  for (const char* absent : {"", "A", "ZZZ", "FIDO", "TAG", "\xFF", "__", "FIDO_TEST2"}) {
    EXPECT_EQ(FindAreaByTag(tables.areas, absent), -1) << absent;
  }
}

TEST_F(AreaTableTest, ConnectionSetsAndRunNodes) {
  gConfig.akaList[1].address = Addr(1, 100, 5);
  std::vector<NodeAddress> full;
  for (std::uint16_t i = 0; i < 64; ++i)
    full.push_back(Addr(2, 281, static_cast<std::uint16_t>(i + 1)));
  AreaRecord wide = Area("A.WIDE", full);
  AreaRecord same = Area("B.SAME", {Addr(2, 281, 1), Addr(2, 281, 2)});
  AreaRecord other = Area("C.OTHER", {Addr(2, 281, 1)});
  // Makes node 2:281/1 a link under a second origin address, which needs a run node of its own
  // because its packets carry another sender.
  other.originAka = 1;
  AreaRecord twice = Area("D.TWICE", {Addr(2, 281, 3), Addr(2, 281, 3)});
  std::vector<NodeRecord> nodes;
  for (const NodeAddress& a : full) nodes.push_back(Node(a));
  WriteNodeFile(dir.path(), nodes);
  WriteAreaFile(dir.path(), {wide, same, other, twice});

  EXPECT_EQ(Load(), 0);
  const AreaEntry* e = tables.areas.entries;
  EXPECT_EQ(e[0].connectedCount, 64) << "all 64 listed nodes are connected";
  // The first area in the file brings in the first run nodes, so its 64 links have the numbers 0
  // to 63.
  for (std::size_t i = 0; i < 64; ++i) EXPECT_TRUE(e[0].connections.Test(i));
  // Same node, same origin AKA: one run node. Another AKA: a second one.
  EXPECT_EQ(tables.runNodes.count, 65u);
  const int n1 = FindRunNode(tables.runNodes, Addr(2, 281, 1), 0);
  const int n1aka1 = FindRunNode(tables.runNodes, Addr(2, 281, 1), 1);
  ASSERT_GE(n1, 0);
  ASSERT_GE(n1aka1, 0);
  EXPECT_NE(n1, n1aka1);
  EXPECT_TRUE(e[1].connections.Test(static_cast<std::size_t>(n1)));
  EXPECT_TRUE(e[2].connections.Test(static_cast<std::size_t>(n1aka1)));
  EXPECT_FALSE(e[2].connections.Test(static_cast<std::size_t>(n1)));
  const RunNode& r = tables.runNodes.nodes[n1aka1];
  EXPECT_EQ(r.aka, 1);
  EXPECT_EQ(r.packetOrigin, Addr(1, 100, 5));
  EXPECT_EQ(r.packetDest, Addr(2, 281, 1));
  // The run node points to the record in the node table and has no copy of its own, so the node
  // table must outlive it.
  EXPECT_EQ(r.nodeRecord, &FindNodeRecord(tables.nodes, Addr(2, 281, 1)));
  EXPECT_EQ(e[3].connectedCount, 1) << "a node listed twice is one connection";
  EXPECT_EQ(FindRunNode(tables.runNodes, Addr(2, 281, 99), 0), -1);
}

TEST_F(AreaTableTest, WarningsLetTheLoadGoOn) {
  gConfig.akaList[3].address = Addr(2, 280, 1, 7);
  AreaRecord a = Area("LOCAL.LINK", {Addr(2, 280, 1), Addr(2, 999, 9), Addr(2, 280, 1, 7)});
  WriteAreaFile(dir.path(), {a});
  std::string log;
  // One warning for each of the two own addresses and one for the unknown node.
  EXPECT_EQ(Load(&log), 3);
  EXPECT_NE(log.find("Warning: Can't forward area LOCAL.LINK to a local AKA"), std::string::npos);
  EXPECT_NE(log.find("Warning: Node 2:999/9 is not defined in the node manager"),
            std::string::npos);
  const AreaEntry& e = tables.areas.entries[0];
  EXPECT_EQ(e.connectedCount, 1) << "own addresses are not connected";
  ASSERT_EQ(tables.runNodes.count, 1u);
  const RunNode& r = tables.runNodes.nodes[0];
  EXPECT_EQ(r.address, Addr(2, 999, 9));
  // A node without a record still gets mail, with the default record in place of its own.
  EXPECT_TRUE(IsDefaultNodeRecord(*r.nodeRecord));
}

// The fatal conditions: message and errorlevel.
TEST_F(AreaTableTest, FatalConditionsEndWithTheirMessageAndErrorlevel) {
  // In this style the child process runs the test again from its start up to the EXPECT_EXIT in
  // question, so the files and loads before it are repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No area file at all: an empty file is created, a valid empty table.
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(tables.areas.count, 0u);

  dir.WriteFile("MORVO.AR", std::string(60, 'x'));
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(1), "Bad or old area file");

  // A header that promises more records than the file holds.
  WriteAreaFile(dir.path(), {Area("A"), Area("B")});
  std::string cut = dir.ReadFile("MORVO.AR");
  // Takes 10 bytes off the last record while the header still says two records.
  cut.resize(cut.size() - 10);
  dir.WriteFile("MORVO.AR", cut);
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(1), "Bad or old area file");

  // A missing tag in the middle of the file, between two good records. The code is 4 here and not
  // the 1 of a damaged file.
  WriteAreaFile(dir.path(), {Area("A"), Area(""), Area("C")});
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(4),
              "One or more area tags are not defined. Please run Sarvek.");

  AreaRecord bad = Area("B.BAD");
  // Two bad areas, because both must be reported before the run ends. In the pattern below,
  // (.|\n)* lets other lines stand between the messages.
  bad.originAka = 5;
  AreaRecord far = Area("C.FAR");
  far.originAka = 300;
  WriteAreaFile(dir.path(), {Area("A"), bad, far});
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(4),
              "ERROR: Origin address of area B.BAD \\(AKA 5\\) is not defined\n"
              "(.|\n)*ERROR: Origin address of area C.FAR \\(AKA 300\\) is not defined\n"
              "(.|\n)*One or more origin addresses are not defined");
}

TEST_F(AreaTableTest, TheArea4097EndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<AreaRecord> areas;
  char tag[16];
  for (int i = 0; i < 4096; ++i) {
    // Five digits with leading zeros keep the tags in the order the file must have, AREA00000 to
    // AREA04095.
    std::snprintf(tag, sizeof tag, "AREA%05d", i);
    areas.push_back(Area(tag));
  }
  WriteAreaFile(dir.path(), areas);
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(tables.areas.count, 4096u);
  // Frees the table of the full load, so the next load starts from an empty one.
  FreeAreaTable(tables);
  // Sorts after the AREA tags, so the file stays in order and the number of areas is the one thing
  // wrong with it.
  areas.push_back(Area("ZZZ.LAST"));
  WriteAreaFile(dir.path(), areas);
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(4),
              "More than 4096 areas listed in Morvo.Ar");
}

TEST_F(AreaTableTest, TheRunNode1025EndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 16 areas of 64 links: exactly 1024 run nodes.
  std::vector<AreaRecord> areas;
  char tag[16];
  for (std::uint16_t a = 0; a < 16; ++a) {
    std::vector<NodeAddress> links;
    // Nodes 0 to 63 in a net of their own for each area, 1000 to 1015, so no address occurs twice
    // among the 1024.
    for (std::uint16_t k = 0; k < 64; ++k)
      links.push_back(Addr(2, static_cast<std::uint16_t>(1000 + a), k));
    std::snprintf(tag, sizeof tag, "AREA%02u", static_cast<unsigned>(a));
    areas.push_back(Area(tag, links));
  }
  // A node already in the list does not count again.
  areas.push_back(Area("B.AGAIN", {Addr(2, 1000, 0), Addr(2, 1015, 63)}));
  // No node file is written, so these links have no node records. That gives warnings but does not
  // stop the load, and the result is therefore dropped.
  WriteAreaFile(dir.path(), areas);
  (void)Load();
  EXPECT_EQ(tables.runNodes.count, 1024u);
  FreeAreaTable(tables);
  // 2:1000/0 is already in the list. 3:1/1 is new and would be run node 1025.
  areas.push_back(Area("C.ONE.MORE", {Addr(2, 1000, 0), Addr(3, 1, 1)}));
  WriteAreaFile(dir.path(), areas);
  EXPECT_EXIT(LoadToStderr(), ::testing::ExitedWithCode(4),
              "Can't send mail to more than 1024 nodes in one run");
}

}  // namespace
}  // namespace morvo::tables_test
