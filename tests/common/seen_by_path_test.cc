/*
 * Tests the code that moves SEEN-BY and PATH control lines between message text and bounded lists
 * of net/node pairs. The parser takes the lines out of the text and fills a list, the inserter
 * keeps a list sorted and unique, and the writer turns a list back into lines of limited length.
 * The merge joins these steps on a whole message record and also edits the set of nodes to forward
 * to. Small helpers give the parser and writer fresh buffers, while the merge tests share a
 * fixture: configuration and forward bits must be set before Run, and results are read from the
 * record, the lists and the bits afterwards.
 */
#include "common/seen_by_path.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_record.h"

namespace morvo {
namespace {

// Copies just the first count pairs, so stale entries behind them in the buffer do not affect a
// comparison.
std::vector<NetNode> Pairs(const NodeList& list) {
  return std::vector<NetNode>(list.pairs, list.pairs + list.count);
}

// Comparing text instead of vectors makes a failed check print readable pairs. Each pair is
// followed by a blank, the last one too, so a literal to compare with must end in a blank.
std::string Show(const std::vector<NetNode>& pairs) {
  std::string s;
  for (const NetNode& p : pairs) s += std::to_string(p.net) + "/" + std::to_string(p.node) + " ";
  return s;
}

// What one parse leaves behind: the pairs it collected and the text that remains once the matching
// lines are gone.
struct Parsed {
  std::vector<NetNode> pairs;
  std::string text;
};

// The parser edits its text in place, so the input is copied to a writable, NUL-terminated buffer.
// The count starts at the nonsense value 12345 to prove that the parser sets it itself instead of
// appending to what the list held.
Parsed Parse(bool isPath, const std::string& in, std::size_t capacity = 1000) {
  std::vector<char> text(in.begin(), in.end());
  text.push_back('\0');
  std::vector<NetNode> buffer(capacity);
  NodeList list{buffer.data(), 12345, capacity};
  ParseNodeList(isPath, text.data(), list);
  return {Pairs(list), std::string(text.data())};
}

TEST(ParseNodeList, EntriesAndLineEnds) {
  using V = std::vector<NetNode>;
  // The pairs are expected in text order, and rest is the whole text expected after the removal.
  struct Case { const char* what; bool isPath; std::string in; V pairs; std::string rest; };
  // A skipped entry can still set the net for the entries after it. In "280/1.5 2" the point is
  // dropped, yet 2 becomes 280/2. In "70000/1 2 3/99999 4" the net 70000 is out of range, so 2 has
  // no net and is lost too; 3/99999 is dropped for its node, but net 3 stays and gives 3/4. A tab
  // counts as junk, not as a blank: the 3 behind it is lost.
  const Case cases[] = {
      {"two lines, net carried", false, "Hi\rSEEN-BY: 280/1 2 3\rSEEN-BY: 281/1\r",
       {{280, 1}, {280, 2}, {280, 3}, {281, 1}}, "Hi\r"},
      {"point entry skipped", false, "SEEN-BY: 280/1.5 2\r", {{280, 2}}, ""},
      {"point entry then new net", false, "SEEN-BY: 280/1.5 281/7.1 9\r", {{281, 9}}, ""},
      {"net carried across lines", false, "SEEN-BY: 280/1\rSEEN-BY: 5\r", {{280, 1}, {280, 5}}, ""},
      {"LF ends", false, "SEEN-BY: 1/1\nSEEN-BY: 2/2\nafter", {{1, 1}, {2, 2}}, "after"},
      {"CR LF ends", false, "SEEN-BY: 1/1\r\nSEEN-BY: 2/2\r\nx\r", {{1, 1}, {2, 2}}, "x\r"},
      {"soft CR ends", false, "SEEN-BY: 1/1\x8DSEEN-BY: 2/2\x8D\rx", {{1, 1}, {2, 2}}, "x"},
      {"no final line end", false, "SEEN-BY: 1/1 2", {{1, 1}, {1, 2}}, ""},
      {"node without a net dropped", false, "SEEN-BY: 5 1/6\r", {{1, 6}}, ""},
      {"net 0 dropped", false, "SEEN-BY: 0/5 6 1/1\r", {{1, 1}}, ""},
      {"zone form read as node then net", false, "SEEN-BY: 1/1 2:280/3\r", {{1, 1}, {1, 2}, {280, 3}}, ""},
      {"extra blanks skipped", false, "SEEN-BY: 1/1  2 \t3\rSEEN-BY: 4/4 \r",
       {{1, 1}, {1, 2}, {4, 4}}, ""},
      {"junk ends its line, goes with it", false, "SEEN-BY: 1/1 x 2\rSEEN-BY: 3/3\rBody\r",
       {{1, 1}, {3, 3}}, "Body\r"},
      {"too large numbers", false, "SEEN-BY: 70000/1 2 3/99999 4\r", {{3, 4}}, ""},
      {"only consecutive lines", false, "SEEN-BY: 1/1\rtext\rSEEN-BY: 2/2\r", {{1, 1}},
       "text\rSEEN-BY: 2/2\r"},
      {"keyword must start a line", false, "xSEEN-BY: 1/1\r", {}, "xSEEN-BY: 1/1\r"},
      {"search starts at the origin line", false,
       "SEEN-BY: 9/9\r * Origin: here (1:1/1)\rSEEN-BY: 1/1\r\x01PATH: 1/1\r",
       {{1, 1}}, "SEEN-BY: 9/9\r * Origin: here (1:1/1)\r\x01PATH: 1/1\r"},
      {"PATH keeps order", true, "SEEN-BY: 1/1\r\x01PATH: 5/5 1/1 3\r\x01PATH: 2/2\r",
       {{5, 5}, {1, 1}, {1, 3}, {2, 2}}, "SEEN-BY: 1/1\r"},
      {"PATH without SOH is no PATH", true, "PATH: 1/1\r", {}, "PATH: 1/1\r"},
      {"keyword alone", false, "SEEN-BY: \rx", {}, "x"},
      {"nothing", false, "", {}, ""},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.isPath, c.in);
    EXPECT_EQ(Show(p.pairs), Show(c.pairs)) << c.what;
    EXPECT_EQ(p.text, c.rest) << c.what;
  }
}

// 1100 lines with two pairs each offer 2200 pairs. The list is full after 1000, which is pair 2 of
// net 500, but the lines that no longer fit must still leave the text.
TEST(ParseNodeList, DropsPairsBeyondCapacity) {
  std::string seenBy, path;
  for (int net = 1; net <= 1100; ++net) seenBy += "SEEN-BY: " + std::to_string(net) + "/1 2\r";
  for (int node = 1; node <= 250; ++node) path += "\x01PATH: 7/" + std::to_string(node) + "\r";
  std::string text = "Body\r * Origin: x (1:1/1)\r" + seenBy + path;
  Parsed s = Parse(false, text, kSeenByCapacity);
  ASSERT_EQ(s.pairs.size(), kSeenByCapacity);
  EXPECT_EQ(s.pairs.back(), (NetNode{500, 2}));  // text order, the rest dropped
  EXPECT_EQ(s.text, "Body\r * Origin: x (1:1/1)\r" + path);  // every line removed
  // Parses what the first pass left over, which also shows that removing SEEN-BY lines keeps the
  // PATH lines behind them usable. Of 250 pairs the first 200 are kept.
  Parsed p = Parse(true, s.text, kPathCapacity);
  ASSERT_EQ(p.pairs.size(), kPathCapacity);
  EXPECT_EQ(p.pairs.back(), (NetNode{7, 200}));
  EXPECT_EQ(p.text, "Body\r * Origin: x (1:1/1)\r");
}

// Order is by net first, then by node, whatever the order of insertion. A duplicate leaves the
// count alone, so three different pairs and one repeat make a count of 3.
TEST(InsertNode, SortedUniqueAndBounded) {
  NetNode buffer[4];
  NodeList list{buffer, 0, 4};
  EXPECT_EQ(InsertNode(list, 280, 5), NodeInsert::Inserted);
  EXPECT_EQ(InsertNode(list, 2, 9), NodeInsert::Inserted);
  EXPECT_EQ(InsertNode(list, 280, 1), NodeInsert::Inserted);
  EXPECT_EQ(InsertNode(list, 280, 5), NodeInsert::Present);
  EXPECT_EQ(list.count, 3u);
  // The largest possible pair takes the last of the four slots, so the next new pair finds the
  // list full even though it would sort to the front.
  EXPECT_EQ(InsertNode(list, 65535, 65535), NodeInsert::Inserted);
  EXPECT_EQ(InsertNode(list, 1, 1), NodeInsert::Full);
  EXPECT_EQ(InsertNode(list, 280, 1), NodeInsert::Present);  // present wins over full
  EXPECT_EQ(Show(Pairs(list)), "2/9 280/1 280/5 65535/65535 ");
  EXPECT_FALSE(AppendNode(list, 1, 1));
}

// The buffer gets eight '#' characters behind the size the writer is told, and any change to them
// fails the test. Nothing else puts a NUL into the buffer, so the conversion to a string relies on
// the writer ending its output with one even when it writes no pair.
std::string Write(bool isPath, const std::vector<NetNode>& pairs, std::size_t size,
                  std::size_t* written = nullptr) {
  std::vector<NetNode> copy = pairs;
  NodeList list{copy.data(), copy.size(), copy.size()};
  std::vector<char> out(size + 8, '#');
  std::size_t n = WriteNodeList(isPath, out.data(), size, list);
  if (written) *written = n;
  for (std::size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << "wrote past the end";
  return std::string(out.data());
}

TEST(WriteNodeList, LinesAndBreaks) {
  EXPECT_EQ(Write(false, {{280, 1}, {280, 2}, {281, 1}}, 100), "SEEN-BY: 280/1 2 281/1\r");
  EXPECT_EQ(Write(true, {{281, 1}, {280, 2}, {280, 3}}, 100), "\x01PATH: 281/1 280/2 3\r");
  // An empty list gives empty text, not a keyword without entries.
  EXPECT_EQ(Write(false, {}, 100), "");
  // 10000/1000 pairs: the first line holds 9 + 10 * n characters after n
  // pairs; it reaches 68 after 6 pairs (69), so the 7th begins a new line.
  // Later lines count from their CR: 1 + 9 + 10 * n reaches 68 after 6 too.
  std::vector<NetNode> pairs;
  for (int i = 0; i < 14; ++i) pairs.push_back({static_cast<std::uint16_t>(10000 + i), 1000});
  std::string out = Write(false, pairs, 1000);
  std::string expected;
  for (int i = 0; i < 14; ++i) {
    // Entries 0, 6 and 12 open a line. The CR that ends the previous line is added here, which is
    // why the last line needs its own after the loop.
    if (i % 6 == 0) expected += (i == 0 ? "" : "\r") + std::string("SEEN-BY: ");
    else expected += " ";
    expected += std::to_string(10000 + i) + "/1000";
  }
  expected += "\r";
  EXPECT_EQ(out, expected);
  // Node-only entries: 9 + 5 ("1/100") + 4 * n reaches 68 after 14 more.
  std::vector<NetNode> same;
  for (int i = 0; i < 20; ++i) same.push_back({1, static_cast<std::uint16_t>(100 + i)});
  std::string line = Write(false, same, 1000);
  // The first line is 70 characters long and holds nodes 100 to 114, so node 115 opens the second
  // line.
  EXPECT_EQ(line.substr(0, line.find('\r')).size(), 9u + 5 + 14 * 4);
  EXPECT_EQ(line.substr(line.find('\r') + 1, 14), "SEEN-BY: 1/115");  // full pair again
}

TEST(WriteNodeList, RoundTripThroughTheParser) {
  std::vector<char> text(20000);
  NetNode buffer[kSeenByCapacity];
  NodeList list{buffer, 0, kSeenByCapacity};
  // The nodes i * 89 all differ and stay below 65536 (699 * 89 = 62211), so 700 distinct pairs go
  // in and none is refused. The net cycles through 37 values, which makes later inserts land in
  // the middle of the list.
  for (unsigned i = 0; i < 700; ++i)
    (void)InsertNode(list, static_cast<std::uint16_t>(1 + i % 37 * 1777), static_cast<std::uint16_t>(i * 89));
  std::size_t n = WriteNodeList(false, text.data(), text.size(), list);
  ASSERT_EQ(n, list.count);
  // This copy must be taken before the parse, which overwrites the same list and buffer.
  std::vector<NetNode> before = Pairs(list);
  ParseNodeList(false, text.data(), list);
  EXPECT_EQ(Show(Pairs(list)), Show(before));
  EXPECT_STREQ(text.data(), "");
}

// A line is written whole or not at all, so with lines of 6, 6 and 2 pairs the number written can
// only be 14, 12, 6 or 0.
TEST(WriteNodeList, StopsBeforeALineThatDoesNotFit) {
  std::vector<NetNode> pairs;
  for (int i = 0; i < 14; ++i) pairs.push_back({static_cast<std::uint16_t>(10000 + i), 1000});
  const std::string full = Write(false, pairs, 1000);
  const std::size_t firstLine = full.find('\r') + 1;  // 69 + CR
  struct Case { std::size_t size; std::size_t pairs; std::size_t length; };
  // The size has to cover the text and its closing NUL. A buffer of exactly full.size() bytes is
  // therefore one short and loses the whole third line, and one of firstLine bytes holds no line.
  const Case cases[] = {
      {full.size() + 1, 14, full.size()},  // exactly enough
      {full.size(), 12, full.find('\r', firstLine) + 1},
      {firstLine + 1, 6, firstLine},
      {firstLine, 0, 0},
      {10, 0, 0},
      {1, 0, 0},
  };
  for (const Case& c : cases) {
    std::size_t written = 99;
    std::string out = Write(false, pairs, c.size, &written);
    EXPECT_EQ(written, c.pairs) << c.size;
    EXPECT_EQ(out, full.substr(0, c.length)) << c.size;
  }
}

TEST(WriteNodeList, ThousandWidePairsFitTheRecordOnlyInPart) {
  // 1000 pairs of 11 digits cannot fit the 8192 bytes of the record's SEEN-BY area.
  NetNode buffer[kSeenByCapacity];
  NodeList list{buffer, 0, kSeenByCapacity};
  // Fills the buffer directly, already in ascending order; the highest net, 60999, still fits 16
  // bits.
  for (unsigned i = 0; i < kSeenByCapacity; ++i) buffer[i] = {static_cast<std::uint16_t>(60000 + i), 65535};
  list.count = kSeenByCapacity;
  auto record = std::make_unique<MessageRecord>();
  std::size_t n = WriteNodeList(false, record->seenBy, sizeof record->seenBy, list);
  EXPECT_LT(n, kSeenByCapacity);
  std::string out(record->seenBy);
  // Five such pairs make a line of 9 + 11 + 4 * 12 = 68 characters, 69 with its CR. As only whole
  // lines are left out, less than 80 bytes may stay unused at the end.
  EXPECT_GT(out.size(), sizeof record->seenBy - 80);  // whole lines up to the end
  EXPECT_EQ(out.back(), '\r');
  // What was written reads back as the first n pairs.
  NetNode back[kSeenByCapacity];
  NodeList parsed{back, 0, kSeenByCapacity};
  ParseNodeList(false, record->seenBy, parsed);
  // An equal count shows that the cut fell between lines: half a pair at the end would have
  // changed the count or the last pair.
  ASSERT_EQ(parsed.count, n);
  EXPECT_EQ(back[n - 1], buffer[n - 1]);
}

// A run node as the merge sees it.
struct TestNode {
  NodeAddress packetDest;
  std::uint16_t fakenet = 0;
};

// The configuration is global, so it is reset both before and after each test to keep one test's
// addresses out of the next.
class Merge : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig = ConfigRecord{};
    // The main address is 2:280/1, given as zone, net, node and point. It is the source of the
    // 280/1 that the tests expect although no message or target supplies it.
    gConfig.akaList[0].address = {2, 280, 1, 0};
    record = std::make_unique<MessageRecord>();
  }
  void TearDown() override { gConfig = ConfigRecord{}; }

