// Area, node and header record codecs: golden bytes at the documented
// offsets with bytes of 0x80 and above in every field, the round-trip
// identity, and the header acceptance rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/area_record.h"
#include "common/node_record.h"
#include "common/record_file_header.h"

namespace morvo {
namespace {

// An image whose every byte is 0x80 or above and differs from its neighbours.
std::vector<std::uint8_t> HighPattern(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  // The multiplier is odd, so the low seven bits run through all 128 values before repeating:
  // 0x85, 0xAA, 0xCF and so on. A field shifted by fewer than 128 bytes therefore cannot match by
  // accident.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(0x80 | ((i * 37 + 5) & 0x7F));
  return image;
}

// One stretch of expected bytes. It may cover only the start or the last byte of a field, which is
// enough to pin down where the field begins or ends.
struct Golden { const char* field; std::size_t off; std::vector<std::uint8_t> bytes; };

void ExpectGolden(const std::vector<std::uint8_t>& image, const std::vector<Golden>& golden) {
  for (const Golden& g : golden) {
    // The range is checked before the iterators are formed, since an iterator past the end would
    // be undefined. A failure here leaves only this helper; the calling test goes on.
    ASSERT_LE(g.off + g.bytes.size(), image.size()) << g.field;
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(g.off),
                                        image.begin() + static_cast<std::ptrdiff_t>(g.off + g.bytes.size())),
              g.bytes)
        << g.field << " at 0x" << std::hex << g.off;
  }
}

// Fills the whole field without a terminator, so the codec must treat text as a fixed number of
// bytes. The values repeat every 32 bytes: from 0xC0 they stay within 0xC0 to 0xDF. A start above
// 0xE0 suits short fields only, as with the nine bytes of packetPwd, 0xF0 to 0xF8.
void FillText(char* dst, std::size_t size, std::uint8_t first) {
  for (std::size_t i = 0; i < size; ++i) dst[i] = static_cast<char>(first + (i & 0x1F));
}
// Unlike FillText this counts straight up, so adjoining flag and reserved fields can continue one
// another's sequence.
void FillBytes(std::uint8_t* dst, std::size_t size, std::uint8_t first) {
  for (std::size_t i = 0; i < size; ++i) dst[i] = static_cast<std::uint8_t>(first + i);
}

