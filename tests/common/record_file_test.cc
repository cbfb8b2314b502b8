// The record-file layer on real files in a temporary directory: creation,
// header checks, forward compatibility, moving records, exclusive sharing
// between processes, and failed writes.
#include "common/record_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/node_record.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

constexpr std::int64_t kCreated = 1700000000;
// One hour after kCreated. The tests move the clock to this time after opening, so the
// modification date in a file tells whether its header was rewritten since.
constexpr std::int64_t kChanged = 1700003600;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The encoded 50 bytes as they stand at the start of a file; a longer header has to be padded by
// the caller.
std::vector<std::uint8_t> HeaderImage(const RecordFileHeader& h) {
  std::vector<std::uint8_t> image(kRecordFileHeaderSize);
  EncodeRecordFileHeader(h, image);
  return image;
}

// A file too short for a header yields a default header rather than a test failure.
RecordFileHeader HeaderOf(const std::string& file) {
  RecordFileHeader h;
  const std::vector<std::uint8_t> b = Bytes(file);
  if (b.size() >= kRecordFileHeaderSize) DecodeRecordFileHeader(b, h);
  return h;
}

// An area record image whose write level tags it.
std::vector<std::uint8_t> AreaImage(std::uint16_t tag, std::size_t size = kAreaRecordSize) {
  // The tag goes into both the write level and the area name, so a record can be recognised after
  // it has moved. Bytes past the known 830 stay 0.
  AreaRecord r;
  r.signature = kAreaSignature;
  r.writeLevel = tag;
  SetFixedText(r.areaName, sizeof r.areaName, "AREA." + std::to_string(tag));
  std::vector<std::uint8_t> image(size, 0);
  EncodeAreaRecord(r, image);
  return image;
}

// A file of `kind` with `tags.size()` area records of `recordSize`, the header
// `headerSize` long (bytes 50 on filled with 0xE5).
std::string AreaFileImage(int kind, const std::vector<std::uint16_t>& tags,
                          std::uint16_t headerSize = 50, std::uint16_t recordSize = 830) {
  RecordFileHeader h = NewRecordFileHeader(kind, static_cast<std::uint32_t>(kCreated));
  h.headerSize = headerSize;
  h.recordSize = recordSize;
  h.totalRecords = static_cast<std::uint16_t>(tags.size());
  std::vector<std::uint8_t> file = HeaderImage(h);
  // Adds nothing for the usual 50 bytes; a longer header gets its extra bytes here, before the
  // first record.
  file.resize(headerSize, 0xE5);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::vector<std::uint8_t> rec = AreaImage(tags[i], recordSize);
    // The unknown tail bytes depend on the record as well as the position: byte 830 is 0xBE in
    // record 0 and 0xBF in record 1. A tail left behind or attached to the wrong record is
    // therefore noticed.
    for (std::size_t k = kAreaRecordSize; k < recordSize; ++k)
      rec[k] = static_cast<std::uint8_t>(0x80 + ((k + i) & 0x7F));
    file.insert(file.end(), rec.begin(), rec.end());
  }
  return Text(file);
}

// The write levels (tags) of the area records in a file image.
std::vector<std::uint16_t> Tags(const std::string& file) {
  const RecordFileHeader h = HeaderOf(file);
  std::vector<std::uint16_t> tags;
  const std::vector<std::uint8_t> b = Bytes(file);
  // Steps by the sizes in the header but up to the real end of the file, ignoring the record
  // count. Records that are still on disk after the count was lowered are thus seen, while an
  // incomplete last record is left out.
  for (std::size_t off = h.headerSize; off + h.recordSize <= b.size(); off += h.recordSize) {
    AreaRecord r;
    DecodeAreaRecord(std::span(b).subspan(off, kAreaRecordSize), r);
    // Only marks the test as failed and goes on, so the caller still gets the complete list of
    // tags.
    EXPECT_EQ(r.signature, kAreaSignature) << "record at " << off;
    tags.push_back(r.writeLevel);
  }
  return tags;
}

