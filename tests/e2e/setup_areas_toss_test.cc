// MORVO.AR written by the setup program's area table, read by the real
// tosser: every tag, whatever bytes it holds, is found by the tosser's
// binary search, and echomail for each tag mail can carry is stored in its
// area.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tag_order.h"
#include "platform/dos_error.h"
#include "setup/area_file.h"
#include "tests/e2e/toss_system.h"
#include "tosser/tables/area_table.h"
#include "tosser/tables/node_table.h"

namespace morvo {
namespace {

using toss_e2e::Addr;
using toss_e2e::EchoArea;
using toss_e2e::Header;
using toss_e2e::Link;
using toss_e2e::Packed;
using toss_e2e::TossSystem;

const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10);

TEST(SetupAreasToss, EveryTagTheSetupSavesIsFoundByTheTosser) {
  TossSystem sys;
  // In no order; '_', '^', digits, lower case; the last two cannot come in
  // by mail (bytes above 0x7E) but must still be found where they stand.
  const std::vector<std::string> tags = {"ZED.ECHO", "A_B",     "A^B",   "AB",      "a.lower", "1ST.ECHO",
                                         "A9",       "_LEAD",   "^CARET", "ABC_DEF", "ABC^DEF", "MID-DASH",
                                         "\xE4RGER", "A\x81Z"};
  auto table = setup::NewAreaTable();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    ASSERT_GE(setup::InsertArea(*table, EchoArea(tags[i].c_str(), {kTen}, static_cast<std::uint16_t>(10 + i))), 0);
  }
  ASSERT_EQ(setup::SaveAreaFile(sys.dir.path(), *table), plat::kDosOk);
  sys.Nodes({Link(kTen)});

  // The tosser's own table and search.
  gConfig = sys.config;
  RunTables tables;
  ::testing::internal::CaptureStdout();
  LoadNodeTable(tables.nodes, sys.dir.path());
  (void)LoadAreaTable(tables, sys.dir.path(), nullptr);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_EQ(tables.areas.count, tags.size());
  for (const std::string& tag : tags) {
    const int a = FindAreaByTag(tables.areas, tag);
    ASSERT_GE(a, 0) << tag;
    EXPECT_TRUE(EqualTags(tables.areas.entries[a].tag, tag)) << tag;
  }
  FreeAreaTable(tables);
  FreeNodeTable(tables.nodes);

  // One message a tag, in a different case where it has letters.
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  for (std::size_t i = 0; i + 2 < tags.size(); ++i) {
    std::string tag = tags[i];
    for (char& c : tag) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : (c >= 'A' && c <= 'Z' ? c + 32 : c));
    pkt.messages.push_back(Packed(kTen, kUs, "All", "To " + tags[i],
                                  "AREA:" + tag + "\r\x01MSGID: 2:280/10 " + std::to_string(1000 + i) +
                                      "\rBody\r * Origin: Ten (2:280/10)\rSEEN-BY: 280/10\r"));
  }
  sys.Inbound("00000001.PKT", pkt);
  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (std::size_t i = 0; i + 2 < tags.size(); ++i) {
    // The boards follow the table's order, not the list's.
    int board = 0;
    for (std::size_t k = 0; k < table->count; ++k) {
      if (EqualTags(table->areas[k]->record.areaName, tags[i])) board = table->areas[k]->record.board;
    }
    const auto stored = sys.Board(board);
    ASSERT_EQ(stored.size(), 1u) << tags[i] << "\n" << r.output;
    EXPECT_EQ(stored[0].subject, "To " + tags[i]);
  }
  EXPECT_TRUE(sys.Board(90).empty()) << "nothing bad\n" << r.output;
}

}  // namespace
}  // namespace morvo