  // Can be called repeatedly in one test: the record, the lists and the forward bits are kept
  // between calls, and just the text is replaced. A failed size check leaves this helper only, not
  // the test that called it.
  void Run(const std::string& text, std::vector<TestNode> nodes, const SeenByArea& area) {
    ASSERT_LT(text.size(), sizeof record->text);
    std::memcpy(record->text, text.c_str(), text.size() + 1);
    MergeSeenByPath(*record, *lists, nodes.data(), nodes.size(), forward, area);
  }
  // Only sets bits. A test that runs a second merge has to clear the array first or the old
  // targets stay in.
  void Forward(std::initializer_list<int> bits) {
    for (int b : bits) SetForwardBit(forward, static_cast<std::size_t>(b));
  }

  std::unique_ptr<MessageRecord> record;
  std::unique_ptr<SeenByPathLists> lists = std::make_unique<SeenByPathLists>();
  std::uint8_t forward[128] = {};
};

// The full list joins the message's pairs, the own address and the targets. The tiny list takes
// just the last two, so 281/1 is absent from it, while 280/5 is there because it is also a target.
TEST_F(Merge, AddsForwardNodesAndOwnAddress) {
  Forward({0, 1, 2, 3});
  Run("Hello\r * Origin: x (2:280/1)\rSEEN-BY: 280/5 281/1\r\x01PATH: 281/1\r",
      {{{2, 282, 1, 0}}, {{2, 280, 2, 0}}, {{2, 280, 1, 7}}, {{2, 280, 5, 0}}}, {});
  EXPECT_STREQ(record->text, "Hello\r * Origin: x (2:280/1)\r");
  EXPECT_STREQ(record->seenBy, "SEEN-BY: 280/1 2 5 281/1 282/1\r");
  EXPECT_STREQ(record->tinySeenBy, "SEEN-BY: 280/1 2 5 282/1\r");  // the point 280/1.7 is in neither
  EXPECT_STREQ(record->path, "\x01PATH: 281/1 280/1\r");
  EXPECT_EQ(forward[0], 0x0F);  // without "Use SeenBy" every node stays
}