// Runs `body` in a forked child and returns its exit status (-1 when it did
// not exit normally).
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  // _exit keeps the child from running the test program's exit handlers and from flushing output
  // buffers copied from the parent. Only the low eight bits of the result reach the parent, so a
  // body has to return 0 to 255.
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The layer is addressed by kind alone, so its open files are state shared by the whole process.
// Each test starts with the clock at kCreated and must end with no kind open.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetFixedClock(kCreated); }
  void TearDown() override {
    // Also runs after an assertion has ended a test early, so a file left open cannot make the
    // next test's open fail. Closing a kind that is not open just returns 0, hence the ignored
    // result. The loop relies on the kinds being consecutive numbers.
    for (int kind = kNodeFile; kind <= kAreaDefaultsFile; ++kind) (void)CloseRecordFile(kind);
    plat::SetFixedClock(-1);
  }
  // Destroyed only after TearDown has closed the files in it.
  testing::TempDir dir_;
};

TEST_F(RecordFileTest, MissingOrEmptyFileGetsAFreshHeader) {
  // Mode 0 means the permissions are not checked: the empty file was made by the test itself, so
  // its mode says nothing about the layer.
  struct Case { const char* what; int kind; const char* name; bool emptyFirst; unsigned mode; };
  const Case cases[] = {
      {"node file, owner only", kNodeFile, "MORVO.NOD", false, 0600},
      {"area file", kAreaFile, "MORVO.AR", false, 0644},
      {"defaults file", kAreaDefaultsFile, "MORVO.ARD", false, 0644},
      {"empty area file", kAreaFile, "MORVO.AR", true, 0},
  };
  // The permissions of a new file depend on the process's umask, so it is set to a known value and
  // restored after the loop. With 022 an ordinary 0666 becomes 0644, while the node file must come
  // out as 0600.
  const mode_t oldMask = umask(022);
  for (const Case& c : cases) {
    testing::TempDir dir;
    if (c.emptyFirst) dir.WriteFile(c.name, "");
    ASSERT_EQ(OpenRecordFile(c.kind, dir.path()), 1) << c.what;
    const RecordFileHeader* h = RecordHeader(c.kind);
    ASSERT_NE(h, nullptr) << c.what;
    EXPECT_EQ(h->totalRecords, 0) << c.what;
    EXPECT_EQ(RecordBuffer(c.kind).size(), RecordFileKindOf(c.kind)->recordSize) << c.what;
    const std::vector<std::uint8_t> expected =
        HeaderImage(NewRecordFileHeader(c.kind, static_cast<std::uint32_t>(kCreated)));
    EXPECT_EQ(Bytes(dir.ReadFile(c.name)), expected) << c.what;
    // The clock moves on before closing, so a needless rewrite of the header would change its
    // modification date and fail the comparison below.
    plat::SetFixedClock(kChanged);
    EXPECT_EQ(CloseRecordFile(c.kind), 1) << c.what;
    plat::SetFixedClock(kCreated);
    // Nothing written: the header is not rewritten, the file stays 50 bytes.
    EXPECT_EQ(Bytes(dir.ReadFile(c.name)), expected) << c.what;
    if (c.mode != 0) {
      struct stat st;
      ASSERT_EQ(stat(dir.Sub(c.name).c_str(), &st), 0) << c.what;
      EXPECT_EQ(st.st_mode & 0777, c.mode) << c.what;
    }
  }
  umask(oldMask);
}

TEST_F(RecordFileTest, OpensAnExistingFileCaseBlind) {
  dir_.WriteFile("morvo.ar", AreaFileImage(kAreaFile, {7, 8}));
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 1);
  EXPECT_EQ(RecordHeader(kAreaFile)->totalRecords, 2);
  // Records are numbered from 0, so this reads the second one, tagged 8.
  ASSERT_EQ(ReadRecord(kAreaFile, 1), 1);
  AreaRecord r;
  DecodeAreaRecord(RecordBuffer(kAreaFile), r);
  EXPECT_EQ(r.writeLevel, 8);
  EXPECT_STREQ(r.areaName, "AREA.8");
  EXPECT_EQ(ReadRecord(kAreaFile, 2), 0);  // past the end: a short read
  EXPECT_EQ(CloseRecordFile(kAreaFile), 1);
  // The existing spelling is used; no second file appears.
  std::vector<plat::DirEntry> entries;
  ASSERT_EQ(plat::FindFiles(dir_.path(), "*", entries), plat::kDosOk);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "morvo.ar");
}

