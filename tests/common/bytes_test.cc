/*
 * Checks the little-endian accessors, the fixed-size text helpers and the compile-time layout
 * check Tiles.
 */
#include "common/bytes.h"

#include <array>

#include <gtest/gtest.h>

namespace morvo {
namespace {

TEST(Bytes, LittleEndianRoundTripWithHighBytes) {
  std::array<std::uint8_t, 8> b{};
  PutWord(b, 0, 0xFE80);
  PutDword(b, 2, 0x8899AABBu);
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[1], 0xFE);
  EXPECT_EQ(b[2], 0xBB);
  EXPECT_EQ(b[5], 0x88);
  EXPECT_EQ(GetWord(b, 0), 0xFE80);
  EXPECT_EQ(GetDword(b, 2), 0x8899AABBu);
}

TEST(Bytes, FixedTextIsCutAndNulFilled) {
  char field[5];
  SetFixedText(field, sizeof field, "abcdefg");
  EXPECT_EQ(std::string(field), "abcd");
  SetFixedText(field, sizeof field, "x");
  EXPECT_EQ(field[1], 0);
  EXPECT_EQ(field[4], 0);
  // No NUL fits in this array, so the length ends at the field size.
  const char full[3] = {'a', 'b', 'c'};
  EXPECT_EQ(FixedLength(full, 3), 3u);
}

static_assert(Tiles({{0, 2}, {2, 4}}, 6));
// Byte 2 is covered by neither {offset, size} pair, so this layout fails.
static_assert(!Tiles({{0, 2}, {3, 3}}, 6));

}  // namespace
}  // namespace morvo