TEST_F(Merge, UseSeenByTakesNodesThatSawItOut) {
  Forward({0, 1, 2, 9});
  SeenByArea area;
  area.useSeenBy = true;
  // Ten nodes are needed to reach bit 9, which lies in the second byte of the forward set. Nodes 3
  // to 8 stay default and have no bit set.
  std::vector<TestNode> nodes(10);
  nodes[0].packetDest = {2, 280, 5, 0};   // in SEEN-BY already
  nodes[1].packetDest = {2, 280, 6, 0};   // new
  nodes[2].packetDest = {2, 281, 1, 0};   // in SEEN-BY already
  nodes[9].packetDest = {2, 280, 5, 0};   // a second record (other AKA) of the first node
  Run("SEEN-BY: 280/5 281/1\r", nodes, area);
  EXPECT_FALSE(ForwardBit(forward, 0));
  EXPECT_TRUE(ForwardBit(forward, 1));
  EXPECT_FALSE(ForwardBit(forward, 2));
  EXPECT_FALSE(ForwardBit(forward, 9));
  EXPECT_STREQ(record->seenBy, "SEEN-BY: 280/1 5 6 281/1\r");
  EXPECT_STREQ(record->path, "\x01PATH: 280/1\r");  // no PATH before: own only
}

// The last PATH pair is already 280/1, so appending the own address would only repeat it.
TEST_F(Merge, PathEndingWithOwnAddressGetsNoSecondCopy) {
  Forward({0});
  Run("SEEN-BY: 280/1\r\x01PATH: 281/1 280/1\r", {{{2, 280, 2, 0}}}, {});
  EXPECT_STREQ(record->path, "\x01PATH: 281/1 280/1\r");
}

