/*
 * Checks the codecs for headers, info and index entries against byte images, and the helpers for
 * length-prefixed texts, dates and the subject cache that work on header fields. The codec tests
 * fill an image with a running pattern, decode it, compare fields with the bytes at their offsets
 * and encode it again, which must give the same image. The text and date tests go to the edges of
 * the fixed fields, where input has to be cut, clamped or refused. No files are involved.
 */
#include "msgbase/hudson/hudson_records.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/hudson_date.h"

namespace morvo {
namespace {

// Byte k holds 0x80 + k, cut to 8 bits. The header has fewer than 256 bytes, so no value occurs
// twice and a field read from the wrong offset shows up.
std::array<std::uint8_t, kHudsonHeaderSize> PatternedHeader() {
  std::array<std::uint8_t, kHudsonHeaderSize> image{};
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>(0x80 + k);
  return image;
}

TEST(HudsonRecords, HeaderFieldsSitAtTheirOffsetsAndEveryByteSurvives) {
  auto image = PatternedHeader();
  HudsonHeader h;
  DecodeHudsonHeader(image, h);
  // Words are stored low byte first: 0x80 and 0x81 at offset 0 give 0x8180, and startBlock at
  // offset 8 gives 0x8988.
  EXPECT_EQ(h.msgNum, 0x8180);
  EXPECT_EQ(h.startBlock, 0x8988);
  EXPECT_EQ(h.numBlocks, 0x8B8A);
  EXPECT_EQ(h.destZone, 0x94);
  EXPECT_EQ(h.origZone, 0x95);
  EXPECT_EQ(h.cost, 0x9796);
  EXPECT_EQ(h.msgAttr, 0x98);
  EXPECT_EQ(h.netAttr, 0x99);
  EXPECT_EQ(h.board, 0x9A);
  EXPECT_EQ(h.postTime[0], 0x9B);
  EXPECT_EQ(h.whoTo[0], static_cast<std::uint8_t>(0x80 + 42));
  EXPECT_EQ(h.subject[72], static_cast<std::uint8_t>(0x80 + 186));
  std::array<std::uint8_t, kHudsonHeaderSize> again{};
  EncodeHudsonHeader(h, again);
  // The round trip also covers the bytes that none of the fields checked above stands for.
  EXPECT_EQ(again, image);
}

TEST(HudsonRecords, InfoRoundTripAndBoardCounts) {
  std::array<std::uint8_t, kHudsonInfoSize> image{};
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>(0xFF - k);
  HudsonInfo info;
  DecodeHudsonInfo(image, info);
  // Here the bytes fall from 0xFF, so offset 0 holds 0xFF and 0xFE, which read as 0xFEFF.
  EXPECT_EQ(info.lowMsg, 0xFEFF);
  EXPECT_EQ(info.totalMsgs, 0xFAFB);
  EXPECT_EQ(info.activeMsgs[0], 0xF8F9);        // board 1 at offset 6
  EXPECT_EQ(info.activeMsgs[199], GetWord(image, 404));  // board 200 at offset 404
  std::array<std::uint8_t, kHudsonInfoSize> again{};
  EncodeHudsonInfo(info, again);
  EXPECT_EQ(again, image);
}

TEST(HudsonRecords, IndexEntriesAndDeletedMark) {
  HudsonHeader h;
  SetHudsonText(h.whoTo, sizeof h.whoTo, "J\xE9r\xF4me");
  std::array<std::uint8_t, kHudsonToIdxSize> to{};
  EncodeHudsonToIdx(h, to);
  // Six characters of one byte each: the length is in byte 0, the text in 1 to 6, and the rest is
  // zero.
  EXPECT_EQ(to[0], 6);
  EXPECT_EQ(to[2], 0xE9);
  EXPECT_EQ(to[7], 0);
  std::array<std::uint8_t, kHudsonIdxSize> idx{};
  EncodeHudsonIdx(0x8001, 200, idx);
  EXPECT_EQ(idx, (std::array<std::uint8_t, 3>{0x01, 0x80, 200}));
  // \v is 11, the length byte of the 11 characters after it.
  EXPECT_EQ(std::memcmp(kHudsonToIdxDeletedMark, "\v* Deleted *", 12), 0);
}

TEST(HudsonRecords, LengthPrefixedTextsAreCutAndClamped) {
  std::uint8_t field[36];
  SetHudsonText(field, sizeof field, std::string(50, 'x'));
  EXPECT_EQ(field[0], 35);
  // The shorter text must also wipe what is left of the 35 x's.
  SetHudsonText(field, sizeof field, "ab");
  EXPECT_EQ(field[0], 2);
  EXPECT_EQ(field[3], 0);  // zero-filled
  // A length byte beyond the field reads as the field, cut to the target.
  std::memset(field, 'y', sizeof field);
  field[0] = 200;
  char name[36];
  EXPECT_EQ(GetHudsonText(field, sizeof field, name, sizeof name), 35u);
  EXPECT_EQ(std::strlen(name), 35u);
  std::uint8_t subject[73];
  std::memset(subject, 's', sizeof subject);
  subject[0] = 72;
  // The target needs one byte for the terminator, so 72 characters are cut to 71.
  char out[72];
  EXPECT_EQ(GetHudsonText(subject, sizeof subject, out, sizeof out), 71u);
}

TEST(HudsonRecords, SubjectCacheIsTrustedOnlyWithItsCheckValue) {
  HudsonHeader h;
  SetHudsonText(h.subject, sizeof h.subject, "Re: Hello 2026");
  // The date has to be set before the cache is filled, because messageTime is worked out from the
  // header's own date.
  SetHudsonDateTime(h, 2026, 3, 15, 12, 34);
  FillSubjectCache(h, 1234567);
  SubjectCache cache;
  ASSERT_TRUE(GetSubjectCache(h, cache));
  // The CRC is taken without the "Re: ", so a reply gets the same value as the message it answers.
  EXPECT_EQ(cache.subjectCrc, SubjectCrc("Hello 2026"));
  EXPECT_EQ(cache.messageTime, static_cast<std::uint32_t>(MakeTime(26, 3, 15, 12, 34, 0)));
  EXPECT_EQ(cache.storedTime, 1234567u);
  // The cache is four dwords in the tail of the subject field, bytes 57 to 72, behind up to 56
  // characters of text. The last is the XOR of the other three and a constant.
  EXPECT_EQ(GetDword(Bytes(h.subject, 73), 57 + 12),
            cache.subjectCrc ^ cache.messageTime ^ cache.storedTime ^ kSubjectCacheConstant);
  // One flipped bit in messageTime is enough to make the check value disagree.
  h.subject[57 + 5] ^= 1;
  EXPECT_FALSE(GetSubjectCache(h, cache));
  HudsonHeader blank;
  EXPECT_FALSE(GetSubjectCache(blank, cache));
  // A subject above 56 characters leaves its tail alone.
  HudsonHeader longOne;
  // 60 characters reach byte 60, where the cache would overwrite the last four of them.
  SetHudsonText(longOne.subject, sizeof longOne.subject, std::string(60, 'q'));
  FillSubjectCache(longOne, 1);
  EXPECT_EQ(longOne.subject[60], 'q');
  EXPECT_EQ(longOne.subject[61], 0);
}

TEST(HudsonRecords, DateTextsAreExactlyFiveAndEightCharacters) {
  struct Case { unsigned year, month, day, hour, minute; const char* time; const char* date; };
  const Case cases[] = {
      {2026, 3, 5, 7, 9, "07:09", "03-05-26"},
      {1999, 12, 31, 23, 59, "23:59", "12-31-99"},
      {2000, 1, 1, 0, 0, "00:00", "01-01-00"},
      {2026, 123, 456, 789, 65535, "789:6", "123-456-"},  // out of range: cut, never overflow
  };
  for (const Case& c : cases) {
    HudsonHeader h;
    std::memset(h.subject, 0x77, sizeof h.subject);
    SetHudsonDateTime(h, c.year, c.month, c.day, c.hour, c.minute);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.postTime), 6), std::string("\x05") + c.time)
        << c.time;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.postDate), 9), std::string("\x08") + c.date)
        << c.date;
    // whoTo follows the date in the header, so a date text written too long would show up here.
    EXPECT_EQ(h.whoTo[0], 0);
  }
}

