// The SEEN-BY/PATH merge driven by the run tables as the toss engine holds
// them: RunNode records, a NodeSet forward set and an AreaEntry.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/seen_by_path.h"
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

TEST(SeenByMerge, RunNodesAndAreaEntry) {
  gConfig = ConfigRecord{};
  gConfig.akaList[0].address = {2, 280, 1, 0};
  auto nodes = std::make_unique<RunNode[]>(3);
  nodes[0].packetDest = {2, 280, 5, 0};  // already in SEEN-BY
  nodes[1].packetDest = {2, 282, 1, 0};
  nodes[2].packetDest = {2, 30001, 9, 0};
  nodes[2].fakenet = 1;
  AreaEntry area;
  area.options = kAreaUseSeenBy;
  NodeSet forward;
  forward.Set(0);
  forward.Set(1);
  forward.Set(2);
  auto record = std::make_unique<MessageRecord>();
  std::strcpy(record->text, "Hi\r * Origin: x\rSEEN-BY: 280/5\r");
  auto lists = std::make_unique<SeenByPathLists>();
  MergeSeenByPath(*record, *lists, nodes.get(), 3, forward.bits,
                  {area.originAka, area.extraAkas, (area.options & kAreaUseSeenBy) != 0});
  EXPECT_STREQ(record->text, "Hi\r * Origin: x\r");
  EXPECT_STREQ(record->seenBy, "SEEN-BY: 280/1 5 282/1\r");
  EXPECT_STREQ(record->path, "\x01PATH: 280/1\r");
  EXPECT_FALSE(forward.Test(0));
  EXPECT_TRUE(forward.Test(1));
  EXPECT_TRUE(forward.Test(2));
  gConfig = ConfigRecord{};
}

}  // namespace
}  // namespace morvo