TEST_F(Merge, ExtraAkasAndFakenetPairsOfOwnAddresses) {
  gConfig.akaList[1].address = {2, 290, 1, 0};
  gConfig.akaList[2].address = {2, 291, 1, 3};           // a point: not added
  gConfig.akaList[3].address = {2, 280, 1, 0};
  gConfig.akaList[3].fakeNet = 30001;
  gConfig.akaList[4].address = {0, 292, 1, 0};           // not in use
  SeenByArea area;
  // 0x001E has bits 1 to 4 set and so selects akaList[1] to akaList[4]. Of these only 290/1 adds a
  // pair: entry 3 repeats the main address, but its fakeNet matches both 30001 pairs of the
  // message, which disappear.
  area.extraAkas = 0x001E;
  Forward({0});
  Run("SEEN-BY: 30001/5 280/9 30001/6\r", {{{2, 280, 2, 0}}}, area);
  EXPECT_STREQ(record->seenBy, "SEEN-BY: 280/1 2 9 290/1\r");
  EXPECT_STREQ(record->tinySeenBy, "SEEN-BY: 280/1 2 290/1\r");
}

TEST_F(Merge, FakenetModeOnAndOff) {
  gConfig.akaList[0].address = {2, 280, 1, 5};  // this system is a point
  // The fakenet pair of this system is made of this net and its point number: 30001/5.
  gConfig.akaList[0].fakeNet = 30001;
  const std::string text = "SEEN-BY: 280/9 30001/5\r\x01PATH: 280/9\r";
  // Node 0 is a fakenet target and node 1 an ordinary one, so the forward bits alone decide
  // whether a merge runs in fakenet mode.
  std::vector<TestNode> nodes = {{{2, 30001, 7, 0}, 1}, {{2, 281, 1, 0}, 0}};

  // Off: no target expects fakenet addressing; the point shows as its boss.
  Forward({1});
  Run(text, nodes, {});
  EXPECT_STREQ(record->seenBy, "SEEN-BY: 280/1 9 281/1\r");
  EXPECT_STREQ(record->path, "\x01PATH: 280/9 1\r");

  // On: a fakenet target in the forward set. The own fakenet pair is not
  // added to a non-empty SEEN-BY nor to a non-empty PATH; fakenet targets
  // never enter SEEN-BY.
  std::memset(forward, 0, sizeof forward);
  Forward({0, 1});
  Run(text, nodes, {});
  EXPECT_STREQ(record->seenBy, "SEEN-BY: 280/9 281/1\r");
  EXPECT_STREQ(record->path, "\x01PATH: 280/9\r");

  // On, with nothing in SEEN-BY or PATH: the fakenet pair stands for this system.
  std::memset(forward, 0, sizeof forward);
  Forward({0});
  // The lists still hold pairs from the previous run, so this result also shows that a merge
  // starts from empty lists.
  Run("text\r", nodes, {});
  EXPECT_STREQ(record->seenBy, "SEEN-BY: 30001/5\r");
  EXPECT_STREQ(record->path, "\x01PATH: 30001/5\r");
}

