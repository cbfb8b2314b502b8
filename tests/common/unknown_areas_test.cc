// MORVO.BDE: the record codec, loading with its limits, atomic saving and
// adding entries.
#include "common/unknown_areas.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace morvo {
namespace {

// Pins the record bytes, the limit of fifty entries on both loading and adding, and the
// replacement of the whole file on saving. Record builds the expected file contents with the
// encoder under test, so the file comparisons lean on RecordLayout, which spells the bytes out by
// hand. Every test has its own directory and lists, so their order does not matter.
NodeAddress Addr(std::uint16_t z, std::uint16_t n, std::uint16_t f, std::uint16_t p = 0) {
  return NodeAddress{z, n, f, p};
}

std::string Record(const char* tag, NodeAddress a, std::uint16_t aka) {
  UnknownArea u;
  std::snprintf(u.tag, sizeof u.tag, "%s", tag);
  u.origin = a;
  u.ownAka = aka;
  std::string image(kUnknownAreaSize, '\0');
  EncodeUnknownArea(u, MutableBytes(reinterpret_cast<std::uint8_t*>(image.data()), image.size()));
  return image;
}

TEST(UnknownAreas, RecordLayout) {
  const std::string image = Record("T\xE9ST", Addr(0x0102, 0x8304, 0x0506, 0xF708), 0x0A0B);
  // The tag field takes 4 + 47 = 51 bytes, then come four address words and the AKA, low byte
  // first: 51 + 8 + 2 = 61 bytes. The explicit length 4 keeps the literal's NUL out of the count.
  const std::string expected = std::string("T\xE9ST", 4) + std::string(47, '\0') +
                               "\x02\x01\x04\x83\x06\x05\x08\xF7" + "\x0B\x0A";
  EXPECT_EQ(image, expected);
  UnknownArea back;
  DecodeUnknownArea(Bytes(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), back);
  EXPECT_STREQ(back.tag, "T\xE9ST");
  EXPECT_EQ(back.origin, Addr(0x0102, 0x8304, 0x0506, 0xF708));
  EXPECT_EQ(back.ownAka, 0x0A0B);
  // A tag field without a NUL is cut after 50 characters.
  std::string full(kUnknownAreaSize, 'Q');
  DecodeUnknownArea(Bytes(reinterpret_cast<const std::uint8_t*>(full.data()), full.size()), back);
  EXPECT_EQ(std::string(back.tag), std::string(50, 'Q'));
}

TEST(UnknownAreas, LoadTakesWholeRecordsUpToFifty) {
  testing::TempDir dir;
  UnknownAreaList list;
  LoadUnknownAreas(dir.path(), list);
  EXPECT_EQ(list.count, 0u) << "no file";

  // The 60 extra bytes are one short of a record, so a loader that rounded up would count four.
  struct Case {
    const char* what;
    std::size_t records, extraBytes, expected;
  } cases[] = {
      {"empty file", 0, 0, 0},      {"three and a partial one", 3, 60, 3},
      {"exactly fifty", 50, 0, 50}, {"fifty and one byte", 50, 1, 50},
      {"sixty", 60, 0, 50},
  };
  // The list is reused from row to row, so a load has to replace the earlier entries, not add to
  // them.
  for (const Case& c : cases) {
    std::string file;
    for (std::size_t i = 0; i < c.records; ++i) {
      file +=
          Record(("TAG" + std::to_string(i)).c_str(), Addr(2, 1, static_cast<std::uint16_t>(i)), 1);
    }
    file += std::string(c.extraBytes, 'x');
    dir.WriteFile("morvo.bde", file);  // a mailer-style lower-case spelling
    LoadUnknownAreas(dir.path(), list);
    EXPECT_EQ(list.count, c.expected) << c.what;
    // With no entries, count - 1 would wrap around. The last tag also tells which records were
    // kept: of sixty, the first fifty, ending in TAG49.
    if (c.expected > 0) {
      EXPECT_STREQ(list.entries[c.expected - 1].tag,
                   ("TAG" + std::to_string(c.expected - 1)).c_str())
          << c.what;
    }
  }
}

TEST(UnknownAreas, SaveWritesExactlyTheEntries) {
  testing::TempDir dir;
  UnknownAreaList list;
  EXPECT_EQ(AddUnknownArea(list, "NEW.AREA", Addr(2, 280, 5), 3), 1);
  EXPECT_EQ(AddUnknownArea(list, "new.Area", Addr(1, 1, 1), 0), 0) << "case-blind duplicate";
  EXPECT_EQ(AddUnknownArea(list, std::string(60, 'L'), Addr(2, 280, 6), 0), 1);
  EXPECT_STREQ(list.entries[1].tag, std::string(50, 'L').c_str());
  ASSERT_EQ(SaveUnknownAreas(dir.path(), list), 1);
  // Two records and nothing more: the refused duplicate left no trace, and the first entry kept
  // its own address and AKA.
  EXPECT_EQ(dir.ReadFile("MORVO.BDE"),
            Record("NEW.AREA", Addr(2, 280, 5), 3) +
                Record(std::string(50, 'L').c_str(), Addr(2, 280, 6), 0));

  // An existing file keeps its spelling and is replaced whole.
  testing::TempDir other;
  // Five records long, so a save that wrote one record over the start would leave four records of
  // old bytes behind it.
  other.WriteFile("Morvo.Bde", std::string(5 * kUnknownAreaSize, 'z'));
  UnknownAreaList one;
  (void)AddUnknownArea(one, "ONE", Addr(2, 2, 2), 1);
  ASSERT_EQ(SaveUnknownAreas(other.path(), one), 1);
  EXPECT_EQ(other.ReadFile("Morvo.Bde"), Record("ONE", Addr(2, 2, 2), 1));
  // A second file made under the default spelling would hold the record and fail this.
  EXPECT_EQ(other.ReadFile("MORVO.BDE"), "");

  UnknownAreaList full;
  // The tags must differ, since a duplicate returns 0 just as a full list does.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(AddUnknownArea(full, "T" + std::to_string(i), Addr(2, 1, 1), 0), 1);
  }
  EXPECT_EQ(AddUnknownArea(full, "ONE.MORE", Addr(2, 1, 1), 0), 0) << "the 51st is not recorded";
  EXPECT_EQ(full.count, 50u);
}

}  // namespace
}  // namespace morvo
