#include "common/own_address.h"

#include <gtest/gtest.h>

#include "common/config_record.h"

namespace morvo {
namespace {

class OwnAddress : public ::testing::Test {
 protected:
  void SetUp() override { gConfig = ConfigRecord{}; }
  void TearDown() override { gConfig = ConfigRecord{}; }
  static void Aka(int i, NodeAddress a, std::uint16_t fakeNet = 0) {
    gConfig.akaList[i].address = a;
    gConfig.akaList[i].fakeNet = fakeNet;
  }
};

TEST_F(OwnAddress, SelectAkaPassesAndPreference) {
  Aka(0, {1, 1, 1, 0});
  Aka(1, {2, 280, 1, 0});
  Aka(2, {2, 281, 1, 0});
  Aka(5, {2, 281, 5, 0});
  struct Case { NodeAddress to; std::uint8_t preferred; int expected; };
  const Case cases[] = {
      {{2, 281, 5, 0}, 0, 5},   // zone, net and node beat zone and net
      {{2, 281, 7, 0}, 0, 2},   // zone and net
      {{2, 999, 7, 0}, 0, 1},   // zone alone, the first one
      {{3, 1, 1, 0}, 0, 0},     // nothing matches: the main address
      {{2, 281, 5, 0}, 2, 1},   // preferred entry 1 is in use
      {{2, 281, 5, 0}, 4, 5},   // preferred entry 3 is not in use
      {{2, 281, 5, 0}, 17, 5},  // out of range
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectAka(c.to, c.preferred), c.expected) << FormatAddress(c.to) << " pref " << int{c.preferred};
}

TEST_F(OwnAddress, SelectAkaSkipsUnusedEntriesWithZoneZero) {
  Aka(0, {2, 280, 1, 0});
  Aka(3, {0, 5, 5, 0});  // not in use
  EXPECT_EQ(SelectAka({0, 5, 5, 0}, 0), 0);
}

TEST_F(OwnAddress, FindAndPointTests) {
  Aka(0, {2, 280, 1, 0});
  Aka(1, {2, 280, 1, 5});
  Aka(2, {1, 280, 1, 5});
  EXPECT_EQ(FindOwnAka({2, 280, 1, 5}), 1);
  EXPECT_EQ(FindOwnAka({2, 280, 1, 6}), -1);
  EXPECT_EQ(FindAkaByNetNode({7, 280, 1, 5}), 1);  // zone not compared, first wins
  EXPECT_EQ(FindAkaByNetNode({7, 280, 1, 6}), -1);
  EXPECT_TRUE(IsOwnPoint({2, 280, 1, 9}));
  EXPECT_FALSE(IsOwnPoint({2, 280, 1, 0}));   // not a point
  EXPECT_FALSE(IsOwnPoint({1, 280, 1, 9}));   // entry 2 is itself a point
  EXPECT_FALSE(IsOwnPoint({0, 0, 0, 9}));     // unused entries are no own address
}

TEST_F(OwnAddress, NetmailBoards) {
  Aka(0, {2, 280, 1, 0});
  Aka(3, {2, 280, 2, 0});
  Aka(12, {2, 280, 3, 0});
  gConfig.netmailBoard[0] = 10;
  gConfig.netmailBoard[3] = 0;
  gConfig.netmailBoard[11] = 44;
  gConfig.netmailBoard[12] = 55;  // beyond the 12 netmail board slots
  EXPECT_EQ(NetmailBoardOf({2, 280, 1, 0}), 10);
  EXPECT_EQ(NetmailBoardOf({2, 280, 2, 0}), -1);  // its board is 0
  EXPECT_EQ(NetmailBoardOf({2, 280, 3, 0}), -1);  // entry 12 has no board slot
  EXPECT_EQ(NetmailBoardOf({2, 280, 9, 0}), -1);
  EXPECT_TRUE(IsNetmailBoard(10));
  EXPECT_TRUE(IsNetmailBoard(44));
  EXPECT_FALSE(IsNetmailBoard(55));
  EXPECT_FALSE(IsNetmailBoard(11));
  EXPECT_FALSE(IsNetmailBoard(0));  // unset slots hold 0, yet board 0 is none
}

TEST_F(OwnAddress, FakenetConversionBothWays) {
  Aka(0, {2, 280, 1, 0});             // no fakenet
  Aka(1, {2, 281, 1, 0}, 30001);
  Aka(2, {2, 281, 1, 0}, 30002);      // same node: the first in index order wins
  Aka(3, {0, 282, 1, 0}, 30003);      // not in use
  struct Case { NodeAddress in; int index; NodeAddress out; };
  const Case toFake[] = {
      {{2, 281, 1, 7}, 1, {2, 30001, 7, 0}},
      {{9, 281, 1, 7}, 1, {2, 30001, 7, 0}},  // the zone of the own address
      {{2, 281, 1, 0}, -1, {2, 281, 1, 0}},   // not a point
      {{2, 280, 1, 7}, -1, {2, 280, 1, 7}},   // own address without fakenet
      {{0, 282, 1, 7}, -1, {0, 282, 1, 7}},   // own address not in use
  };
  for (const Case& c : toFake) {
    NodeAddress a = c.in;
    EXPECT_EQ(PointToFakenet(a), c.index) << FormatAddress(c.in);
    EXPECT_EQ(a, c.out) << FormatAddress(c.in);
  }
  const Case toPoint[] = {
      {{2, 30001, 7, 0}, 1, {2, 281, 1, 7}},
      {{2, 30002, 7, 0}, 2, {2, 281, 1, 7}},
      {{2, 30001, 7, 3}, -1, {2, 30001, 7, 3}},  // already a point
      {{2, 30003, 7, 0}, -1, {2, 30003, 7, 0}},  // own address not in use
      {{2, 0, 7, 0}, -1, {2, 0, 7, 0}},          // fakenet 0 means none
  };
  for (const Case& c : toPoint) {
    NodeAddress a = c.in;
    EXPECT_EQ(FakenetToPoint(a), c.index) << FormatAddress(c.in);
    EXPECT_EQ(a, c.out) << FormatAddress(c.in);
  }
}

}  // namespace
}  // namespace morvo
