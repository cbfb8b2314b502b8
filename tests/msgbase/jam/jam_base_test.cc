/*
 * Runs the JAM base functions against real files in a temporary directory. The fixture hands a
 * test an initialised but unopened context, and MakeBase creates the base and leaves it open. To
 * plant odd data, a test closes the base, rewrites bytes with PokeDword and opens it again, so the
 * change is met by a fresh open. Results come as a bool together with jamError and osError; some
 * calls return true and still set jamError, so both are checked. Scans are driven by filter
 * callbacks that log what they were shown and return a verdict.
 */
#include "msgbase/jam/jam_base.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/jam/jam_write.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tests/msgbase/jam/jam_test_support.h"

namespace morvo {
namespace {

using jamtest::NewMessage;

class JamBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path has no extension; the four files are this name plus .jhr, .jdt, .jdx and .jlr.
    // JamInit touches no file, so a test begins with an empty directory.
    base_ = dir_.Sub("echo");
    ASSERT_TRUE(JamInit(jam_, base_.c_str(), kJamWorkBufferSize));
  }
  void TearDown() override { JamDeinit(jam_); }

  // A new base holding `texts.size()` messages written by our writer.
  void MakeBase(const std::vector<std::string>& texts) {
    ASSERT_TRUE(JamCreate(jam_));
    for (const std::string& t : texts) {
      auto m = NewMessage("Bob", "Alice", "Hi", t);
      ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
    }
  }
  // Overwrites four bytes, lowest byte first, by reading and rewriting the whole file. The dword
  // must lie inside the existing file. Callers close the base first and reopen it afterwards.
  void PokeDword(const std::string& ext, std::size_t off, std::uint32_t v) {
    std::string bytes = dir_.ReadFile("echo" + ext);
    ASSERT_GE(bytes.size(), off + 4);
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    dir_.WriteFile("echo" + ext, bytes);
  }

  testing::TempDir dir_;
  std::string base_;
  JamContext jam_;
};

TEST_F(JamBaseTest, OpenOfAMissingBaseFailsAndCreateMakesFourFiles) {
  EXPECT_FALSE(JamOpen(jam_));
  // A missing base is told by osError 2 with jamError left at 0; other failures to open must not
  // look like this.
  EXPECT_EQ(jam_.osError, 2);
  EXPECT_EQ(jam_.jamError, 0);
  // The failed open must not leave files behind, or the next open would no longer see a missing
  // base.
  std::vector<plat::DirEntry> found;
  ASSERT_EQ(plat::FindFiles(dir_.path(), "*", found), 0);
  EXPECT_TRUE(found.empty());

  // The month counts from 0, so this is 1 March 1996: 9556 days after 1970 began, times 86400,
  // gives the 825638400 expected below.
  plat::SetFixedClock(jamtest::LocalClock(96, 2, 1));
  ASSERT_TRUE(JamCreate(jam_));
  plat::SetFixedClock(-1);
  const std::string jhr = dir_.ReadFile("echo.jhr");
  ASSERT_EQ(jhr.size(), 1024u);
  // The explicit length keeps the NUL; without it the string would end after "JAM".
  EXPECT_EQ(jhr.substr(0, 4), std::string("JAM\0", 4));
  JamHeaderInfo info{};
  DecodeJamHeaderInfo({reinterpret_cast<const std::uint8_t*>(jhr.data()), jhr.size()}, info);
  EXPECT_EQ(info.baseMsgNum, 1u);
  EXPECT_EQ(info.passwordCrc, 0xFFFFFFFFu);
  EXPECT_EQ(info.dateCreated, 825638400u);  // local time taken as it is
  EXPECT_EQ(info.activeMsgs, 0u);
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_TRUE(plat::FileExists(base_ + ext)) << ext;
    EXPECT_EQ(dir_.ReadFile(std::string("echo") + ext), "") << ext;
  }

  // Repeating an open, create or close succeeds and only notes the fact in jamError. The second
  // create must also leave the existing header file alone.
  EXPECT_TRUE(JamOpen(jam_));
  EXPECT_EQ(jam_.jamError, kJamAlreadyOpen);
  EXPECT_TRUE(JamCreate(jam_));
  EXPECT_EQ(jam_.jamError, kJamAlreadyOpen);
  EXPECT_EQ(dir_.ReadFile("echo.jhr").size(), 1024u);
  EXPECT_TRUE(JamClose(jam_));
  EXPECT_TRUE(JamClose(jam_));
  EXPECT_EQ(jam_.jamError, kJamNotOpen);
}