TEST_F(RecordFileTest, LaterVersionKeepsLongerHeaderAndUnknownRecordBytes) {
  // A 64-byte header and 900-byte records: 14 and 70 bytes more than this code knows. The layer
  // must step by the sizes in the header, not by its own constants.
  const std::string before = AreaFileImage(kAreaFile, {1, 2, 3}, 64, 900);
  dir_.WriteFile("MORVO.AR", before);
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 1);
  EXPECT_EQ(RecordHeader(kAreaFile)->headerSize, 64);
  EXPECT_EQ(RecordHeader(kAreaFile)->recordSize, 900);
  ASSERT_EQ(RecordBuffer(kAreaFile).size(), 900u);

  ASSERT_EQ(ReadRecord(kAreaFile, 1), 1);
  AreaRecord r;
  DecodeAreaRecord(RecordBuffer(kAreaFile), r);
  EXPECT_EQ(r.writeLevel, 2);
  SetFixedText(r.comment, sizeof r.comment, "changed");
  // The buffer still holds the record as it was read. Encoding replaces its first 830 bytes and
  // leaves the 70 unknown ones, which WriteRecord then puts back. Clearing the buffer before this
  // would lose them.
  EncodeAreaRecord(r, RecordBuffer(kAreaFile));
  ASSERT_EQ(WriteRecord(kAreaFile, 1), 1);
  plat::SetFixedClock(kChanged);
  ASSERT_EQ(CloseRecordFile(kAreaFile), 1);

  const std::string after = dir_.ReadFile("MORVO.AR");
  ASSERT_EQ(after.size(), before.size());
  const std::size_t rec1 = 64 + 900;
  // Header bytes 50-63 of the longer header and every record byte but the
  // comment are as they were; the 70 unknown bytes of record 1 included.
  for (std::size_t i = 50; i < after.size(); ++i) {
    // The loop starts at byte 50 because the known header holds the modification date, which has
    // to change. The whole comment field is skipped and its new text is checked separately.
    if (i >= rec1 + area_rec::comment.off && i < rec1 + area_rec::comment.end()) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  // The length is given explicitly so that the terminating NUL is part of the comparison.
  EXPECT_EQ(after.compare(rec1 + area_rec::comment.off, 8, std::string("changed\0", 8)), 0);
  const RecordFileHeader h = HeaderOf(after);
  EXPECT_EQ(h.headerSize, 64);
  EXPECT_EQ(h.recordSize, 900);
  EXPECT_EQ(h.totalRecords, 3);
  EXPECT_EQ(h.creationDate, kCreated);
  // Writing a record makes closing stamp a new modification date; the creation date stays.
  EXPECT_EQ(h.lastModified, kChanged);
}

TEST_F(RecordFileTest, LaterVersionMovesWholeRecordsAndNewRecordsGetZeroTails) {
  const std::string before = AreaFileImage(kAreaFile, {1, 2}, 64, 900);
  dir_.WriteFile("MORVO.AR", before);
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 1);
  // Clears all 900 bytes. The encoder below fills only the first 830, so without this step the
  // tail of the new record would hold whatever the buffer had before.
  ClearRecordBuffer(kAreaFile);
  const std::vector<std::uint8_t> fresh = AreaImage(9);
  EncodeAreaRecord([&] { AreaRecord r; DecodeAreaRecord(fresh, r); return r; }(),
                   RecordBuffer(kAreaFile));
  ASSERT_EQ(InsertRecord(kAreaFile, 0), 1);
  ASSERT_EQ(CloseRecordFile(kAreaFile), 1);
  const std::string after = dir_.ReadFile("MORVO.AR");
  ASSERT_EQ(after.size(), 64u + 3 * 900);
  EXPECT_EQ(Tags(after), (std::vector<std::uint16_t>{9, 1, 2}));
  EXPECT_EQ(after.substr(64 + 830, 70), std::string(70, '\0'));
  // The old records moved up whole, their unknown bytes with them.
  EXPECT_EQ(after.substr(64 + 900, 1800), before.substr(64, 1800));
}