// Words are chosen so that their bytes ascend in the file: 0x8180 is stored low byte first as 80
// 81. A swapped byte order or two exchanged fields then shows in the golden list. Every byte is
// 0x80 or above, which also reveals sign extension when a char or byte is widened.
TEST(AreaRecord, GoldenBytesAtDocumentedOffsets) {
  AreaRecord r;
  r.signature = 0x8180;
  r.writeLevel = 0x8382;
  FillText(r.areaName, sizeof r.areaName, 0xC0);
  FillText(r.comment, sizeof r.comment, 0xA0);
  r.options = 0x8584;
  r.boardNumRA = 0x8786;
  r.reserved06E = 0x88;
  FillText(r.jamPath, sizeof r.jamPath, 0xE0);
  r.board = 0x8A89;
  FillText(r.originLine, sizeof r.originLine, 0xC0);
  r.originAka = 0x8C8B;
  r.group = 0x908F8E8Du;
  r.alsoSeenBy = 0x9291;
  r.msgs = 0x9493;
  r.days = 0x9695;
  r.daysRcvd = 0x9897;
  for (std::size_t i = 0; i < kAreaExportSize; ++i) {
    // The four parts of an entry differ in their high byte and the entries in their low byte.
    // Entry 63 has v = 0x80BF, so its parts are 80BF, 81BF, 82BF and 83BF, stored as BF 80 BF 81
    // BF 82 BF 83.
    const auto v = static_cast<std::uint16_t>(0x8080 + i);
    r.exportNodes[i] = NodeAddress{v, static_cast<std::uint16_t>(v | 0x100),
                                   static_cast<std::uint16_t>(v | 0x200),
                                   static_cast<std::uint16_t>(v | 0x300)};
  }
  r.readSecRA = 0x9A99;
  FillBytes(r.reserved2F9, 4, 0x9B);
  FillBytes(r.flagsRdRA, 4, 0x9F);
  r.writeSecRA = 0xA4A3;
  FillBytes(r.reserved303, 4, 0xA5);
  FillBytes(r.flagsWrRA, 4, 0xA9);
  r.sysopSecRA = 0xAEAD;
  FillBytes(r.flagsSysRA, 4, 0xAF);
  FillBytes(r.reserved311, 4, 0xB3);
  r.templateSecQBBS = 0xB8B7;
  FillBytes(r.flagsTemplateQBBS, 4, 0xB9);
  r.reserved31B = 0xBD;
  r.netReplyBoardRA = 0xBFBE;
  r.areaTypeRA = 0xC0;
  r.attrRA = 0xC1;
  r.attr2RA = 0xC2;
  r.groupRA = 0xC4C3;
  r.altGroupRA[0] = 0xC6C5;
  r.altGroupRA[1] = 0xC8C7;
  r.altGroupRA[2] = 0xCAC9;
  r.msgKindsRA = 0xCB;
  FillText(r.qwkName, sizeof r.qwkName, 0xD0);
  r.minAgeSBBS = 0xCDCC;
  r.attrSBBS = 0xCFCE;
  r.replyStatSBBS = 0xF1;
  r.groupsQBBS = 0xF2;
  r.aliasesSBBS = 0xF3;

  // The image starts as zeros while every source byte is 0x80 or above, so a byte that is still
  // below 0x80 after encoding was skipped by the encoder.
  std::vector<std::uint8_t> image(kAreaRecordSize, 0);
  EncodeAreaRecord(r, image);
  for (std::size_t i = 0; i < image.size(); ++i)
    ASSERT_GE(image[i], 0x80) << "byte 0x" << std::hex << i << " not written";

  // The end entries fix the field lengths. areaName runs from 0x004 to 0x036, 51 bytes, and its
  // last byte is 0xC0 + 18 = 0xD2. Export entry 63 starts at 0x0F7 + 504 = 0x2EF and ends right
  // where readSecRA begins at 0x2F7.
  ExpectGolden(image, {
      {"signature", 0x000, {0x80, 0x81}},
      {"writeLevel", 0x002, {0x82, 0x83}},
      {"areaName", 0x004, {0xC0, 0xC1, 0xC2}},
      {"areaName end", 0x036, {0xC0 + (50 & 0x1F)}},
      {"comment", 0x037, {0xA0, 0xA1}},
      {"options", 0x06A, {0x84, 0x85}},
      {"boardNumRA", 0x06C, {0x86, 0x87}},
      {"reserved", 0x06E, {0x88}},
      {"jamPath", 0x06F, {0xE0, 0xE1}},
      {"board", 0x0AC, {0x89, 0x8A}},
      {"originLine", 0x0AE, {0xC0, 0xC1}},
      {"originAka", 0x0E9, {0x8B, 0x8C}},
      {"group", 0x0EB, {0x8D, 0x8E, 0x8F, 0x90}},
      {"alsoSeenBy", 0x0EF, {0x91, 0x92}},
      {"msgs", 0x0F1, {0x93, 0x94}},
      {"days", 0x0F3, {0x95, 0x96}},
      {"daysRcvd", 0x0F5, {0x97, 0x98}},
      {"export[0]", 0x0F7, {0x80, 0x80, 0x80, 0x81, 0x80, 0x82, 0x80, 0x83}},
      {"export[63]", 0x0F7 + 63 * 8, {0xBF, 0x80, 0xBF, 0x81, 0xBF, 0x82, 0xBF, 0x83}},
      {"readSecRA", 0x2F7, {0x99, 0x9A}},
      {"reserved", 0x2F9, {0x9B, 0x9C, 0x9D, 0x9E}},
      {"flagsRdRA", 0x2FD, {0x9F, 0xA0, 0xA1, 0xA2}},
      {"writeSecRA", 0x301, {0xA3, 0xA4}},
      {"reserved", 0x303, {0xA5, 0xA6, 0xA7, 0xA8}},
      {"flagsWrRA", 0x307, {0xA9, 0xAA, 0xAB, 0xAC}},
      {"sysopSecRA", 0x30B, {0xAD, 0xAE}},
      {"flagsSysRA", 0x30D, {0xAF, 0xB0, 0xB1, 0xB2}},
      {"reserved", 0x311, {0xB3, 0xB4, 0xB5, 0xB6}},
      {"templateSecQBBS", 0x315, {0xB7, 0xB8}},
      {"flagsTemplateQBBS", 0x317, {0xB9, 0xBA, 0xBB, 0xBC}},
      {"reserved", 0x31B, {0xBD}},
      {"netReplyBoardRA", 0x31C, {0xBE, 0xBF}},
      {"areaTypeRA", 0x31E, {0xC0}},
      {"attrRA", 0x31F, {0xC1}},
      {"attr2RA", 0x320, {0xC2}},
      {"groupRA", 0x321, {0xC3, 0xC4}},
      {"altGroupRA", 0x323, {0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA}},
      {"msgKindsRA", 0x329, {0xCB}},
      {"qwkName", 0x32A, {0xD0, 0xD1}},
      {"qwkName end", 0x336, {0xDC}},
      {"minAgeSBBS", 0x337, {0xCC, 0xCD}},
      {"attrSBBS", 0x339, {0xCE, 0xCF}},
      {"replyStatSBBS", 0x33B, {0xF1}},
      {"groupsQBBS", 0x33C, {0xF2}},
      {"aliasesSBBS", 0x33D, {0xF3}},
  });

  // Decoding is spot-checked on a four-byte value, the last elements of two arrays and a text
  // without a terminator, the places where a wrong width or stride would show.
  AreaRecord back;
  DecodeAreaRecord(image, back);
  EXPECT_EQ(back.group, 0x908F8E8Du);
  EXPECT_EQ(back.exportNodes[63], r.exportNodes[63]);
  EXPECT_EQ(back.altGroupRA[2], 0xCAC9);
  EXPECT_EQ(std::memcmp(back.qwkName, r.qwkName, sizeof r.qwkName), 0);
}

