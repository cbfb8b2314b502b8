/*
 * Checks how JAM records are packed into byte images, along with the CRC, the subfield walk and
 * the calendar conversion, all in memory with no base on disk. The record tests go both ways:
 * pattern bytes are decoded and encoded again, then a header with known values is encoded and its
 * bytes are looked up at fixed offsets. The remaining tests compare inputs with expected results,
 * limits such as cut-short blocks and oversized lengths among them.
 */
#include "msgbase/jam/jam_records.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/jam/jam_base.h"

namespace morvo {
namespace {

// The step of 37 is odd, so 256 bytes in a row all differ, and swapped or shifted bytes show up in
// a comparison. With seed 0x80 the image begins 0x80, 0xA5, 0xCA, 0xEF, 0x14.
template <std::size_t N>
std::array<std::uint8_t, N> PatternImage(std::uint8_t seed) {
  std::array<std::uint8_t, N> image{};
  for (std::size_t i = 0; i < N; ++i) image[i] = static_cast<std::uint8_t>(seed + i * 37);
  return image;
}

TEST(JamRecords, RoundTripKeepsEveryByteIncludingHighOnes) {
  auto info = PatternImage<jhi::kSize>(0x80);
  JamHeaderInfo hi{};
  DecodeJamHeaderInfo(info, hi);
  std::array<std::uint8_t, jhi::kSize> back{};
  EncodeJamHeaderInfo(hi, back);
  EXPECT_EQ(back, info);

  auto hdr = PatternImage<jmh::kSize>(0xF1);
  JamMessageHeader h{};
  DecodeJamMessageHeader(hdr, h);
  std::array<std::uint8_t, jmh::kSize> hback{};
  EncodeJamMessageHeader(h, hback);
  EXPECT_EQ(hback, hdr);

  auto idx = PatternImage<jix::kSize>(0x99);
  JamIndexRecord ix{};
  DecodeJamIndexRecord(idx, ix);
  std::array<std::uint8_t, jix::kSize> iback{};
  EncodeJamIndexRecord(ix, iback);
  EXPECT_EQ(iback, idx);

  auto lr = PatternImage<jlr::kSize>(0xC3);
  JamLastRead l{};
  DecodeJamLastRead(lr, l);
  std::array<std::uint8_t, jlr::kSize> lback{};
  EncodeJamLastRead(l, lback);
  EXPECT_EQ(lback, lr);
}

TEST(JamRecords, HeaderFieldsSitAtTheirOffsets) {
  JamMessageHeader h{};
  std::memcpy(h.signature, kJamSignature, 4);
  h.revision = 1;
  h.subfieldLen = 0x11223344u;
  h.msgIdCrc = 0x8899AABBu;
  h.msgNum = 0xFEDCBA98u;
  h.attribute = kJamTypeEcho | kJamDeleted;
  h.txtOffset = 0x01020304u;
  h.cost = 0xCAFEBABEu;
  std::array<std::uint8_t, jmh::kSize> image{};
  EncodeJamMessageHeader(h, image);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 4), std::string("JAM\0", 4));
  EXPECT_EQ(image[4], 1);
  EXPECT_EQ(image[5], 0);
  EXPECT_EQ(GetDword(image, 8), 0x11223344u);
  // GetDword alone would also pass if reading and writing shared a wrong byte order; the raw byte
  // 0x44 pins it down as low byte first.
  EXPECT_EQ(image[8], 0x44);
  EXPECT_EQ(GetDword(image, 16), 0x8899AABBu);
  EXPECT_EQ(GetDword(image, 48), 0xFEDCBA98u);
  EXPECT_EQ(GetDword(image, 52), 0x81000000u);
  EXPECT_EQ(GetDword(image, 60), 0x01020304u);
  EXPECT_EQ(GetDword(image, 72), 0xCAFEBABEu);
}