TEST_F(RecordFileTest, RefusedFilesAreLeftAlone) {
  // Takes the image by value, so each case gets its own damaged copy and `area` itself stays valid
  // for the other cases and the reopening at the end.
  auto withWord = [](std::string image, std::size_t off, std::uint16_t v) {
    image[off] = static_cast<char>(v & 0xFF);
    image[off + 1] = static_cast<char>(v >> 8);
    return image;
  };
  const std::string area = AreaFileImage(kAreaFile, {1});
  struct Case { const char* what; int kind; const char* name; std::string image; };
  const Case cases[] = {
      {"area file copied to the defaults name", kAreaDefaultsFile, "MORVO.ARD", area},
      {"defaults file under the area name", kAreaFile, "MORVO.AR",
       AreaFileImage(kAreaDefaultsFile, {1})},
      {"area file under the node name", kNodeFile, "MORVO.NOD", area},
      {"records shorter than the kind's", kAreaFile, "MORVO.AR",
       withWord(area, rfh::recordSize.off, 829)},
      {"header shorter than 50", kAreaFile, "MORVO.AR", withWord(area, rfh::headerSize.off, 49)},
      {"not a Morvo file", kAreaFile, "MORVO.AR", "morvo" + area.substr(5)},
      {"shorter than a header", kAreaFile, "MORVO.AR", area.substr(0, 49)},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    dir.WriteFile(c.name, c.image);
    // After a refusal the kind counts as closed: no header, an empty buffer and failing reads. The
    // file must be unchanged byte for byte, even when it is only 49 bytes long, since a fresh
    // header is written just for a file that is absent or empty.
    EXPECT_EQ(OpenRecordFile(c.kind, dir.path()), 0) << c.what;
    EXPECT_EQ(RecordHeader(c.kind), nullptr) << c.what;
    EXPECT_TRUE(RecordBuffer(c.kind).empty()) << c.what;
    EXPECT_EQ(dir.ReadFile(c.name), c.image) << c.what;
    EXPECT_EQ(ReadRecord(c.kind, 0), 0) << c.what;
  }
  // A kind that failed can be opened again once its file is sound.
  dir_.WriteFile("MORVO.AR", area);
  EXPECT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 1);
}

TEST_F(RecordFileTest, KindsOutsideTheLayerAndClosedKindsFail) {
  for (int kind : {int{kConfigFile}, 4, -1}) {
    EXPECT_EQ(OpenRecordFile(kind, dir_.path()), 0) << kind;
    EXPECT_EQ(RecordHeader(kind), nullptr) << kind;
  }
  // The configuration kind is refused before anything is created on disk.
  EXPECT_FALSE(plat::FileExists(dir_.Sub("MORVO.CFG")));
  EXPECT_EQ(ReadRecord(kAreaFile, 0), 0);
  EXPECT_EQ(WriteRecord(kAreaFile, 0), 0);
  EXPECT_EQ(InsertRecord(kAreaFile, 0), 0);
  EXPECT_EQ(DeleteRecord(kAreaFile, 0), 0);
  EXPECT_EQ(SetRecordCount(kAreaFile, 1), 0);
  EXPECT_EQ(CloseRecordFile(kAreaFile), 0);
  // None of the calls on the closed kind may create the file as a side effect.
  EXPECT_FALSE(plat::FileExists(dir_.Sub("MORVO.AR")));
  EXPECT_EQ(OpenRecordFile(kAreaFile, dir_.Sub("no/such/dir")), 0);
}

// Selects which call the table-driven test below makes for a case.
enum Op { kInsert, kDelete, kSetCount, kWrite };

