/*
 * Checks the conversion between node addresses and text in both directions, and the ordering of
 * addresses. The parser fills in leading parts that the text leaves out from a previous address
 * and stores a fakenet number only when the caller passes a place for it. A refused text must
 * leave the outputs as they were, so the refusal checks prefill them with marker values.
 */
#include "common/node_address.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace morvo {
namespace {

// Zone 0 is dropped by both formatters, point 0 only by the plain one: {0, 0, 0, 0} gives "0/0"
// and "0/0.0".
TEST(FormatAddress, ZoneAndPointOnlyWhenNotZero) {
  struct Case { NodeAddress a; const char* plain; const char* fourD; };
  const Case cases[] = {
      {{2, 280, 1, 0}, "2:280/1", "2:280/1.0"},
      {{0, 280, 1, 5}, "280/1.5", "280/1.5"},
      {{0, 0, 0, 0}, "0/0", "0/0.0"},
      {{65535, 65535, 65535, 65535}, "65535:65535/65535.65535", "65535:65535/65535.65535"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FormatAddress(c.a), c.plain);
    EXPECT_STREQ(FormatAddress4D(c.a), c.fourD);
  }
}

TEST(FormatAddress, TwoResultsLiveSideBySide) {
  const char* first = FormatAddress({2, 280, 1, 0});
  // Both pointers are taken before either text is compared, so this call must not overwrite the
  // first result.
  const char* second = FormatAddress4D({1, 2, 3, 4});
  EXPECT_STREQ(first, "2:280/1");
  EXPECT_STREQ(second, "1:2/3.4");
  char small[6];
  // The result is the full length of "2:280/1", 7, not the 5 characters that fit beside the NUL. A
  // result not below the buffer size therefore means the text was cut.
  EXPECT_EQ(FormatAddressTo(small, sizeof small, {2, 280, 1, 0}), 7u);
  EXPECT_STREQ(small, "2:280");
}

TEST(ParseNodeAddress, FormsRelativeToPrevious) {
  const NodeAddress previous{2, 280, 1, 7};
  struct Case { const char* text; NodeAddress expected; };
  // Zone, net and node are inherited from the left, but the point is not: "9" gives 2:280/9.0
  // although the previous point is 7.
  const Case cases[] = {
      {"1:234/56", {1, 234, 56, 0}},
      {"1:234/56.7", {1, 234, 56, 7}},
      {"2:280/1.0", {2, 280, 1, 0}},
      {"0:1/2", {0, 1, 2, 0}},
      {"281/5", {2, 281, 5, 0}},
      {"281/5.3", {2, 281, 5, 3}},
      {"9", {2, 280, 9, 0}},
      {"9.4", {2, 280, 9, 4}},
      {".4", {2, 280, 1, 4}},
      {"00065535:1/0", {65535, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    NodeAddress out{};
    ASSERT_TRUE(ParseNodeAddress(c.text, previous, out)) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(ParseNodeAddress, RefusesMalformedText) {
  const char* bad[] = {"", ".", ":", "/", "2:", "2:280", "2:280/", "2:/1", ":280/1", "280/",
                       "/1", "1.", "1..2", "2:280/1.5.6", "2:280/1/2", "2:3:4/5", " 2:280/1",
                       "2:280/1 ", "2:280/1x", "+2:280/1", "2:-280/1", "65536:1/1", "1:65536/1",
                       "1:1/99999", "1:1/1.65536", "2:280/1-30001", "2:280/1@fidonet", "a"};
  const NodeAddress previous{2, 280, 1, 0};
  for (const char* text : bad) {
    NodeAddress out{9, 9, 9, 9};
    EXPECT_FALSE(ParseNodeAddress(text, previous, out)) << '"' << text << '"';
    EXPECT_EQ(out, (NodeAddress{9, 9, 9, 9})) << text;
  }
}

// The fourth argument is what permits the suffix; without it "2:280/1-30001" is refused. When it
// is passed and the text has no suffix, 0 is stored.
TEST(ParseNodeAddress, FakenetSuffixOnlyWhereAllowed) {
  const NodeAddress previous{};
  struct Case { const char* text; bool ok; NodeAddress a; std::uint16_t fake; };
  const Case cases[] = {
      {"2:280/1.5-30001", true, {2, 280, 1, 5}, 30001},
      {"2:280/1-30001", true, {2, 280, 1, 0}, 30001},
      {"2:280/1", true, {2, 280, 1, 0}, 0},
      {"2:280/1-", false, {}, 0},
      {"2:280/1--1", false, {}, 0},
      {"2:280/1-70000", false, {}, 0},
      {"2:280/1-1-2", false, {}, 0},
      {"-1", false, {}, 0},
  };
  for (const Case& c : cases) {
    NodeAddress out{};
    // No case expects 77, so finding it afterwards proves that a refused text stored nothing.
    std::uint16_t fake = 77;
    EXPECT_EQ(ParseNodeAddress(c.text, previous, out, &fake), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.a) << c.text;
      EXPECT_EQ(fake, c.fake) << c.text;
    } else {
      EXPECT_EQ(fake, 77) << c.text;
    }
  }
}

TEST(ParseNodeAddress, TextIsLengthBoundedNotNulBounded) {
  const char text[] = {'2', ':', '2', '/', '3', '4'};
  NodeAddress out{};
  // The view ends before the '4'; reading on would give node 34 instead of 3.
  ASSERT_TRUE(ParseNodeAddress(std::string_view(text, 5), {}, out));
  EXPECT_EQ(out, (NodeAddress{2, 2, 3, 0}));
  // Here the NUL lies inside the view and counts as a stray character.
  EXPECT_FALSE(ParseNodeAddress(std::string_view("2:2/3\0", 6), {}, out));
}

TEST(NodeAddress, CompareOrdersZoneNetNodePoint) {
  EXPECT_LT(CompareNodeAddress({1, 9, 9, 9}, {2, 0, 0, 0}), 0);
  EXPECT_LT(CompareNodeAddress({2, 280, 1, 0}, {2, 280, 1, 1}), 0);
  // The first differing part decides, so net 281 outranks net 280 even against node 65535.
  EXPECT_GT(CompareNodeAddress({2, 281, 0, 0}, {2, 280, 65535, 0}), 0);
  EXPECT_EQ(CompareNodeAddress({2, 280, 1, 5}, {2, 280, 1, 5}), 0);
}

}  // namespace
}  // namespace morvo
