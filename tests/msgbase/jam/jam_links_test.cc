#include "msgbase/jam/jam_links.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace morvo {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The links as a search through every slot finds them, message by message.
std::vector<JamLinks> ByLinearSearch(const std::vector<std::uint32_t>& id,
                                     const std::vector<std::uint32_t>& reply) {
  const std::size_t n = id.size();
  std::vector<JamLinks> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (id[k] != kNone) {
      for (std::size_t j = 0; j < n && out[k].reply1st == 0; ++j)
        if (reply[j] == id[k]) out[k].reply1st = static_cast<std::uint32_t>(j + 1);
    }
    if (reply[k] != kNone) {
      for (std::size_t j = 0; j < n && out[k].replyTo == 0; ++j)
        if (id[j] == reply[k]) out[k].replyTo = static_cast<std::uint32_t>(j + 1);
      if (out[k].replyTo != 0) {
        for (std::size_t j = k + 1; j < n && out[k].replyNext == 0; ++j)
          if (reply[j] == reply[k] && id[j] != id[k])
            out[k].replyNext = static_cast<std::uint32_t>(j + 1);
      }
    }
  }
  return out;
}

std::vector<JamLinks> Computed(const std::vector<std::uint32_t>& id,
                               const std::vector<std::uint32_t>& reply) {
  std::vector<JamLinks> out(id.size());
  EXPECT_TRUE(ComputeJamReplyLinks(id, reply, out));
  return out;
}

TEST(JamReplyLinks, RepliesToMessageFive) {
  // 2, 6, 8 and 9 reply to 5; 9 is a copy of 8 (same MSGID), which the
  // chain passes over; 3 has no MSGID; 7 replies to a message not here.
  const std::vector<std::uint32_t> id = {10, 20, kNone, 40, 50, 60, 70, 80, 80};
  const std::vector<std::uint32_t> reply = {kNone, 50, kNone, kNone, kNone, 50, 999, 50, 50};
  const std::vector<JamLinks> links = Computed(id, reply);
  EXPECT_EQ(links[4], (JamLinks{0, 2, 0}));   // 5: its first reply is 2
  EXPECT_EQ(links[1], (JamLinks{5, 0, 6}));   // 2 -> next reply 6
  EXPECT_EQ(links[5], (JamLinks{5, 0, 8}));   // 6 -> next reply 8
  EXPECT_EQ(links[7], (JamLinks{5, 0, 0}));   // 8: 9 has its own MSGID
  EXPECT_EQ(links[8], (JamLinks{5, 0, 0}));
  EXPECT_EQ(links[6], (JamLinks{}));          // 7: no parent, so no next either
  EXPECT_EQ(links[2], (JamLinks{}));
}

// Random tables from a small CRC range (many equal CRCs, messages that
// reply to themselves, copies of MSGIDs, empty slots) give the answers of
// the literal search.
TEST(JamReplyLinks, SameAnswersAsTheSearchThroughEverySlot) {
  std::mt19937 rng(28);
  auto next = [&rng](std::uint32_t below) { return static_cast<std::uint32_t>(rng() % below); };
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + next(60);
    const std::uint32_t range = 1 + next(12);
    std::vector<std::uint32_t> id(n), reply(n);
    for (std::size_t k = 0; k < n; ++k) {
      id[k] = next(5) == 0 ? kNone : next(range);
      reply[k] = next(3) == 0 ? kNone : next(range);
    }
    ASSERT_EQ(Computed(id, reply), ByLinearSearch(id, reply)) << "round " << round;
  }
}

}  // namespace
}  // namespace morvo