TEST_F(RecordFileTest, InsertDeleteAndCountMoveRecords) {
  struct Case {
    const char* what;
    Op op;
    unsigned n;
    // The expected return value, 1 for done and 0 for refused.
    int result;
    std::vector<std::uint16_t> open;    // records on disk while still open
    std::vector<std::uint16_t> closed;  // records after closing
  };
  const std::vector<std::uint16_t> start = {1, 2, 3};
  const Case cases[] = {
      {"insert at the count appends", kInsert, 3, 1, {1, 2, 3, 9}, {1, 2, 3, 9}},
      {"insert at 0 moves every record up", kInsert, 0, 1, {9, 1, 2, 3}, {9, 1, 2, 3}},
      {"insert in the middle", kInsert, 1, 1, {1, 9, 2, 3}, {1, 9, 2, 3}},
      {"insert beyond the count refused", kInsert, 4, 0, {1, 2, 3}, {1, 2, 3}},
      {"delete the last shortens by one record", kDelete, 2, 1, {1, 2}, {1, 2}},
      {"delete the first moves the rest down", kDelete, 0, 1, {2, 3}, {2, 3}},
      {"delete at the count refused", kDelete, 3, 0, {1, 2, 3}, {1, 2, 3}},
      {"smaller count cuts on close", kSetCount, 1, 1, {1, 2, 3}, {1}},
      {"count 0 cuts to the header", kSetCount, 0, 1, {1, 2, 3}, {}},
      {"write replaces in place", kWrite, 1, 1, {1, 9, 3}, {1, 9, 3}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    dir.WriteFile("MORVO.AR", AreaFileImage(kAreaFile, start));
    ASSERT_EQ(OpenRecordFile(kAreaFile, dir.path()), 1) << c.what;
    // Set after opening, so every header written from here on carries kChanged and can be told
    // from the original.
    plat::SetFixedClock(kChanged);
    const std::vector<std::uint8_t> nine = AreaImage(9);
    // Record 9 is placed in the buffer for every operation, though only insert and write should
    // store it. The expected lists for delete and set count show that it must not get into the
    // file there.
    std::copy(nine.begin(), nine.end(), RecordBuffer(kAreaFile).begin());
    int result = 0;
    switch (c.op) {
      case kInsert: result = InsertRecord(kAreaFile, c.n); break;
      case kDelete: result = DeleteRecord(kAreaFile, c.n); break;
      case kSetCount: result = SetRecordCount(kAreaFile, static_cast<std::uint16_t>(c.n)); break;
      case kWrite: result = WriteRecord(kAreaFile, c.n); break;
    }
    EXPECT_EQ(result, c.result) << c.what;
    // Read while the file is still open, to see what the operation itself has put on disk before
    // closing adds its part.
    const std::string open = dir.ReadFile("MORVO.AR");
    EXPECT_EQ(Tags(open), c.open) << c.what;
    // Insert and delete write the header at once; the other operations
    // leave it to closing.
    const bool headerNow = c.result == 1 && (c.op == kInsert || c.op == kDelete);
    EXPECT_EQ(HeaderOf(open).totalRecords, headerNow ? c.open.size() : start.size()) << c.what;
    EXPECT_EQ(HeaderOf(open).lastModified, headerNow ? kChanged : kCreated) << c.what;
    // The header in memory follows at once, even where the one on disk waits: after setting the
    // count to 1 this gives 1 while the file still says 3.
    EXPECT_EQ(RecordHeader(kAreaFile)->totalRecords,
              c.op == kSetCount ? c.n : c.open.size()) << c.what;
    ASSERT_EQ(CloseRecordFile(kAreaFile), 1) << c.what;
    plat::SetFixedClock(kCreated);
    const std::string closed = dir.ReadFile("MORVO.AR");
    // Closing brings the file to exactly the counted records. With count 1 it shrinks from 50 + 3
    // × 830 = 2540 bytes to 880.
    EXPECT_EQ(closed.size(), 50 + 830 * c.closed.size()) << c.what;
    EXPECT_EQ(Tags(closed), c.closed) << c.what;
    EXPECT_EQ(HeaderOf(closed).totalRecords, c.closed.size()) << c.what;
    // A refused operation does not mark the file as changed, so closing leaves the old date
    // although the clock has moved.
    EXPECT_EQ(HeaderOf(closed).lastModified, c.result ? kChanged : kCreated) << c.what;
    EXPECT_EQ(HeaderOf(closed).creationDate, kCreated) << c.what;
  }
}

TEST_F(RecordFileTest, WholeFileRewrittenRecordByRecord) {
  dir_.WriteFile("MORVO.AR", AreaFileImage(kAreaFile, {1, 2, 3, 4, 5}));
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 1);
  // Lowering the count does not shorten the file yet. Both records are then written in place, and
  // closing cuts off the three old ones behind them. The count has to be set separately because
  // WriteRecord never changes it.
  ASSERT_EQ(SetRecordCount(kAreaFile, 2), 1);
  for (unsigned i = 0; i < 2; ++i) {
    const std::vector<std::uint8_t> image = AreaImage(static_cast<std::uint16_t>(20 + i));
    std::copy(image.begin(), image.end(), RecordBuffer(kAreaFile).begin());
    ASSERT_EQ(WriteRecord(kAreaFile, i), 1);
  }
  ASSERT_EQ(CloseRecordFile(kAreaFile), 1);
  EXPECT_EQ(Tags(dir_.ReadFile("MORVO.AR")), (std::vector<std::uint16_t>{20, 21}));
}

