// MORVO.AR as the setup program loads and saves it, without screens: the
// loading corrections, the files it refuses, a later version's bytes, the
// tag order, the connected-systems list, and a kill while saving.
#include "setup/area_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/tag_order.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tests/setup/area_fixture.h"
#include "testing/temp_dir.h"

namespace morvo::setup {
namespace {

// Puts area tables through loading, editing and saving on real files in a temporary directory,
// with no screen between. A test builds a file image with AreaFileBytes or fills a table itself,
// then compares the table, or the bytes the save left, with what it expects. ByName looks a record
// up by its exact tag, case included, and gives a pointer into the table or null, so its result
// belongs to the load before it. Tests that fix the clock set it back to -1 at their end, because
// the setting outlives the test.
const AreaRecord* ByName(const AreaTable& t, const char* name) {
  for (std::size_t i = 0; i < t.count; ++i) {
    if (std::strcmp(t.areas[i]->record.areaName, name) == 0) return &t.areas[i]->record;
  }
  return nullptr;
}

// The board stays 0 from Area(), since a board and a code do not go together: loading drops code
// 400 beside board 7 in CODE.HUDSON.
AreaRecord Jam(const char* tag, std::uint16_t code) {
  AreaRecord r = Area(tag);
  SetFixedText(r.jamPath, sizeof r.jamPath, "/var/jam/x");
  r.boardNumRA = code;
  return r;
}

TEST(AreaFile, LoadingCorrectsEveryRecord) {
  testing::TempDir dir;
  // Values out of range are cut to the limit: board 250 comes back as 200, AKA 20 as 16. Code 7
  // goes because CODE.HUDSON has board 7.
  AreaRecord hudson250 = Area("HUDSON.250", 250), aka20 = Area("AKA.20"), codeOnBoard = Jam("CODE.ON.BOARD", 7);
  aka20.originAka = 20;
  AreaRecord codeOnHudson = Area("CODE.HUDSON", 7);
  codeOnHudson.boardNumRA = 400;
  // Group 0 becomes 1, while 0xFC000002 loses its high bits and becomes 2.
  AreaRecord noGroup = Area("GROUP.NONE", 0, 0), highGroup = Area("GROUP.HIGH", 0, 0xFC000002u);
  AreaRecord full = Area("TEXTS.FULL");
  // These fill the arrays to the last byte, with no terminating null. The loader has to put one
  // in, or the strlen calls below would run on past the field.
  std::memset(full.comment, 'c', sizeof full.comment);
  std::memset(full.originLine, 'o', sizeof full.originLine);
  std::memset(full.jamPath, 'j', sizeof full.jamPath);
  // Not in tag order in the file: the table is sorted before the codes are
  // checked, so CODE.FIRST keeps the code both have.
  dir.WriteFile("MORVO.AR", AreaFileBytes({hudson250, Jam("CODE.SECOND", 300), aka20, Jam("CODE.FIRST", 300),
                                           Jam("CODE.5000", 5000), codeOnHudson, codeOnBoard, noGroup, highGroup,
                                           full}));
  auto table = NewAreaTable();
  bool reordered = false;
  ASSERT_EQ(LoadAreaFile(dir.path(), *table, &reordered), kAreaFileLoaded);
  EXPECT_TRUE(reordered);
  ASSERT_EQ(table->count, 10u);
  for (std::size_t i = 1; i < table->count; ++i) {
    EXPECT_LT(CompareTags(table->areas[i - 1]->record.areaName, table->areas[i]->record.areaName), 0);
  }
  struct Case {
    const char* tag;
    unsigned board, code, originAka;
    std::uint32_t group;
  };
  const Case cases[] = {
      {"HUDSON.250", 200, 0, 0, 1},     {"AKA.20", 0, 0, 16, 1},
      {"CODE.FIRST", 0, 300, 0, 1},     {"CODE.SECOND", 0, 0, 0, 1},
      {"CODE.5000", 0, 0, 0, 1},        {"CODE.HUDSON", 7, 0, 0, 1},
      {"CODE.ON.BOARD", 0, 0, 0, 1},    {"GROUP.NONE", 0, 0, 0, 1},
      {"GROUP.HIGH", 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    const AreaRecord* r = ByName(*table, c.tag);
    ASSERT_NE(r, nullptr) << c.tag;
    EXPECT_EQ(r->board, c.board) << c.tag;
    EXPECT_EQ(r->boardNumRA, c.code) << c.tag;
    EXPECT_EQ(r->originAka, c.originAka) << c.tag;
    EXPECT_EQ(r->group, c.group) << c.tag;
  }
  const AreaRecord* t = ByName(*table, "TEXTS.FULL");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::strlen(t->comment), 50u);
  EXPECT_EQ(std::strlen(t->jamPath), 60u);
  EXPECT_EQ(std::strlen(t->originLine), 58u);
  // The bitmap: the boards and the codes kept, nothing of the dropped code 5000.
  for (unsigned n : {7u, 200u, 300u}) EXPECT_TRUE(BoardTaken(*table, n)) << n;
  for (unsigned n : {250u, 400u, 4096u}) EXPECT_FALSE(BoardTaken(*table, n)) << n;

  // A file in order says so.
  dir.WriteFile("MORVO.AR", AreaFileBytes({Area("A"), Area("B")}));
  // The table still holds ten areas and `reordered` is still true here, so the loader has to
  // replace both.
  ASSERT_EQ(LoadAreaFile(dir.path(), *table, &reordered), kAreaFileLoaded);
  EXPECT_FALSE(reordered);
}

TEST(AreaFile, FilesTheLoaderRefuses) {
  testing::TempDir dir;
  const std::string two = AreaFileBytes({Area("A"), Area("B")});
  // Gives a copy of the good file with one 16-bit header field overwritten, low byte first: 829 is
  // 0x033D and goes in as 3D 03. The rest stays as it was, so the result is due to that one field.
  auto with = [&](std::size_t off, std::uint16_t word) {
    std::string f = two;
    f[off] = static_cast<char>(word & 0xFF);
    f[off + 1] = static_cast<char>(word >> 8);
    return f;
  };
  std::string tooMany(kRecordFileHeaderSize, '\0');
  {
    RecordFileHeader h = NewRecordFileHeader(kAreaFile, 1);
    h.totalRecords = 4097;
    EncodeRecordFileHeader(h, MutableBytes(reinterpret_cast<std::uint8_t*>(tooMany.data()), tooMany.size()));
    // The file is long enough for all 4097 records, so the count alone is at fault and the answer
    // cannot be kAreaFileShort.
    tooMany.resize(kRecordFileHeaderSize + 4097 * kAreaRecordSize, '\0');
  }
  std::string headerless(2 * 768, '\0');
  std::memcpy(headerless.data() + 2, "OLD.TAG", 7);
  struct Case {
    const char* what;
    std::string file;
    bool exists;
    int result;
    std::size_t areas;
  };
  // The good file has 50 + 2 * 830 = 1710 bytes. One byte less cuts the second record, and a count
  // of 3 would need 2540, so both are short; surplus bytes at the end do no harm.
  const Case cases[] = {
      {"no file: no areas yet", "", false, kAreaFileLoaded, 0},
      {"an empty file", "", true, kAreaFileLoaded, 0},
      {"as written", two, true, kAreaFileLoaded, 2},
      {"bytes after the counted records", two + "xyz", true, kAreaFileLoaded, 2},
      {"an older layout without header", headerless, true, kAreaFileRefused, 0},
      {"the node file's data type", with(rfh::dataType.off, 0x0202), true, kAreaFileRefused, 0},
      {"records shorter than 830", with(rfh::recordSize.off, 829), true, kAreaFileRefused, 0},
      {"a header shorter than 50", with(rfh::headerSize.off, 49), true, kAreaFileRefused, 0},
      {"a header longer than the file", with(rfh::headerSize.off, 5000), true, kAreaFileRefused, 0},
      {"ends inside the second record", two.substr(0, two.size() - 1), true, kAreaFileShort, 0},
      {"a third record counted", with(rfh::totalRecords.off, 3), true, kAreaFileShort, 0},
      {"4097 records", tooMany, true, kAreaFileTooMany, 0},
      {"shorter than a header", two.substr(0, 49), true, kAreaFileRefused, 0},
  };
  auto table = NewAreaTable();
  // One table serves all cases, so a refused file must also empty it: the older layout comes right
  // after a case that left two areas.
  for (const Case& c : cases) {
    (void)plat::DeleteFile(dir.Sub("MORVO.AR"));
    if (c.exists) dir.WriteFile("MORVO.AR", c.file);
    EXPECT_EQ(LoadAreaFile(dir.path(), *table), c.result) << c.what;
    EXPECT_EQ(table->count, c.areas) << c.what;
    EXPECT_EQ(dir.ReadFile("MORVO.AR"), c.file) << c.what << ": the file is only read";
  }
  (void)plat::DeleteFile(dir.Sub("MORVO.AR"));
  dir.MakeDir("MORVO.AR");
  EXPECT_EQ(LoadAreaFile(dir.path(), *table), kAreaFileUnreadable) << "a directory";
}

TEST(AreaFile, ALaterVersionsBytesSurviveASave) {
  testing::TempDir dir;
  plat::SetFixedClock(1750000000);
  // A header of 64 and records of 900 leave 14 and 70 bytes beyond the known ones. The pattern in
  // the tails shifts by 31 from record to record, so a tail put behind the wrong area shows.
  const std::string original = AreaFileBytes({Area("ONE"), Area("THREE"), Area("TWO")}, 64, 900);
  dir.WriteFile("MORVO.AR", original);
  auto table = NewAreaTable();
  ASSERT_EQ(LoadAreaFile(dir.path(), *table), kAreaFileLoaded);
  AreaRecord renamed = table->areas[0]->record;  // ONE becomes ZERO, after TWO
  SetFixedText(renamed.areaName, sizeof renamed.areaName, "ZERO");
  // The table goes from ONE, THREE, TWO to THREE, TWO, ZERO, and the result is the new index. The
  // next call depends on this: index 0 is now THREE.
  EXPECT_EQ(MoveArea(*table, 0, renamed), 2u);
  RemoveArea(*table, 0);  // THREE
  ASSERT_EQ(InsertArea(*table, Area("NEW")), 0);
  ASSERT_EQ(SaveAreaFile(dir.path(), *table), plat::kDosOk);
  plat::SetFixedClock(-1);

  const std::string saved = dir.ReadFile("MORVO.AR");
  ASSERT_EQ(saved.size(), 64u + 3 * 900);
  EXPECT_EQ(saved.substr(50, 14), original.substr(50, 14)) << "the header's unknown bytes";
  RecordFileHeader h;
  DecodeRecordFileHeader(Bytes(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()), h);
  EXPECT_EQ(h.headerSize, 64);
  EXPECT_EQ(h.recordSize, 900);
  EXPECT_EQ(h.totalRecords, 3);
  EXPECT_EQ(h.creationDate, 1000u);
  EXPECT_EQ(h.lastModified, 1750000000u);
  const std::vector<AreaRecord> areas = DecodeAreaFile(saved);
  ASSERT_EQ(areas.size(), 3u);
  const char* order[] = {"NEW", "TWO", "ZERO"};
  // The tails of the file's records 0 (ONE, now ZERO) and 2 (TWO); none for NEW.
  const std::string tails[] = {std::string(70, '\0'), original.substr(64 + 2 * 900 + 830, 70),
                               original.substr(64 + 830, 70)};
  // A tail travels with its area, not with its position. THREE left just before NEW came in, so
  // the zeros behind NEW also show that a removed area's bytes are not handed on.
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(areas[i].areaName, order[i]);
    EXPECT_EQ(areas[i].signature, kAreaSignature);
    EXPECT_EQ(saved.substr(64 + i * 900 + 830, 70), tails[i]) << order[i];
  }
}

TEST(AreaFile, SavedInTheOrderTheTosserSearches) {
  testing::TempDir dir;
  // '_' (0x5F) sorts after the letters, '^' (0x5E) just before it, digits
  // before the letters, lower case as upper case, 0x80 and above last.
  const std::vector<std::string> tags = {"ZED", "A_B", "A^B", "AB", "a.c", "1ST", "A9", "\xE4RGER", "A\x81",
                                         "_LEAD", "^CARET", "abc_def", "ABC^DEF"};
  auto table = NewAreaTable();
  for (const std::string& tag : tags) ASSERT_GE(InsertArea(*table, Area(tag.c_str())), 0) << tag;
  ASSERT_EQ(SaveAreaFile(dir.path(), *table), plat::kDosOk);
  const std::vector<AreaRecord> saved = DecodeAreaFile(dir.ReadFile("MORVO.AR"));
  ASSERT_EQ(saved.size(), tags.size());
  // This order comes from CompareTags itself, so it shows that the save follows that function, not
  // that the function is right; the fixed first and last tags below pin down its two ends.
  std::vector<std::string> expected = tags;
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return CompareTags(a, b) < 0;
  });
  for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(saved[i].areaName, expected[i]) << i;
  EXPECT_EQ(std::string(saved[0].areaName), "1ST");
  EXPECT_EQ(std::string(saved.back().areaName), "\xE4RGER");
  for (const std::string& tag : tags) {
    std::string other = tag;
    for (char& c : other) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : (c >= 'A' && c <= 'Z' ? c + 32 : c));
    EXPECT_GE(FindOtherArea(*table, other), 0) << tag << ": found in any case";
  }
}