TEST_F(JamBaseTest, OpenReadsInfoWithBaseNumberZeroAsOne) {
  MakeBase({"one\r"});
  ASSERT_TRUE(JamClose(jam_));
  // Zero in the file is read as 1, so the first index record still answers to message number 1.
  PokeDword(".jhr", jhi::baseMsgNum.off, 0);
  ASSERT_TRUE(JamOpen(jam_));
  EXPECT_EQ(jam_.info.baseMsgNum, 1u);
  ASSERT_TRUE(JamReadHeader(jam_, 1, true));
  EXPECT_EQ(jam_.header.msgNum, 1u);
}

TEST_F(JamBaseTest, AShortHeaderFileIsAReadFailureNotAMissingBase) {
  // This first failure leaves 2 in osError. The next open must replace it, or the short file would
  // pass for a missing base.
  EXPECT_FALSE(JamOpen(jam_));
  ASSERT_EQ(jam_.osError, 2);
  dir_.WriteFile("echo.jhr", std::string("JAM\0short", 9));
  EXPECT_FALSE(JamOpen(jam_));
  EXPECT_EQ(jam_.jamError, kJamReadFailed);
  EXPECT_NE(jam_.osError, 2);
  EXPECT_FALSE(jam_.isOpen);
  EXPECT_EQ(dir_.ReadFile("echo.jhr").size(), 9u);
}

// A create killed before its first write leaves an empty header file: no
// base yet, so the tosser creates it instead of failing on every run.
TEST_F(JamBaseTest, AnEmptyHeaderFileAloneIsAMissingBase) {
  dir_.WriteFile("echo.jhr", "");
  dir_.WriteFile("echo.jdt", "");
  EXPECT_FALSE(JamOpen(jam_));
  EXPECT_EQ(jam_.osError, 2);
  // Create has to accept the empty files already there and write a full header, which the reopen
  // then proves.
  ASSERT_TRUE(JamCreate(jam_));
  ASSERT_TRUE(JamClose(jam_));
  ASSERT_TRUE(JamOpen(jam_));
  ASSERT_TRUE(JamClose(jam_));
  // Beside a companion that holds something it stays a read failure.
  dir_.WriteFile("echo.jhr", "");
  dir_.WriteFile("echo.jdt", "text");
  EXPECT_FALSE(JamOpen(jam_));
  EXPECT_EQ(jam_.jamError, kJamReadFailed);
  EXPECT_NE(jam_.osError, 2);
}

TEST_F(JamBaseTest, MissingCompanionFilesAreMadeNotTakenForAMissingBase) {
  MakeBase({"kept\r"});
  ASSERT_TRUE(JamClose(jam_));
  const std::string jhr = dir_.ReadFile("echo.jhr");
  ASSERT_EQ(plat::DeleteFile(base_ + ".jlr"), 0);
  ASSERT_TRUE(JamOpen(jam_));
  EXPECT_TRUE(plat::FileExists(base_ + ".jlr"));
  // Only the missing companion is made; the header file must stay byte for byte the same.
  EXPECT_EQ(dir_.ReadFile("echo.jhr"), jhr);
  ASSERT_TRUE(JamReadHeader(jam_, 1, false));
}