TEST_F(RecordFileTest, WriteStampsTheSignatureOfTheKind) {
  struct Case { int kind; const char* name; const char* signature; };
  for (const Case& c : {Case{kNodeFile, "MORVO.NOD", "NO"}, Case{kAreaFile, "MORVO.AR", "AE"},
                        Case{kAreaDefaultsFile, "MORVO.ARD", "AD"}}) {
    ASSERT_EQ(OpenRecordFile(c.kind, dir_.path()), 1) << c.name;
    // Fills the signature bytes too, so the right letters in the file can only come from the
    // layer.
    for (std::uint8_t& b : RecordBuffer(c.kind)) b = 0xC3;
    ASSERT_EQ(InsertRecord(c.kind, 0), 1) << c.name;
    for (std::uint8_t& b : RecordBuffer(c.kind)) b = 0xC4;
    // Index 1 lies past the only counted record. The write succeeds but does not raise the count,
    // so closing cuts this record off again.
    ASSERT_EQ(WriteRecord(c.kind, 1), 1) << c.name;
    ASSERT_EQ(CloseRecordFile(c.kind), 1) << c.name;
    const std::string file = dir_.ReadFile(c.name);
    const std::size_t size = RecordFileKindOf(c.kind)->recordSize;
    ASSERT_EQ(file.size(), 50 + size) << c.name << ": the count stays 1 after WriteRecord";
    EXPECT_EQ(file.substr(50, 2), c.signature) << c.name;
    // Everything after the two signature bytes must still be 0xC3, which shows that the stamp
    // touches nothing else and that no 0xC4 has reached record 0.
    EXPECT_EQ(file.substr(52, size - 2), std::string(size - 2, '\xC3')) << c.name;
  }
}

TEST_F(RecordFileTest, NodeRecordsThroughTheLayer) {
  ASSERT_EQ(OpenRecordFile(kNodeFile, dir_.path()), 1);
  NodeRecord n;
  n.node = {2, 280, 1, 0};
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // C would become part of it.
  SetFixedText(n.password, sizeof n.password, "S\xE9" "CRET");
  ClearRecordBuffer(kNodeFile);
  EncodeNodeRecord(n, RecordBuffer(kNodeFile));
  ASSERT_EQ(InsertRecord(kNodeFile, 0), 1);
  ASSERT_EQ(CloseRecordFile(kNodeFile), 1);
  // Reopened so that the record really comes from the file and not from the buffer it was encoded
  // into.
  ASSERT_EQ(OpenRecordFile(kNodeFile, dir_.path()), 1);
  ASSERT_EQ(RecordHeader(kNodeFile)->totalRecords, 1);
  ASSERT_EQ(ReadRecord(kNodeFile, 0), 1);
  NodeRecord back;
  DecodeNodeRecord(RecordBuffer(kNodeFile), back);
  // The test never set a signature in the record; InsertRecord supplied it.
  EXPECT_EQ(back.signature, kNodeSignature);
  EXPECT_EQ(back.node, n.node);
  EXPECT_STREQ(back.password, "S\xE9" "CRET");
}

TEST_F(RecordFileTest, OpenFileIsExclusive) {
  dir_.WriteFile("MORVO.AR", AreaFileImage(kAreaFile, {1}));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child is forked before the file is opened, so it inherits neither the open descriptor nor
  // the layer's record of an open kind. The pipe then holds it back until the parent has the file
  // open.
  const pid_t pid = fork();
  if (pid == 0) {
    // Forked before the parent opens: this process has no state of its own.
    char c;
    if (read(ready[0], &c, 1) != 1) _exit(9);
    const int whileOpen = OpenRecordFile(kAreaFile, dir_.path());
    plat::DosFile plain;
    // Bypasses the layer: even a plain open for reading must meet a sharing violation.
    const int readLock = plat::DosFile::Open(dir_.Sub("MORVO.AR"), plat::kOpenRead,
                                             plat::Share::DenyWrite, plain);
    // The expected status is 1: the layer's open failed, adding 0, and the plain open was refused,
    // adding 1. A successful open by the layer would give 2 or 3, and 9 means the pipe failed.
    _exit(whileOpen * 2 + (readLock == plat::kSharingViolation ? 1 : 0));
  }
  ASSERT_GT(pid, 0);
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 1);
  ASSERT_EQ(write(ready[1], "x", 1), 1);
  int status = 0;
  // Waiting here keeps the parent's file open until the child has made both attempts.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "another process opened the record file";

  // A second open of the same kind fails and leaves the first one working;
  // another kind opens alongside.
  EXPECT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 0);
  EXPECT_EQ(ReadRecord(kAreaFile, 0), 1);
  EXPECT_EQ(OpenRecordFile(kAreaDefaultsFile, dir_.path()), 1);
  EXPECT_EQ(CloseRecordFile(kAreaFile), 1);

  // This child is forked after the close, so its copy of the layer also sees the area file as
  // closed. The result is 1 only if both the open and the close succeed.
  EXPECT_EQ(InChild([&] { return OpenRecordFile(kAreaFile, dir_.path()) && CloseRecordFile(kAreaFile); }),
            1)
      << "closing releases the file";
}