TEST(AreaFile, ConnectedSystemsList) {
  // c is a point of b. Sorted by zone, net, node and point the four come out as d, a, b, c,
  // whatever order they are put in.
  const NodeAddress a{2, 280, 10, 0}, b{2, 280, 20, 0}, c{2, 280, 20, 1}, d{1, 100, 1, 0};
  AreaRecord r;
  EXPECT_EQ(InsertExportNode(r, b), 1);
  EXPECT_EQ(InsertExportNode(r, a), 1);
  EXPECT_EQ(InsertExportNode(r, d), 1);
  EXPECT_EQ(InsertExportNode(r, c), 1);
  EXPECT_EQ(InsertExportNode(r, b), 0) << "not twice";
  EXPECT_EQ(InsertExportNode(r, NodeAddress{}), 0) << "no zone";
  ASSERT_EQ(AreaExportCount(r), 4u);
  const NodeAddress sorted[] = {d, a, b, c};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.exportNodes[i], sorted[i]) << i;
  EXPECT_EQ(DeleteExportNode(r, a), 1);
  EXPECT_EQ(DeleteExportNode(r, a), 0);
  EXPECT_EQ(r.exportNodes[1], b);
  EXPECT_EQ(r.exportNodes[3], NodeAddress{}) << "the last place cleared";

  AreaRecord full;
  for (std::uint16_t i = 0; i < kAreaExportSize; ++i) full.exportNodes[i] = NodeAddress{2, 281, static_cast<std::uint16_t>(i + 1), 0};
  const AreaRecord before = full;
  // This address sorts before all 64, so an insert that moved entries up before looking for room
  // would lose 2:281/64, and the memcmp below would show it.
  EXPECT_EQ(InsertExportNode(full, NodeAddress{2, 280, 1, 0}), 0) << "64 entries in use";
  EXPECT_EQ(std::memcmp(full.exportNodes, before.exportNodes, sizeof full.exportNodes), 0);
  EXPECT_EQ(DeleteExportNode(full, NodeAddress{2, 281, 64, 0}), 1);
  EXPECT_EQ(InsertExportNode(full, NodeAddress{2, 280, 1, 0}), 1) << "room again";
  EXPECT_EQ(full.exportNodes[0], (NodeAddress{2, 280, 1, 0}));
}