TEST(HudsonRecords, DateParsing) {
  struct Case {
    const char* what;
    std::string time, date;
    int result;
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0;
  };
  const Case cases[] = {
      {"as written", "12:34", "03-15-26", 0, 26, 3, 15, 12, 34},
      {"any separator, blanks", " 1.2", "1/2/79", 0, 79, 1, 2, 1, 2},
      {"time too long", "12:345", "03-15-26", -1},
      {"date too long", "12:34", "03-15-2026", -1},
      {"year missing", "12:34", "03-15-", -1},
      {"letters", "ab:cd", "03-15-26", -1},
      {"empty", "", "", -1},
  };
  for (const Case& c : cases) {
    HudsonHeader h;
    // The length byte keeps the full length while at most 5 characters are copied, so a text that
    // is too long is refused by its length byte alone.
    h.postTime[0] = static_cast<std::uint8_t>(c.time.size());
    std::memcpy(h.postTime + 1, c.time.data(), std::min<std::size_t>(c.time.size(), 5));
    h.postDate[0] = static_cast<std::uint8_t>(c.date.size());
    std::memcpy(h.postDate + 1, c.date.data(), std::min<std::size_t>(c.date.size(), 8));
    unsigned y = 0, mo = 0, d = 0, hr = 0, mi = 0;
    ASSERT_EQ(ParseHudsonHeaderDate(h, y, mo, d, hr, mi), c.result) << c.what;
    if (c.result == 0) {
      // The year comes back as the two digits stored; adding the century is left to the caller.
      EXPECT_EQ(y, c.y) << c.what;
      EXPECT_EQ(mo, c.mo) << c.what;
      EXPECT_EQ(d, c.d) << c.what;
      EXPECT_EQ(hr, c.h) << c.what;
      EXPECT_EQ(mi, c.mi) << c.what;
    }
  }
}

}  // namespace
}  // namespace morvo