// The image is arbitrary and not a valid record, so the decoder must take bytes as they come. The
// reserved fields matter here: without them their bytes would be lost between decoding and
// encoding.
TEST(AreaRecord, RoundTripKeepsEveryByteAndLeavesTheTail) {
  const std::vector<std::uint8_t> image = HighPattern(kAreaRecordSize);
  AreaRecord r;
  DecodeAreaRecord(image, r);
  // Encoding into a longer record (a later version's) touches only the
  // known bytes.
  std::vector<std::uint8_t> longer(900, 0x5A);
  EncodeAreaRecord(r, longer);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), longer.begin()));
  for (std::size_t i = kAreaRecordSize; i < longer.size(); ++i) ASSERT_EQ(longer[i], 0x5A) << i;
}

TEST(AreaRecord, Helpers) {
  AreaRecord r;
  struct GroupCase { std::uint32_t group; char letter; };
  // The highest set bit among the low 26 names the letter, and no bit at all gives 'A'. For 0x2 |
  // 0x10 bit 4 wins over bit 1, giving 'E'. In 0xFC000004 bits 26 to 31 are ignored, which leaves
  // bit 2, 'C'.
  for (const GroupCase& c : {GroupCase{0, 'A'}, GroupCase{1, 'A'}, GroupCase{0x2, 'B'},
                             GroupCase{0x2 | 0x10, 'E'}, GroupCase{1u << 25, 'Z'},
                             GroupCase{0xFC000004u, 'C'}}) {
    r.group = c.group;
    EXPECT_EQ(AreaGroupLetter(r), c.letter) << std::hex << c.group;
  }
  // Counting stops at the first empty entry, so the list has to be kept without gaps. A full list
  // has no empty entry to end it and must stop at the array size.
  EXPECT_EQ(AreaExportCount(r), 0u);
  r.exportNodes[0] = {2, 280, 1, 0};
  r.exportNodes[1] = {2, 280, 2, 0};
  r.exportNodes[3] = {2, 280, 3, 0};  // after the end: not counted
  EXPECT_EQ(AreaExportCount(r), 2u);
  for (NodeAddress& a : r.exportNodes) a = {1, 1, 1, 0};
  EXPECT_EQ(AreaExportCount(r), kAreaExportSize);

  SetFixedText(r.comment, sizeof r.comment, "Old comment that is longer");
  r.options = kAreaActive;
  // The record still has all 64 export entries from the loop above and a comment longer than the
  // new one. Marking must therefore clear the whole list and replace the old text, while adding
  // its option bit beside the active one.
  MarkAreaAutoDisconnected(r);
  EXPECT_EQ(r.options, kAreaActive | kAreaAutoDisconnected);
  EXPECT_STREQ(r.comment, "AutoDisconnected");
  EXPECT_EQ(r.comment[sizeof r.comment - 1], 0);
  EXPECT_EQ(AreaExportCount(r), 0u);
  EXPECT_EQ(r.exportNodes[63], NodeAddress{});

  const AreaRecord d = FreshAreaDefaults();
  // The 0xFF fill shows up any byte the encoder leaves out. Among the defaults only the low byte
  // of options is set; even the signature is 0, because the record-file layer stamps it when a
  // record is written.
  std::vector<std::uint8_t> image(kAreaRecordSize, 0xFF);
  EncodeAreaRecord(d, image);
  for (std::size_t i = 0; i < image.size(); ++i)
    ASSERT_EQ(image[i], i == 0x06A ? 0x04 : 0) << "byte 0x" << std::hex << i;
}

