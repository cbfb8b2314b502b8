// The uplink search on real areas files in the system directory: which
// entry serves a tag, whole words only, line starts and descriptions in a
// file of type 1, and the entries that are skipped, each said once.
#include <string>

#include "tests/tosser/areamgr/areamgr_test_util.h"
#include "tosser/areamgr/uplink_search.h"

namespace morvo::areamgr_test {
namespace {

using UplinkSearch = AreaMgrTest;

void SetUplink(std::size_t i, NodeAddress node, const char* file, std::uint8_t type,
               std::uint32_t groups, std::uint16_t options = 0, std::uint8_t originAka = 0) {
  UplinkRecord& u = gConfig.uplinks[i];
  u.node = node;
  SetFixedText(u.fileName, sizeof u.fileName, file);
  u.fileType = type;
  u.groups = groups;
  u.options = options;
  u.originAka = originAka;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(UplinkSearch, FindsTheFirstUplinkWhoseFileHoldsTheTagAsAWord) {
  dir.WriteFile("uplink.na", "COOKING  Recipes and more\r\nFISHING\tAll about fish\n"
                             "   INDENTED not at a line start\nLONG " + std::string(70, 'd') +
                             "\nLAST");
  dir.WriteFile("RANDOM.TXT", "Tags: GARDEN,TREES orchard\n  indented\tWORDS\n");
  SetUplink(0, Addr(2, 280, 20), "UPLINK.NA", 1, 0x1);
  SetUplink(1, Addr(2, 280, 21), "Random.Txt", 0, 0x1);
  SetUplink(2, Addr(2, 280, 22), "RANDOM.TXT", 0, 0x2);  // the node lacks group B
  NodeRecord node = Downlink(kLink, "SECRET", 0x1);
  node.options |= kNodeForwardRequests;
  struct Case { const char* tag; int uplink; std::string description; };
  const Case cases[] = {
      {"COOKING", 0, "Recipes and more"},
      {"cooking", 0, "Recipes and more"},
      {"FISHING", 0, "All about fish"},
      {"LONG", 0, std::string(50, 'd')},
      {"LAST", 0, ""},
      {"INDENTED", 1, ""},  // a word of the other file
      {"ORCHARD", 1, ""},
      {"WORDS", 1, ""},
      {"GARDEN", -1, ""},  // "GARDEN,TREES" is one word
      {"COOK", -1, ""},
      {"RECIPES", -1, ""},  // a description is no tag in a file of type 1
  };
  ResetUplinkSearch();
  for (const Case& c : cases) {
    std::string description = "stale";
    EXPECT_EQ(FindUplink(c.tag, node, &description), c.uplink) << c.tag;
    EXPECT_EQ(description, c.description) << c.tag;
  }
  node.options = static_cast<std::uint16_t>(node.options & ~kNodeForwardRequests);
  EXPECT_EQ(FindUplink("COOKING", node), -1);
}

TEST_F(UplinkSearch, EntriesThatCannotServeAreSkippedAndSaidOnce) {
  System({MgrArea("COOKING")}, {Downlink(kLink)});
  TosserTables().nodes.records[0].options |= kNodeForwardRequests;
  SetUplink(0, Addr(2, 280, 20), "UP.NA", 1, 0x1, kUplinkUnconditional, 16);
  SetUplink(1, Addr(2, 280, 21), "../MORVO.CFG", 0, 0x1);
  SetUplink(2, Addr(2, 280, 22), "NOFILE.NA", 0, 0x1);
  SetUplink(3, Addr(0, 280, 23), "UP.NA", 0, 0x1, kUplinkUnconditional);  // not in use
  dir.WriteFile("UP.NA", "ONLYHERE\n");
  SetUplink(4, Addr(2, 280, 24), "UP.NA", 1, 0x1);
  ASSERT_EQ(Run("SECRET", "+ONLYHERE\r+NOWHERE\r+ELSEWHERE\r-FARAWAY\r"), 0);
  const std::string text = OnlyReply().text;
  EXPECT_TRUE(Has(text, "- ONLYHERE ................................ requested\r")) << text;
  EXPECT_TRUE(Has(text, "- NOWHERE ................................. not available\r")) << text;
  EXPECT_TRUE(Has(text, "- FARAWAY ................................. not found\r")) << text;
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Bad origin AKA defined for Uplink #0"), 1u) << log;
  EXPECT_EQ(Count(log, "Bad areas file name defined for Uplink #1"), 1u) << log;
  EXPECT_EQ(Count(log, "Uplink areas file NOFILE.NA not found in Morvo system dir"), 1u) << log;
  // With an unconditional uplink every tag is requested but the one that
  // stands for many.
  SetUplink(0, Addr(2, 280, 20), "", 0, 0x1, kUplinkUnconditional);
  ClearReplies();
  std::string lines;
  for (int i = 0; i < 130; ++i) lines += "+TAG" + std::to_string(i) + "\r";
  ASSERT_EQ(Run("SECRET", lines), 0);
  std::string all;
  for (const Reply& r : Replies()) all += r.text;
  EXPECT_EQ(Count(all, " requested\r"), 128u);
  EXPECT_TRUE(Has(all, "- [unknown area] .......................... not available\r")) << all;
}

}  // namespace
}  // namespace morvo::areamgr_test