// There is no fallback to reading only: a file that cannot be written is refused as a whole and
// stays as it was.
TEST_F(RecordFileTest, ReadOnlyFileIsNotOpened) {
  const std::string image = AreaFileImage(kAreaFile, {1, 2});
  dir_.WriteFile("MORVO.AR", image);
  ASSERT_EQ(plat::SetReadOnly(dir_.Sub("MORVO.AR"), true), plat::kDosOk);
  EXPECT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 0);
  EXPECT_EQ(RecordHeader(kAreaFile), nullptr);
  EXPECT_EQ(dir_.ReadFile("MORVO.AR"), image);
}

TEST_F(RecordFileTest, FullDiskLeavesTheFileAsFarAsItGot) {
  dir_.WriteFile("MORVO.AR", AreaFileImage(kAreaFile, {1}));
  // The file may grow to two and a half records; SIGXFSZ is ignored so that
  // the writes fail with EFBIG instead of killing the writer.
  const rlim_t limit = 50 + 830 * 2 + 415;
  // Runs in a child because the size limit and the ignored signal apply to the whole process and
  // would otherwise affect the tests that follow.
  const int status = InChild([&] {
    struct rlimit rl{limit, limit};
    signal(SIGXFSZ, SIG_IGN);
    // 99 and 98 report a failed setup; neither equals the status expected below.
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 99;
    // Each result gets its own bit: 0 for the open, 1 to 4 for the writes, 5 for the insert and 6
    // for the close. The largest sum is 127, which fits an exit status.
    int bits = OpenRecordFile(kAreaFile, dir_.path());
    // Five records are announced but only four are attempted, so closing would have to bring the
    // file to 50 + 5 × 830 = 4200 bytes, well beyond the limit.
    if (SetRecordCount(kAreaFile, 5) != 1) return 98;
    for (unsigned i = 0; i < 4; ++i) {
      const std::vector<std::uint8_t> image = AreaImage(static_cast<std::uint16_t>(40 + i));
      std::copy(image.begin(), image.end(), RecordBuffer(kAreaFile).begin());
      // Record 2 covers bytes 1710 to 2539, so its write stops after 415 bytes. Record 3 would
      // start at 2540, already past the limit.
      bits |= WriteRecord(kAreaFile, i) << (i + 1);
    }
    bits |= InsertRecord(kAreaFile, 0) << 5;
    bits |= CloseRecordFile(kAreaFile) << 6;
    return bits;
  });
  // Opened, records 0 and 1 written; record 2, 3, the insert and the cut to
  // five records on close all fail.
  EXPECT_EQ(status, 0b0000111);
  const std::string after = dir_.ReadFile("MORVO.AR");
  ASSERT_EQ(after.size(), limit);
  const std::vector<std::uint8_t> rec2 = AreaImage(42);
  EXPECT_EQ(after.substr(50 + 2 * 830), Text(rec2).substr(0, 415)) << "record 2 as far as it got";
  // Cut back to the end of record 1, so that only the two complete records are listed.
  EXPECT_EQ(Tags(after.substr(0, 50 + 2 * 830)), (std::vector<std::uint16_t>{40, 41}));
  // The file stays readable: its records read up to the point of failure.
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir_.path()), 1);
  EXPECT_EQ(ReadRecord(kAreaFile, 1), 1);
  // Half a record counts as a failed read, just like one past the end.
  EXPECT_EQ(ReadRecord(kAreaFile, 2), 0);
}

}  // namespace
}  // namespace morvo