// Uses the same ascending values as the area record test. The texts are 36, 17 and 9 bytes long,
// and useAka at 0x5F is the last byte of the 96-byte record.
TEST(NodeRecord, GoldenBytesAtDocumentedOffsets) {
  NodeRecord r;
  r.signature = 0x8180;
  r.writeLevel = 0x8382;
  r.node = {0x8584, 0x8786, 0x8988, 0x8B8A};
  r.viaNode = {0x8D8C, 0x8F8E, 0x9190, 0x9392};
  r.capability = 0x94;
  r.reserved15 = 0x95;
  r.options = 0x9796;
  r.archiver = 0x98;
  r.reserved19 = 0x99;
  r.groups = 0x9D9C9B9Au;
  r.outStatus = 0x9E;
  r.reserved1F = 0x9F;
  FillText(r.sysopName, sizeof r.sysopName, 0xC0);
  FillText(r.password, sizeof r.password, 0xE0);
  r.reserved55 = 0xA0;
  FillText(r.packetPwd, sizeof r.packetPwd, 0xF0);
  r.useAka = 0xA1;

  // As in the area record test, a byte below 0x80 after encoding is one the encoder never wrote.
  std::vector<std::uint8_t> image(kNodeRecordSize, 0);
  EncodeNodeRecord(r, image);
  for (std::size_t i = 0; i < image.size(); ++i)
    ASSERT_GE(image[i], 0x80) << "byte 0x" << std::hex << i << " not written";
  ExpectGolden(image, {
      {"signature", 0x00, {0x80, 0x81}},
      {"writeLevel", 0x02, {0x82, 0x83}},
      {"node", 0x04, {0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B}},
      {"viaNode", 0x0C, {0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93}},
      {"capability", 0x14, {0x94}},
      {"reserved", 0x15, {0x95}},
      {"options", 0x16, {0x96, 0x97}},
      {"archiver", 0x18, {0x98}},
      {"reserved", 0x19, {0x99}},
      {"groups", 0x1A, {0x9A, 0x9B, 0x9C, 0x9D}},
      {"outStatus", 0x1E, {0x9E}},
      {"reserved", 0x1F, {0x9F}},
      {"sysopName", 0x20, {0xC0, 0xC1}},
      {"sysopName end", 0x43, {0xC0 + (35 & 0x1F)}},
      {"password", 0x44, {0xE0, 0xE1}},
      {"password end", 0x54, {0xF0}},
      {"reserved", 0x55, {0xA0}},
      {"packetPwd", 0x56, {0xF0, 0xF1}},
      {"packetPwd end", 0x5E, {0xF8}},
      {"useAka", 0x5F, {0xA1}},
  });
  NodeRecord back;
  DecodeNodeRecord(image, back);
  EXPECT_EQ(back.viaNode, r.viaNode);
  EXPECT_EQ(back.groups, r.groups);
  EXPECT_EQ(std::memcmp(back.password, r.password, sizeof r.password), 0);
}