TEST_F(JamBaseTest, FilesAreFoundWhateverTheCaseOfTheirNames) {
  MakeBase({"upper\r"});
  ASSERT_TRUE(JamClose(jam_));
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    std::string upper = ext;
    // The cast to unsigned char keeps characters above 127 from turning negative before they are
    // folded.
    for (char& c : upper) c = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(c)));
    ASSERT_EQ(plat::RenameFile(base_ + ext, dir_.Sub("ECHO") + upper), 0) << ext;
  }
  ASSERT_TRUE(JamOpen(jam_));
  ASSERT_TRUE(JamReadHeader(jam_, 1, true));
  std::vector<plat::DirEntry> found;
  ASSERT_EQ(plat::FindFiles(dir_.path(), "*", found), 0);
  // Open makes companions it cannot find, so a lookup by exact case would show up here as extra
  // files.
  ASSERT_EQ(found.size(), 4u);  // no lower-case twin was made
  for (const plat::DirEntry& e : found) EXPECT_EQ(e.name.substr(0, 5), "ECHO.") << e.name;
}

TEST_F(JamBaseTest, ErrorCodes) {
  std::uint8_t buf[16];
  EXPECT_FALSE(JamReadIndex(jam_, 1));
  EXPECT_EQ(jam_.jamError, kJamNotOpen);
  EXPECT_FALSE(JamLock(jam_, false));
  EXPECT_EQ(jam_.jamError, kJamNotOpen);
  EXPECT_FALSE(JamReadText(jam_, buf, sizeof buf, true));
  EXPECT_EQ(jam_.jamError, kJamNotOpen);

  MakeBase({"one\r", "two\r"});
  // MakeBase leaves the base open but unlocked, and the write calls demand a lock.
  EXPECT_FALSE(JamWriteIndex(jam_, 3));
  EXPECT_EQ(jam_.jamError, kJamNotLocked);
  EXPECT_FALSE(JamWriteText(jam_, buf, 1, true));
  EXPECT_EQ(jam_.jamError, kJamNotLocked);
  EXPECT_FALSE(JamUnlock(jam_, false));
  EXPECT_EQ(jam_.jamError, kJamNotLocked);
  // Numbers start at 1, so 0 is below the base. Number 3 is valid as a number but lies past the
  // two index records, which makes it a read failure.
  EXPECT_FALSE(JamReadIndex(jam_, 0));
  EXPECT_EQ(jam_.jamError, kJamBelowBase);
  EXPECT_FALSE(JamReadIndex(jam_, 3));
  EXPECT_EQ(jam_.jamError, kJamReadFailed);
  ASSERT_TRUE(JamClose(jam_));

  // Second header: signature, then revision damaged.
  const std::string idx = dir_.ReadFile("echo.jdx");
  // Index records are 8 bytes with the header offset in the last four, so the second record's
  // offset is at 8 + 4 = 12.
  const std::uint32_t second = GetDword({reinterpret_cast<const std::uint8_t*>(idx.data()), 16}, 12);
  PokeDword(".jhr", second, 0x004D414Bu);  // "KAM\0"
  ASSERT_TRUE(JamOpen(jam_));
  EXPECT_FALSE(JamReadHeader(jam_, 2, false));
  EXPECT_EQ(jam_.jamError, kJamBadSignature);
  ASSERT_TRUE(JamClose(jam_));
  // The signature is put right first, so that the revision behind it is the only thing left to
  // refuse.
  PokeDword(".jhr", second, 0x004D414Au);
  PokeDword(".jhr", second + 4, 2);
  ASSERT_TRUE(JamOpen(jam_));
  EXPECT_FALSE(JamReadHeader(jam_, 2, false));
  EXPECT_EQ(jam_.jamError, kJamBadRevision);
  EXPECT_TRUE(JamReadHeader(jam_, 1, true));

  // A base whose numbers start at 10.
  ASSERT_TRUE(JamClose(jam_));
  PokeDword(".jhr", jhi::baseMsgNum.off, 10);
  ASSERT_TRUE(JamOpen(jam_));
  // The index position is the number minus the base number: 9 falls before the first record, and
  // 10 is record 0. The second header still has the wrong revision, so only the first is read.
  EXPECT_FALSE(JamReadIndex(jam_, 9));
  EXPECT_EQ(jam_.jamError, kJamBelowBase);
  EXPECT_TRUE(JamReadHeader(jam_, 10, false));
  EXPECT_FALSE(JamScan(jam_, 9, true, [](JamContext&, void*) { return 0; }));
  EXPECT_EQ(jam_.jamError, kJamBelowBase);
}