TEST(JamCrc, LowerCasesOnlyAsciiLetters) {
  // The empty value and its known check value: CRC-32 of "123456789"
  // without the final inversion is ~0xCBF43926.
  EXPECT_EQ(JamCrc("", 0), 0xFFFFFFFFu);
  EXPECT_EQ(JamCrc("123456789", 9), ~0xCBF43926u);
  EXPECT_EQ(JamCrc("Alice Smith", 11), JamCrc("alice smith", 11));
  EXPECT_EQ(JamCrc("ALICE SMITH", 11), JamCrc("alice smith", 11));
  // Bytes 0x80 and up are fed in as they are: no folding of code page letters.
  const char upper[] = "\x8E\x99";  // CP437 A-umlaut, O-umlaut
  const char lower[] = "\x84\x94";  // CP437 a-umlaut, o-umlaut
  EXPECT_NE(JamCrc(upper, 2), JamCrc(lower, 2));
  EXPECT_EQ(JamCrc("[\\]", 3), JamCrc("[\\]", 3));
  // Z is 0x5A, so 0x5B lies just past the letters; lower-casing by setting bit 0x20 without a
  // range check would turn it into 0x7B.
  EXPECT_NE(JamCrc("[", 1), JamCrc("{", 1));  // 0x5B is not a letter
}

TEST(JamSubfields, WalkIsBoundedByTheBytesRead) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> expected;  // id, length seen
  };
  // A subfield head is 8 bytes: the id at 0, two bytes left at zero, the length at 4. The length
  // is what the case declares, not what really follows.
  auto head = [](std::uint16_t id, std::uint32_t len) {
    std::vector<std::uint8_t> b(8, 0);
    PutWord(b, 0, id);
    PutDword(b, 4, len);
    return b;
  };
  auto cat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  const Case cases[] = {
      {"empty block", {}, {}},
      {"a head cut short", {2, 0, 0}, {}},
      {"two whole subfields", cat(cat(head(2, 3), abc), cat(head(3, 0), {})), {{2, 3}, {3, 0}}},
      {"declared length past the end", cat(head(4, 1000), abc), {{4, 3}}},
      {"huge declared length", cat(head(6, 0xFFFFFFFFu), abc), {{6, 3}}},
      {"trailing bytes shorter than a head", cat(cat(head(2, 3), abc), {1, 2, 3}), {{2, 3}}},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    JamSubfieldView sf{};
    std::vector<std::pair<std::uint16_t, std::uint32_t>> seen;
    // pos carries the walk from one head to the next and starts at 0. A declared length is cut to
    // the bytes left: 1000 with three bytes behind the head is seen as 3. A tail shorter than a
    // head ends the walk.
    while (JamNextSubfield(c.block, pos, sf)) {
      seen.emplace_back(sf.id, sf.length);
      ASSERT_LE(sf.data + sf.length, c.block.data() + c.block.size()) << c.what;
    }
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

TEST(JamTime, CalendarCases) {
  // Years count from 1900 and months from 0, so 96, 2, 1 is 1 March 1996. Results stay within
  // unsigned 32 bits: times before 1970 give 0, and one second past 0xFFFFFFFF stays there.
  struct Case {
    const char* what;
    int year, month, day, hour, minute, second;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"epoch", 70, 0, 1, 0, 0, 0, 0u},
      {"1 March 1996, after a leap day", 96, 2, 1, 0, 0, 0, 825638400u},
      {"29 February 1996", 96, 1, 29, 12, 0, 0, 825595200u},
      {"31 December 1999 23:59:59", 99, 11, 31, 23, 59, 59, 946684799u},
      {"1 March 2000 (leap century)", 100, 2, 1, 0, 0, 0, 951868800u},
      {"19 January 2038 03:14:08, past signed 32 bits", 138, 0, 19, 3, 14, 8, 2147483648u},
      {"1 March 2100 (no leap day in 2100)", 200, 2, 1, 0, 0, 0, 4107542400u},
      {"7 February 2106 06:28:15, the last second", 206, 1, 7, 6, 28, 15, 0xFFFFFFFFu},
      {"past the last second stays at the top", 206, 1, 7, 6, 28, 16, 0xFFFFFFFFu},
      {"before 1970 gives 0", 69, 11, 31, 23, 59, 59, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JamTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace morvo