TEST(NodeRecord, RoundTripKeepsEveryByteAndLeavesTheTail) {
  const std::vector<std::uint8_t> image = HighPattern(kNodeRecordSize);
  NodeRecord r;
  DecodeNodeRecord(image, r);
  // 32 bytes more than the encoder knows; they must keep their 0x5A.
  std::vector<std::uint8_t> longer(128, 0x5A);
  EncodeNodeRecord(r, longer);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), longer.begin()));
  for (std::size_t i = kNodeRecordSize; i < longer.size(); ++i) ASSERT_EQ(longer[i], 0x5A) << i;
}

TEST(RecordFileHeader, GoldenBytesAndRoundTrip) {
  const RecordFileHeader h = NewRecordFileHeader(kNodeFile, 0x89ABCDEFu);
  // Filled with 0xEE so that the zero padding behind the text must really be written and cannot
  // merely be left over.
  std::vector<std::uint8_t> image(kRecordFileHeaderSize, 0xEE);
  EncodeRecordFileHeader(h, image);
  const char text[] = "Morvo Node File rev. 1.0\x1A";
  // The literal's own NUL is dropped here and comes back with the resize: 25 bytes of text
  // including the 0x1A, then seven zeros.
  std::vector<std::uint8_t> expected(text, text + sizeof text - 1);
  expected.resize(32, 0);  // NUL and padding
  // The 18 bytes after the text, low byte first: revision 0x0100, data type 0x0202, header size
  // 50, the two dates, which are equal in a new header, record count 0 and record size 96.
  const std::vector<std::uint8_t> words = {0x00, 0x01, 0x02, 0x02, 0x32, 0x00, 0xEF, 0xCD, 0xAB,
                                           0x89, 0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x00, 0x60, 0x00};
  expected.insert(expected.end(), words.begin(), words.end());
  EXPECT_EQ(image, expected);

  // Encoding and decoding do not judge the contents; only CheckRecordFileHeader does. A header
  // full of odd values therefore has to survive the round trip too.
  const std::vector<std::uint8_t> high = HighPattern(kRecordFileHeaderSize);
  RecordFileHeader d;
  DecodeRecordFileHeader(high, d);
  std::vector<std::uint8_t> again(kRecordFileHeaderSize, 0);
  EncodeRecordFileHeader(d, again);
  EXPECT_EQ(again, high);

  struct KindCase { int kind; const char* text; std::uint16_t dataType, recordSize, signature; };
  // The shift binds tighter than the or, so the first letter is the low byte and comes first in
  // the file. The area file and the defaults file share text and record size; only the data type
  // and the signature tell them apart.
  for (const KindCase& c : {KindCase{kNodeFile, "Morvo Node File rev. 1.0\x1A", 0x0202, 96, 'N' | 'O' << 8},
                            KindCase{kAreaFile, "Morvo Area File rev. 1.0\x1A", 0x0402, 830, 'A' | 'E' << 8},
                            KindCase{kAreaDefaultsFile, "Morvo Area File rev. 1.0\x1A", 0x0401, 830, 'A' | 'D' << 8}}) {
    const RecordFileHeader n = NewRecordFileHeader(c.kind, 7);
    // One byte more than the text is compared, to include its terminating NUL.
    EXPECT_EQ(std::memcmp(n.versionText, c.text, std::strlen(c.text) + 1), 0) << c.kind;
    EXPECT_EQ(n.dataType, c.dataType) << c.kind;
    EXPECT_EQ(n.recordSize, c.recordSize) << c.kind;
    EXPECT_EQ(n.revision, 0x0100) << c.kind;
    EXPECT_EQ(RecordFileKindOf(c.kind)->signature, c.signature) << c.kind;
    EXPECT_EQ(CheckRecordFileHeader(c.kind, n), 1) << c.kind;
  }
  // Numbers outside the table give null, whereas the configuration kind has an entry even though
  // the header check refuses it.
  EXPECT_EQ(RecordFileKindOf(4), nullptr);
  EXPECT_EQ(RecordFileKindOf(-1), nullptr);
  EXPECT_EQ(RecordFileKindOf(kConfigFile)->recordSize, 8192);
}