// Numbers in the order the filter saw them, and the one number it accepts.
struct ScanLog {
  std::vector<std::uint32_t> called;
  std::uint32_t take = 0;
};

// Returning 0 takes the message and ends the scan; 2 passes on to the next message without asking
// for more of this one.
int RecordingFilter(JamContext& jam, void* user) {
  auto* log = static_cast<ScanLog*>(user);
  log->called.push_back(jam.currentMsg);
  return jam.currentMsg == log->take ? 0 : 2;
}

TEST_F(JamBaseTest, ScanSkipsEmptyNumbersAndStopsAtTheEnds) {
  MakeBase({"one\r", "two\r", "three\r", "four\r"});
  ASSERT_TRUE(JamClose(jam_));
  // Record 1 counted from 0, offset field at 12. The filter must never be called for such a
  // record.
  PokeDword(".jdx", 1 * 8 + 4, 0xFFFFFFFFu);  // number 2 holds no message
  ASSERT_TRUE(JamOpen(jam_));

  ScanLog log{{}, 3};
  ASSERT_TRUE(JamScan(jam_, 1, true, RecordingFilter, &log));
  EXPECT_EQ(log.called, (std::vector<std::uint32_t>{1, 3}));
  // A successful scan leaves the context on the taken message, so its text can be read without
  // another header read.
  EXPECT_EQ(jam_.currentMsg, 3u);
  std::uint8_t text[32];
  std::uint32_t got = 0;
  ASSERT_TRUE(JamReadText(jam_, text, sizeof text, true, &got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), got), "three\r");

  // No message has number 99, so the filter refuses them all and the scan runs to the end.
  log = {{}, 99};
  EXPECT_FALSE(JamScan(jam_, 1, true, RecordingFilter, &log));
  EXPECT_EQ(jam_.jamError, kJamReadFailed);  // the end of .jdx
  EXPECT_EQ(log.called, (std::vector<std::uint32_t>{1, 3, 4}));

  // Going backward the scan ends below the base number instead of at the end of a file, hence a
  // different code from the forward scan.
  log = {{}, 99};
  EXPECT_FALSE(JamScan(jam_, 4, false, RecordingFilter, &log));
  EXPECT_EQ(jam_.jamError, kJamNoMore);
  EXPECT_EQ(log.called, (std::vector<std::uint32_t>{4, 3, 1}));

  // An index record pointing past the end of .jhr ends a forward scan with 18.
  ASSERT_TRUE(JamClose(jam_));
  // This is number 3. Starting at 2, the scan skips the empty record and then meets the bad
  // offset.
  PokeDword(".jdx", 2 * 8 + 4, 0x7FFFFFF0u);
  ASSERT_TRUE(JamOpen(jam_));
  log = {{}, 99};
  EXPECT_FALSE(JamScan(jam_, 2, true, RecordingFilter, &log));
  EXPECT_EQ(jam_.jamError, kJamNoMore);
}

// Seeks to offset 0 still pass, so the header info at the start of .jhr stays reachable while
// seeks to message headers fail.
bool FailingHeaderSeek(JamContext& jam, int file, std::uint64_t offset) {
  if (file == kJamHdrFile && offset != 0) {
    jam.osError = 25;  // seek error
    return false;
  }
  return kJamDiskOps.seek(jam, file, offset);
}

TEST_F(JamBaseTest, ScanReportsAFailedHeaderSeekAsASeekFailure) {
  MakeBase({"one\r"});
  // The entries are positional, so the replacement must stay in the seek slot. The table is static
  // because the context keeps only a pointer to it.
  static const JamFileOps ops = {kJamDiskOps.open,     kJamDiskOps.close,   kJamDiskOps.read,
                                 kJamDiskOps.write,    FailingHeaderSeek,   kJamDiskOps.size,
                                 kJamDiskOps.truncate, kJamDiskOps.lock,    kJamDiskOps.readAt,
                                 kJamDiskOps.writeAt,  kJamDiskOps.writeGatherAt};
  jam_.ops = &ops;
  for (bool forward : {true, false}) {
    EXPECT_FALSE(JamScan(jam_, 1, forward, [](JamContext&, void*) { return 0; })) << forward;
    // A seek failure must not be reported as kJamNoMore, which would make a disk error look like
    // an ordinary end of the scan.
    EXPECT_EQ(jam_.jamError, kJamSeekFailed) << forward;
  }
  jam_.ops = &kJamDiskOps;
}