// A kill at any moment of saving leaves MORVO.AR as it was or as it was to
// become, byte for byte.
TEST(AreaFile, AKillWhileSavingLeavesTheOldOrTheNewFile) {
  testing::TempDir dir;
  plat::SetFixedClock(1750000000);
  auto a = NewAreaTable(), b = NewAreaTable();
  // Each save of a full table has about 3.4 million bytes to write, and the write level differs in
  // every record, so a file mixed from the two equals neither. The padded numbers keep the
  // appended areas in tag order.
  for (unsigned i = 0; i < kMaxAreas; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "AREA.%04u", i);
    AreaRecord r = Area(tag, 0);
    ASSERT_TRUE(AppendArea(*a, r));
    r.writeLevel = 7;
    ASSERT_TRUE(AppendArea(*b, r));
  }
  const std::vector<std::uint8_t> imageA = AreaFileImage(*a, 1750000000), imageB = AreaFileImage(*b, 1750000000);
  const std::string fileA(imageA.begin(), imageA.end()), fileB(imageB.begin(), imageB.end());
  // One whole save first, so that a kill before the child has finished its first still finds a
  // file to compare.
  ASSERT_EQ(SaveAreaFile(dir.path(), *a), plat::kDosOk);
  std::mt19937 random(4711);
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot go on into the rest of the test or clean up
      // the directory it shares with the parent. It starts with b and then takes turns.
      for (unsigned n = 0;; ++n) (void)SaveAreaFile(dir.path(), n % 2 ? *a : *b);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // kill() may return before the child is gone; waiting for it makes sure that nothing is
    // written while the file is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string file = dir.ReadFile("MORVO.AR");
    const bool isA = file == fileA, isB = file == fileB;
    EXPECT_TRUE(isA || isB) << "round " << round << ": " << file.size() << " bytes";
    sawA += isA;
    sawB += isB;
  }
  EXPECT_GT(sawA + sawB, 0);
  plat::SetFixedClock(-1);
}

}  // namespace
}  // namespace morvo::setup