TEST_F(Merge, FullListsNeverOverflowAndKeepTheMessage) {
  std::string text = "Body\r";
  // Nets 1001 to 2100 give 1100 pairs, of which those up to net 2000 fill the list. That leaves no
  // room for the own address or for a new target.
  for (int net = 1; net <= 1100; ++net) text += "SEEN-BY: " + std::to_string(net + 1000) + "/1\r";
  text += "\x01PATH:";
  for (int node = 1; node <= 210; ++node) text += " 7/" + std::to_string(node);
  text += "\r";
  SeenByArea area;
  area.useSeenBy = true;
  Forward({0, 1});
  // Target 1001/1 is among the pairs kept, so its bit is cleared. Target 5/5 is not in the list
  // and cannot be added, and a full list must not be taken as proof that the node has seen the
  // message.
  Run(text, {{{2, 1001, 1, 0}}, {{2, 5, 5, 0}}}, area);
  EXPECT_STREQ(record->text, "Body\r");
  EXPECT_EQ(lists->seenBy.count, kSeenByCapacity);
  EXPECT_FALSE(ForwardBit(forward, 0));  // found in SEEN-BY
  EXPECT_TRUE(ForwardBit(forward, 1));   // no room to record it: still sent
  EXPECT_EQ(lists->path.count, kPathCapacity);  // no further pair past 200
  EXPECT_EQ(lists->path.pairs[kPathCapacity - 1], (NetNode{7, 200}));
  std::string seenBy(record->seenBy);
  EXPECT_EQ(seenBy.rfind("SEEN-BY: ", 0), 0u);
  EXPECT_EQ(seenBy.back(), '\r');
  std::string path(record->path);
  EXPECT_EQ(path.back(), '\r');
  EXPECT_LT(path.size(), sizeof record->path);
}

}  // namespace
}  // namespace morvo