TEST_F(JamBaseTest, ReadTextInPieces) {
  std::string body(4999, 'x');
  // The letters repeat every 26 bytes and 4096 is not a multiple of 26, so a second piece read
  // from the wrong place would not match.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  body += '\r';
  MakeBase({"first\r", body});
  ASSERT_TRUE(JamReadHeader(jam_, 2, true));
  ASSERT_EQ(jam_.header.txtLen, 5000u);
  std::vector<std::uint8_t> buf(4096);
  std::string read;
  std::uint32_t got = 0;
  // Passing true starts at the beginning of the text and false continues after the last piece:
  // 4096 bytes, then 5000 - 4096 = 904.
  ASSERT_TRUE(JamReadText(jam_, buf.data(), 4096, true, &got));
  EXPECT_EQ(got, 4096u);
  EXPECT_EQ(jam_.jamError, 0);
  read.append(reinterpret_cast<char*>(buf.data()), got);
  ASSERT_TRUE(JamReadText(jam_, buf.data(), 4096, false, &got));
  EXPECT_EQ(got, 904u);
  read.append(reinterpret_cast<char*>(buf.data()), got);
  // The end is told by a further call that succeeds with 0 bytes and sets kJamEndOfText, so a
  // reading loop must look at the count or at jamError.
  ASSERT_TRUE(JamReadText(jam_, buf.data(), 4096, false, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(jam_.jamError, kJamEndOfText);
  EXPECT_EQ(read, body);
  // From the start again.
  ASSERT_TRUE(JamReadText(jam_, buf.data(), 10, true, &got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), got), body.substr(0, 10));
}

struct PieceLog {
  std::vector<std::uint32_t> sizes;
  std::string bytes;
  int verdict = 1;
};

// Verdict 1 asks for the next piece of the same message's subfields, and 0 takes the message. Only
// the first workFill bytes of the work buffer belong to the current piece.
int PieceFilter(JamContext& jam, void* user) {
  auto* log = static_cast<PieceLog*>(user);
  log->sizes.push_back(jam.workFill);
  log->bytes.append(reinterpret_cast<const char*>(jam.workBuffer.get()), jam.workFill);
  return log->verdict;
}

TEST_F(JamBaseTest, SubfieldsBeyondTheWorkBufferAreScannedInPieces) {
  // Written through a context with a larger work buffer, so the block
  // passes 4096 bytes; read back through a 4096-byte one.
  JamContext wide;
  ASSERT_TRUE(JamInit(wide, base_.c_str(), 12000));
  ASSERT_TRUE(JamCreate(wide));
  std::string text;
  // Each line has 110 characters between its \x01 and its \r, so 80 of them make 8800, enough to
  // need a third 4096-byte piece.
  for (int i = 0; i < 80; ++i) {
    text += "\x01X-KLUDGE: ";
    text += std::string(100, static_cast<char>('A' + i % 26));
    text += '\r';
  }
  text += "body\r";
  auto m = NewMessage("Bob", "Alice", "Big", text);
  ASSERT_TRUE(WriteJamMessage(wide, *m, true));
  JamDeinit(wide);

  ASSERT_TRUE(JamOpen(jam_));
  ASSERT_TRUE(JamReadHeader(jam_, 1, true));
  const std::uint32_t total = jam_.header.subfieldLen;
  ASSERT_GT(total, 8192u);
  // The header read loads only the first piece; subfieldLen gives the full length.
  EXPECT_EQ(jam_.workFill, 4096u);

  PieceLog all;
  EXPECT_FALSE(JamScan(jam_, 1, true, PieceFilter, &all));  // asks for more, never takes
  EXPECT_EQ(all.sizes, (std::vector<std::uint32_t>{4096, 4096, total - 8192}));
  const std::string jhr = dir_.ReadFile("echo.jhr");
  // The subfields follow the 1024-byte header info and the 76-byte fixed message header. Joined
  // together, the pieces must equal them with no gap or overlap.
  EXPECT_EQ(all.bytes, jhr.substr(1024 + 76, total));

  PieceLog first;
  first.verdict = 0;
  ASSERT_TRUE(JamScan(jam_, 1, true, PieceFilter, &first));
  EXPECT_EQ(first.sizes, (std::vector<std::uint32_t>{4096}));
  // The text is still reachable after a scan that stopped within the subfields.
  std::uint8_t buf[16];
  std::uint32_t got = 0;
  ASSERT_TRUE(JamReadText(jam_, buf, sizeof buf, true, &got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "body\r");
}

TEST_F(JamBaseTest, MarkProcessedSetsSentAndDateAndKeepsTheRest) {
  MakeBase({"one\r", "two\r"});
  ASSERT_TRUE(JamReadHeader(jam_, 2, true));
  const std::string before = dir_.ReadFile("echo.jhr");
  plat::SetFixedClock(jamtest::LocalClock(96, 2, 1));
  ASSERT_TRUE(JamMarkProcessed(jam_));
  plat::SetFixedClock(-1);
  const std::string after = dir_.ReadFile("echo.jhr");
  ASSERT_EQ(after.size(), before.size());
  // The header read above left the second message's index record in the context, which gives the
  // place of its header.
  const std::uint32_t off = jam_.index.hdrOffset;
  Bytes a{reinterpret_cast<const std::uint8_t*>(after.data()), after.size()};
  Bytes b{reinterpret_cast<const std::uint8_t*>(before.data()), before.size()};
  EXPECT_EQ(GetDword(a, off + jmh::attribute.off), GetDword(b, off + jmh::attribute.off) | 0x10u);
  EXPECT_EQ(GetDword(a, off + jmh::dateProcessed.off), 825638400u);
  // The whole file is compared, so the header info and the first message must be unchanged too.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i >= off + jmh::attribute.off && i < off + jmh::attribute.end()) continue;
    if (i >= off + jmh::dateProcessed.off && i < off + jmh::dateProcessed.end()) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
}

TEST_F(JamBaseTest, LockIsAnOfdLockThatClassicLocksAndOtherOpensRespect) {
  MakeBase({"one\r"});
  const std::string jhr = base_ + ".jhr";
  EXPECT_TRUE(jamtest::ClassicLockFree(jhr));
  ASSERT_TRUE(JamLock(jam_, true));
  EXPECT_TRUE(jam_.isLocked);
  // The probe uses a classic lock, which conflicts with an OFD lock even inside one process
  // because the OFD lock belongs to the open file, not the process.
  EXPECT_FALSE(jamtest::ClassicLockFree(jhr));

  // A second context (another open of the base) cannot take it either.
  JamContext other;
  ASSERT_TRUE(JamInit(other, base_.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(other));
  EXPECT_FALSE(JamLock(other, false));
  EXPECT_EQ(other.jamError, kJamLockFailed);

  ASSERT_TRUE(JamUnlock(jam_, false));
  EXPECT_TRUE(jamtest::ClassicLockFree(jhr));
  EXPECT_TRUE(JamLock(other, false));
  EXPECT_TRUE(JamClose(other));  // releases the held lock
  EXPECT_TRUE(jamtest::ClassicLockFree(jhr));
  JamDeinit(other);

  // A classic lock held by another process keeps us out.
  jamtest::ClassicLockHolder holder(jhr, 300);
  ASSERT_TRUE(holder.locked());
  // A refused lock must leave isLocked false but the base open, since the same context takes the
  // lock once the holder is done.
  EXPECT_FALSE(JamLock(jam_, false));
  EXPECT_EQ(jam_.jamError, kJamLockFailed);
  EXPECT_FALSE(jam_.isLocked);
  ASSERT_TRUE(holder.Wait());
  EXPECT_TRUE(JamLock(jam_, false));
}

}  // namespace
}  // namespace morvo