TEST(RecordFileHeader, AcceptanceRules) {
  // Each case overwrites one word of an otherwise valid header, so the result depends on that word
  // or on the kind alone. Sizes may be larger than the known ones but not smaller, the data type
  // must match exactly, and of the text only the first five characters count.
  struct Case { const char* what; int kind; std::size_t off; std::uint16_t word; int expected; };
  const Case cases[] = {
      {"as written", kNodeFile, rfh::revision.off, 0x0100, 1},
      {"revision is not compared", kNodeFile, rfh::revision.off, 0x0200, 1},
      {"rest of the text is not compared", kNodeFile, 10, 0x4242, 1},
      {"header longer", kNodeFile, rfh::headerSize.off, 64, 1},
      {"header one byte short", kNodeFile, rfh::headerSize.off, 49, 0},
      {"records longer", kNodeFile, rfh::recordSize.off, 900, 1},
      {"records shorter than the kind's", kNodeFile, rfh::recordSize.off, 95, 0},
      {"area data type in the node file", kNodeFile, rfh::dataType.off, 0x0402, 0},
      {"area file under the defaults name", kAreaDefaultsFile, rfh::dataType.off, 0x0402, 0},
      {"defaults file under the area name", kAreaFile, rfh::dataType.off, 0x0401, 0},
      {"text not beginning Morvo", kNodeFile, 3, 0x5856, 0},     // "MorVX"
      {"case of the text counts", kNodeFile, 0, 0x4F4D, 0},      // "MOrvo"
      {"configuration kind never opened here", kConfigFile, rfh::revision.off, 0x0100, 0},
      {"kind out of range", 4, rfh::revision.off, 0x0100, 0},
  };
  for (const Case& c : cases) {
    // Kinds without a header of their own borrow the node file's, so that the refusal comes from
    // the kind and not from a bad header.
    const int base = (c.kind >= kNodeFile && c.kind <= kAreaDefaultsFile) ? c.kind : kNodeFile;
    std::vector<std::uint8_t> image(kRecordFileHeaderSize);
    EncodeRecordFileHeader(NewRecordFileHeader(base, 1), image);
    // The word is stored low byte first over two bytes. In the "as written" case it equals what is
    // already there, which leaves the header unchanged.
    PutWord(image, c.off, c.word);
    RecordFileHeader h;
    DecodeRecordFileHeader(image, h);
    EXPECT_EQ(CheckRecordFileHeader(c.kind, h), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace morvo
