// The stored-message header codec, date texts, FLAGS kludges and file names.
#include "common/stored_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace morvo {
namespace {

// Compares codec, formatter and parser results with literal values, so an encoder and decoder that
// were wrong in the same way would still fail. The header test decodes a patterned image, checks
// fields by fixed offset, then encodes it back and compares the bytes. The other tests mostly run
// tables of input and expected result through a single call per row, with the input printed on
// failure. The tests share no state and can run in any order.
TEST(StoredHeader, FieldsLieWhereReadersLookAndEveryByteRoundTrips) {
  std::uint8_t image[smh::kSize];
  // Bit 7 is set in every byte, so a sign extension would show, and no text field holds a NUL. The
  // low seven bits repeat only after 128 bytes because 7 is odd, so swapped neighbours differ:
  // byte 164 is 0xFC and byte 165 is 0x83.
  for (std::size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<std::uint8_t>(0x80 | (i * 7));
  // Low byte first: word(164) is 0xFC | 0x83 << 8 = 0x83FC. The result is unsigned so that the
  // shift by 16 for dateArrived may reach the top bit.
  auto word = [&](std::size_t o) { return static_cast<unsigned>(image[o] | image[o + 1] << 8); };
  StoredHeader h;
  DecodeStoredHeader(image, h);
  EXPECT_EQ(h.fromName[35], image[35]);
  EXPECT_EQ(h.toName[0], image[36]);
  EXPECT_EQ(h.subject[0], image[72]);
  EXPECT_EQ(h.subject[71], image[143]);
  EXPECT_EQ(h.dateText[19], image[163]);
  EXPECT_EQ(h.timesRead, word(164));
  EXPECT_EQ(h.destNode, word(166));
  EXPECT_EQ(h.origNode, word(168));
  EXPECT_EQ(h.cost, word(170));
  EXPECT_EQ(h.origNet, word(172));
  EXPECT_EQ(h.destNet, word(174));
  EXPECT_EQ(h.dateWritten, word(176));
  EXPECT_EQ(h.timeWritten, word(178));
  // Two words, the lower one first: 0xF3EC at 180 and 0x81FA at 182 make 0x81FAF3EC.
  EXPECT_EQ(h.dateArrived, word(180) | word(182) << 16);
  EXPECT_EQ(h.replyTo, word(184));
  EXPECT_EQ(h.attribute, word(186));
  EXPECT_EQ(h.nextReply, word(188));
  std::uint8_t again[smh::kSize] = {};
  EncodeStoredHeader(h, again);
  // No image byte is zero while the target started as zeros, so a byte the codec drops, or a
  // terminator it forces into a text field, fails here.
  EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);

  StoredHeader w;
  // High and low bytes differ, which pins the byte order without the helper above: 0x1234 must
  // land as 0x34 at 172 and 0x12 at 173.
  w.origNet = 0x1234;
  w.destNet = 0xFEDC;
  w.origNode = 0x0102;
  w.attribute = 0x8101;
  std::uint8_t out[smh::kSize] = {};
  EncodeStoredHeader(w, out);
  EXPECT_EQ(out[172], 0x34);
  EXPECT_EQ(out[173], 0x12);
  EXPECT_EQ(out[174], 0xDC);
  EXPECT_EQ(out[175], 0xFE);
  EXPECT_EQ(out[168], 0x02);
  EXPECT_EQ(out[186], 0x01);
  EXPECT_EQ(out[187], 0x81);
}

TEST(StoredDate, WrittenFormAndPackedDosWords) {
  // Exactly the 19 characters of the written form and its NUL.
  char text[20];
  StoredDate d{1995, 6, 5, 12, 30, 8};
  FormatStoredDate(d, text);
  EXPECT_STREQ(text, "05 Jun 95  12:30:08");
  FormatStoredDate(StoredDate{2003, 12, 31, 23, 59, 59}, text);
  EXPECT_STREQ(text, "31 Dec 03  23:59:59");
  // The year counts from 1980, so 1995 is stored as 15 in the bits from 9 up.
  EXPECT_EQ(PackDosDate(d), (5 | 6 << 5 | 15 << 9));
  // DOS time keeps seconds in steps of two: 8 becomes 4, and an odd second would lose its last
  // unit.
  EXPECT_EQ(PackDosTime(d), (4 | 30 << 5 | 12 << 11));
}

TEST(StoredDate, EveryFormTheReaderAccepts) {
  struct Case {
    const char* text;
    bool parsed;
    StoredDate want;
  };
  // A field out of range does not fail the parse. It falls back to its lowest value by itself
  // while the others stay: in 31-13-96 the day remains 31, the month becomes 1 and the year 1980.
  const Case cases[] = {
      {"05 Jun 95  12:30:08", true, {1995, 6, 5, 12, 30, 8}},
      {"Mon  5 Jun 95 12:30", true, {1995, 6, 5, 12, 30, 0}},  // weekday, no seconds
      {"Thu 31 Dec 03 23:59", true, {2003, 12, 31, 23, 59, 0}},  // below 80: 20xx
      {"1 jan 80 00:00:00", true, {1980, 1, 1, 0, 0, 0}},
      {"7 MAR 79 1:2:3", true, {2079, 3, 7, 1, 2, 3}},
      {"12-06-1995 08:15:30", true, {1995, 6, 12, 8, 15, 30}},  // dash form, year as is
      {"31-13-96 10:00:00", true, {1980, 1, 31, 10, 0, 0}},  // month 13 and year 96 corrected
      {"2-3-2001 4:5", true, {2001, 3, 2, 4, 5, 0}},
      {"40 Jun 95 25:61:99", true, {1995, 6, 1, 0, 0, 0}},  // every field out of range
      {"5 Xyz 95 12:30:00", true, {1995, 1, 5, 12, 30, 0}},  // unknown month name
      {"5 ANF 95 12:30:00", true, {1995, 1, 5, 12, 30, 0}},  // "ANF" spans two names
      {"5 Ju 95 12:30:00", true, {1995, 6, 5, 12, 30, 0}},  // a short name takes the first
      {"99999999 Jun 95 1:2:3", true, {1995, 6, 1, 1, 2, 3}},  // saturates, then replaced
      {"-5 Jun 95 12:30:00", false, {1980, 1, 1, 0, 0, 0}},  // no signs
      {"garbage", false, {1980, 1, 1, 0, 0, 0}},
      {"", false, {1980, 1, 1, 0, 0, 0}},
      {"05 Jun 95", false, {1980, 1, 1, 0, 0, 0}},  // three values only
  };
  for (const Case& c : cases) {
    // The sevens show a field the parser left alone: a refused text must still set 1980-01-01
    // 00:00:00, and missing seconds must become 0.
    StoredDate got{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(ParseStoredDate(c.text, got), c.parsed) << c.text;
    EXPECT_EQ(got.year, c.want.year) << c.text;
    EXPECT_EQ(got.month, c.want.month) << c.text;
    EXPECT_EQ(got.day, c.want.day) << c.text;
    EXPECT_EQ(got.hour, c.want.hour) << c.text;
    EXPECT_EQ(got.minute, c.want.minute) << c.text;
    EXPECT_EQ(got.second, c.want.second) << c.text;
  }
}

TEST(FlagsKludge, WordsOfEveryCompleteFlagsLine) {
  struct Case {
    const char* text;
    unsigned bits;
  };
  // SOH is a literal of its own because a hex escape takes every hex digit after it: written
  // together, the F of FLAGS would become part of the escape. Bits of several lines are combined,
  // as in the second row.
  const Case cases[] = {
      {"\x01" "FLAGS DIRECT LOK\rtext\r", 0x81},
      {"\x01" "FLAGS IMM\r\x01" "FLAGS FRQ\r", 0x06},
      {"\x01" "FLAGS IMMFRQ\r", 0x06},  // parts of a longer word count
      {"\x01" "FLAGS DIR", 0x00},      // no CR after it
      {"text \x01" "FLAGS LOK\rDIR\r", 0x80},  // DIR of the next line does not count
      {"FLAGS DIR\r", 0x00},           // not a kludge line
      {"\x01" "FLAGSDIR\r", 0x00},
      {"", 0x00},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFlagsKludge(c.text), c.bits) << c.text;
}

TEST(StoredMessageName, NumbersThatNameAMessage) {
  struct Case {
    const char* name;
    bool ok;
    std::uint32_t number;
  };
  // Zero is no message number, however many digits spell it. 4294967295 is the largest 32-bit
  // value; one more must be refused, not wrapped to 0.
  const Case cases[] = {
      {"1.MSG", true, 1},           {"00012.MSG", true, 12},
      {"4294967295.MSG", true, 0xFFFFFFFFu}, {"70000.msg", true, 70000},
      {"0.MSG", false, 0},          {"000.MSG", false, 0},
      {"TEMP.MSG", false, 0},       {"12a.MSG", false, 0},
      {"4294967296.MSG", false, 0}, {".MSG", false, 0},
      {"12", false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t n = 0;
    EXPECT_EQ(ParseStoredMessageName(c.name, n), c.ok) << c.name;
    // The number is compared for accepted names alone; what a refused name leaves in n is not laid
    // down here.
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.name;
    }
  }
}

}  // namespace
}  // namespace morvo
