// The crash journal and the recovery from it: the record format and its
// torn tails, the outbound packets left by a killed run, the Hudson base
// and the JAM bases after real SIGKILLs at chosen and at random points, and
// the withdrawal of a packet that failed without a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/dupe_db.h"
#include "common/msgid_serial.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_withdraw.h"
#include "msgbase/jam/jam_write.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "recovery/toss_journal.h"
#include "testing/packet_builder.h"
#include "testing/temp_dir.h"
#include "tosser/packets/open_file.h"
#include "tosser/packets/packet_writer.h"

namespace morvo {
namespace {

using testing::TempDir;

// Runs `body` in a child process; returns its wait status. The child ends
// with _exit(0) unless the body kills it.
template <typename F>
int InChild(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child must not return into the test runner, or it would run the remaining tests a second
    // time. It leaves by _exit, which skips exit handlers and does not flush output buffers copied
    // from the parent.
    body();
    ::_exit(0);
  }
  // Bodies report a failed step with an exit code of their own, since a failed expectation in the
  // child would not reach the parent. The status is returned raw: _exit(5) shows up as 5 * 256 =
  // 1280 in a failure message.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// WTERMSIG has a meaning only when WIFSIGNALED is true, hence the order. A child that left through
// _exit gives false, so a failed setup step is not mistaken for the intended kill.
bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// The id goes into the text as "ID <id>" and a carriage return. HudsonTexts and InspectJam read
// that line back, so the tests can tell which messages survived and not just how many.
std::unique_ptr<MessageRecord> Message(const std::string& id) {
  auto m = std::make_unique<MessageRecord>();
  SetFixedText(m->fromName, sizeof m->fromName, "Rita Sender");
  SetFixedText(m->toName, sizeof m->toName, "All");
  SetFixedText(m->subject, sizeof m->subject, "Note " + id);
  SetFixedText(m->dateText, sizeof m->dateText, "03 Jul 95  09:05:00");
  m->year = 1995;
  m->month = 7;
  m->day = 3;
  m->hour = 9;
  m->minute = 5;
  m->attribute = 0x0100;
  m->origin = {2, 280, 5, 0};
  m->destination = {2, 280, 1, 0};
  SetFixedText(m->text, sizeof m->text, "ID " + id + "\r");
  SetFixedText(m->seenBy, sizeof m->seenBy, "SEEN-BY: 280/1 5 10 11\r");
  SetFixedText(m->path, sizeof m->path, "\x01PATH: 280/5 1\r");
  return m;
}

// A file that cannot be opened reads as an empty string, so a comparison with "" holds for a
// missing file as well as for an empty one.
std::string FileBytes(const std::string& path) {
  std::string data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  return data;
}

void WriteBytes(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT leaves just this helper; the calling test goes on.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

std::vector<std::string> Names(const std::string& dir, const std::string& pattern) {
  std::vector<plat::DirEntry> found;
  (void)plat::FindFiles(dir, pattern, found);
  std::vector<std::string> names;
  for (const auto& e : found) names.push_back(e.name);
  return names;
}

// The tests that use JAM bases alone pass a null pointer for the Hudson base.
JournalSources Sources(const HudsonToss* hudson) {
  JournalSources s;
  s.hudson = hudson;
  s.tossing = true;
  return s;
}

// The detect flag keeps its default here; the test of the duplicate keys turns it on itself.
DuplicateSettings NoDupes(const std::string& dir) {
  DuplicateSettings s;
  s.systemDir = dir;
  return s;
}

// ---- Record format ------------------------------------------------------

// A commit record of a group of packets commits only the JAM appends of
// those packets: appends of a packet that failed after them, noted before
// the record, stay pending until a later record covers them.
TEST(TossJournal, ACommitRecordCoversOnlyItsCountOfJamRecords) {
  const JournalJam a{"/jam/A", 1, 0, 1024, 0, {}};
  const JournalJam b{"/jam/B", 2, 0, 1024, 0, {}};
  JournalCommit group;
  // The count runs from the oldest record: 1 covers the append to /jam/A, and the one to /jam/B
  // stays pending although it also stands before this commit.
  group.jamCovered = 1;
  JournalCommit all;  // kAllJamRecords
  std::vector<std::uint8_t> image;
  EncodeJournalJam(a, image);
  EncodeJournalJam(b, image);
  EncodeJournalCommit(group, image);
  // Decoding only up to this length shows the journal as it was before the second commit, which
  // covers everything that was still pending.
  const std::size_t afterGroup = image.size();
  EncodeJournalCommit(all, image);
  JournalContent content;
  (void)DecodeJournal(Bytes(image.data(), afterGroup), content);
  ASSERT_EQ(content.pending.size(), 1u);
  EXPECT_EQ(content.pending[0].base, "/jam/B");
  EXPECT_EQ(content.last.jamCovered, 1u);
  (void)DecodeJournal(Bytes(image.data(), image.size()), content);
  EXPECT_TRUE(content.pending.empty());
}

TEST(TossJournal, RecordsReadBackUpToTheFirstTornOne) {
  // Nearly every part of this commit is filled in so that the round trip can be checked field by
  // field further down; the second commit carries just a key.
  JournalCommit first;
  first.tossing = true;
  first.inputs = {{"/in/0001.PKT", 1234, 1700000000}, {"/in/0002.PKT", 99, 1700000001}};
  first.outDir = "/out";
  first.hudson.open = true;
  first.hudson.hdr = "/mb/MSGHDR.BBS";
  first.hudson.info = "/mb/MSGINFO.BBS";
  first.hudson.headers = 7;
  first.hudson.blocks = 9;
  first.hudson.infoImage[5] = 0xAB;
  first.packets = {{"/out/0000000A.TMP", 300}, {"/out/0000000B.TMP", 0}};
  first.keys = {0x11111111u, 0x22222222u};
  JournalCommit second;
  second.keys = {0x33333333u};
  const JournalJam j1{"/jam/BASE", 5, 32, 1024, 77, {1, 2, 3, 4, 5, 6, 7}};
  const JournalJam j2{"/jam/OTHER", 9, 64, 2048, 99, {}};

  std::vector<std::uint8_t> image;
  // A record carried over this way is not covered by the commits that follow, so it counts as
  // pending in each case below that still contains it whole.
  EncodeJournalJam(j2, image, true);  // left over from an earlier recovery
  EncodeJournalJam(j1, image);        // before the first commit: committed by it
  // The lengths taken after each group of records let the cases cut the file exactly at a record's
  // end or a few bytes short of it.
  const std::size_t afterCarry = image.size();
  EncodeJournalCommit(first, image);
  const std::size_t afterFirst = image.size();
  EncodeJournalJam(j1, image);  // committed by the second commit
  EncodeJournalCommit(second, image);
  const std::size_t afterSecond = image.size();
  EncodeJournalJam(j1, image);  // pending
  const std::size_t whole = image.size();

  struct Case {
    std::size_t cut;
    bool committed;
    std::size_t keys, pending;
  };
  // Keys add up over the commits read: 2 from the first and 1 from the second make 3. The pending
  // count is the carried-over j2 plus the j1 that no readable commit covers. With the second
  // commit torn, for example, the keys fall back to 2 and the j1 written before it is pending, so
  // j2 and j1 make 2.
  const Case cases[] = {
      {whole, true, 3, 2},            // carried-over record and the one after the last commit
      {whole - 1, true, 3, 1},        // the last record torn
      {afterSecond, true, 3, 1},
      {afterSecond - 3, true, 2, 2},      // second commit torn: the first holds, j1 pending
      {afterFirst, true, 2, 1},
      {afterFirst - 10, false, 0, 2},  // first commit torn: j1 before it is pending again
      {afterCarry, false, 0, 2},
      {3, false, 0, 0},
      {0, false, 0, 0},
  };
  for (const Case& c : cases) {
    JournalContent content;
    // The returned length tells how much of the input was made up of whole records, so it can
    // never exceed the cut.
    const std::size_t used = DecodeJournal(Bytes(image.data(), c.cut), content);
    EXPECT_LE(used, c.cut);
    EXPECT_EQ(content.committed, c.committed) << "cut " << c.cut;
    EXPECT_EQ(content.keys.size(), c.keys) << "cut " << c.cut;
    EXPECT_EQ(content.pending.size(), c.pending) << "cut " << c.cut;
  }
  // Decoding stops after the first commit here because content.last holds the latest one read, and
  // the second has no inputs or packets to compare.
  JournalContent content;
  (void)DecodeJournal(Bytes(image.data(), afterFirst), content);
  ASSERT_EQ(content.last.inputs.size(), 2u);
  EXPECT_EQ(content.last.inputs[1].path, "/in/0002.PKT");
  EXPECT_EQ(content.last.inputs[1].size, 99u);
  EXPECT_EQ(content.last.inputs[0].time, 1700000000);
  EXPECT_EQ(content.last.hudson.headers, 7u);
  EXPECT_EQ(content.last.hudson.infoImage[5], 0xAB);
  ASSERT_EQ(content.last.packets.size(), 2u);
  EXPECT_EQ(content.last.packets[0].committedLength, 300u);
  EXPECT_EQ(content.pending[0].base, "/jam/OTHER");
  (void)DecodeJournal(Bytes(image.data(), image.size()), content);
  // Entry 0 is the carried-over j2 and entry 1 the j1 after the last commit. Its replyCrc is the
  // seventh fingerprint value, so a field dropped or swapped in the encoding would shift it.
  EXPECT_EQ(content.pending[1].fingerprint.replyCrc, 7u);
  // A flipped byte inside a record ends the file there.
  image[afterCarry + 9] ^= 0x40;
  (void)DecodeJournal(Bytes(image.data(), image.size()), content);
  // The same content object held a committed state from the decode before, so DecodeJournal has to
  // start its result over. The records behind the damaged commit are intact but are not read,
  // which leaves j2 and the first j1 pending.
  EXPECT_FALSE(content.committed);
  EXPECT_EQ(content.pending.size(), 2u);
}

// ---- Outbound packets -------------------------------------------------------

std::string OwnPacket(std::size_t bodyBytes) {
  // These two header bytes let the recovery recognise a packet as the program's own. The file
  // 0000000E.TMP below lacks them and must stay untouched, although it is long enough for a
  // header.
  std::string header(kPacketHeaderSize, '\0');
  header[0x12] = 2;
  header[0x18] = static_cast<char>(kProductCode);
  return header + std::string(bodyBytes, 'm');
}

TEST(TossJournal, RecoveryHandsOnTheCommittedPartOfEveryLeftoverPacket) {
  TempDir dir;
  dir.MakeDir("out");
  dir.MakeDir("in");
  const std::string out = dir.Sub("out");
  WriteBytes(dir.Sub("out/0000000A.TMP"), OwnPacket(100));  // committed 80 of 158
  WriteBytes(dir.Sub("out/0000000B.TMP"), OwnPacket(40));   // nothing committed
  WriteBytes(dir.Sub("out/0000000C.QQQ"), OwnPacket(60));   // renamed, then killed
  WriteBytes(dir.Sub("out/0000000D.TMP"), OwnPacket(10));   // begun after the commit
  WriteBytes(dir.Sub("out/0000000E.TMP"), "not a packet at all, but long enough to have a header" + std::string(20, 'x'));
  WriteBytes(dir.Sub("out/MAILER.TMP"), "");
  WriteBytes(dir.Sub("in/AAAA0001.PKT"), "committed packet");
  WriteBytes(dir.Sub("in/AAAA0002.PKT"), "another packet");
  JournalCommit c;
  // With tossing set, an own temporary packet that the commit does not list was begun after it and
  // is deleted, as happens to 0000000D.TMP. The next test has the same situation with the flag
  // off.
  c.tossing = true;
  c.outDir = out;
  // The size is that of "committed packet", 16 bytes, and the time is read from the file itself on
  // the next line, since an input must match the record before it is deleted.
  c.inputs = {{dir.Sub("in/AAAA0001.PKT"), 16, 0}};
  ASSERT_EQ(plat::GetFileTime(c.inputs[0].path, c.inputs[0].time), plat::kDosOk);
  // The third packet is listed under its temporary name, but the file on disk already has its
  // final one. The recovery has to look for both, or C would keep its uncommitted tail.
  c.packets = {{dir.Sub("out/0000000A.TMP"), 80},
               {dir.Sub("out/0000000B.TMP"), 0},
               {dir.Sub("out/0000000C.TMP"), 70}};
  std::vector<std::uint8_t> image;
  EncodeJournalCommit(c, image);
  WriteBytes(dir.Sub(kJournalFileName), std::string(image.begin(), image.end()));

  ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
  AbandonJournalForTest();
  // A is cut and renamed, B had nothing committed and is gone, C was renamed already and is just
  // cut, and D is deleted as unlisted. E and the empty MAILER.TMP are not recognised as own
  // packets and keep their names.
  EXPECT_EQ(Names(out, "*"), (std::vector<std::string>{"0000000A.QQQ", "0000000C.QQQ",
                                                       "0000000E.TMP", "MAILER.TMP"}));
  // The 158 bytes are cut to the committed 80, and two zero bytes are added to close the packet,
  // which gives 82. Without them a reader would find no end mark.
  EXPECT_EQ(FileBytes(dir.Sub("out/0000000A.QQQ")), OwnPacket(100).substr(0, 80) + std::string(2, '\0'));
  EXPECT_EQ(FileBytes(dir.Sub("out/0000000C.QQQ")), OwnPacket(60).substr(0, 70) + std::string(2, '\0'));
  EXPECT_EQ(Names(dir.Sub("in"), "*"), std::vector<std::string>{"AAAA0002.PKT"});
  EXPECT_EQ(FileBytes(dir.Sub(kJournalFileName)), "") << "the journal starts anew";

  // A second recovery finds nothing to do.
  ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
  AbandonJournalForTest();
  // The finished packets are no longer temporary files and the journal is empty, so the same four
  // names remain.
  EXPECT_EQ(Names(out, "*").size(), 4u);
}

TEST(TossJournal, OnlyTheVeryInputCommittedIsDeletedAndUnlistedPacketsStayOutsideAToss) {
  TempDir dir;
  dir.MakeDir("out");
  WriteBytes(dir.Sub("0001.PKT"), "old content");
  WriteBytes(dir.Sub("out/0000000D.TMP"), OwnPacket(10));
  JournalCommit c;
  c.tossing = false;  // e.g. the last record of a run that ended normally
  c.outDir = dir.Sub("out");
  // The record describes the 11 bytes of "old content". The file is replaced after its time has
  // been read, so the record no longer describes what is on disk.
  c.inputs = {{dir.Sub("0001.PKT"), 11, 0}};
  ASSERT_EQ(plat::GetFileTime(c.inputs[0].path, c.inputs[0].time), plat::kDosOk);
  // The new content has 29 bytes, so the size differs even if both writes fall into the same
  // second and the file times are equal.
  WriteBytes(dir.Sub("0001.PKT"), "a new packet of the same name");
  std::vector<std::uint8_t> image;
  EncodeJournalCommit(c, image);
  WriteBytes(dir.Sub(kJournalFileName), std::string(image.begin(), image.end()));
  ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
  AbandonJournalForTest();
  EXPECT_EQ(FileBytes(dir.Sub("0001.PKT")), "a new packet of the same name");
  EXPECT_EQ(Names(dir.Sub("out"), "*"), std::vector<std::string>{"0000000D.TMP"});
}

TEST(TossJournal, TemporaryStoredMessagesOfTheCommitAreStoredAndTheOthersDeleted) {
  // The flag changes the fate of just one file, 13.MRV, which the commit does not list: a toss
  // deletes it, otherwise it stays. The listed file is stored in both cases.
  for (bool tossing : {true, false}) {
    TempDir dir;
    dir.MakeDir("net");
    WriteBytes(dir.Sub("net/5.MSG"), "stored before");
    WriteBytes(dir.Sub("net/12.MRV"), "committed, not renamed yet");
    WriteBytes(dir.Sub("net/13.MRV"), "written after the commit");
    WriteBytes(dir.Sub("net/MSGHDR.MRV"), "a Hudson temporary base in the same directory");
    JournalCommit c;
    c.tossing = tossing;
    // No 11.MRV exists on disk, and the recovery must take that as work already done, not as an
    // error.
    c.temps = {dir.Sub("net/11.MRV"), dir.Sub("net/12.MRV")};  // 11 renamed before the kill
    c.tempDirs = {dir.Sub("net")};
    std::vector<std::uint8_t> image;
    EncodeJournalCommit(c, image);
    WriteBytes(dir.Sub(kJournalFileName), std::string(image.begin(), image.end()));
    ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
    AbandonJournalForTest();
    // The highest stored number is 5, so 12.MRV becomes 6.MSG: the number in a temporary name is
    // not the one the message gets. MSGHDR.MRV has the same extension but no number for a name and
    // is left alone.
    std::vector<std::string> want{"5.MSG", "6.MSG", "MSGHDR.MRV"};
    // The names are compared as text, so 13.MRV comes before 5.MSG.
    if (!tossing) want.insert(want.begin(), "13.MRV");
    EXPECT_EQ(Names(dir.Sub("net"), "*"), want) << tossing;
    EXPECT_EQ(FileBytes(dir.Sub("net/6.MSG")), "committed, not renamed yet");
  }
}

TEST(TossJournal, DuplicateKeysOfCommittedPacketsAreSavedByTheRecovery) {
  TempDir dir;
  // The keys are spread over two commits because the recovery has to save those of every committed
  // packet, not just those in the last record.
  JournalCommit a, b;
  a.keys = {0x01020304u, 0x0A0B0C0Du};
  b.keys = {0x55667788u};
  std::vector<std::uint8_t> image;
  EncodeJournalCommit(a, image);
  EncodeJournalCommit(b, image);
  WriteBytes(dir.Sub(kJournalFileName), std::string(image.begin(), image.end()));
  DuplicateSettings settings = NoDupes(dir.path());
  settings.detect = true;
  ASSERT_EQ(RecoverFromJournal(dir.path(), settings), 0);
  AbandonJournalForTest();
  // The ring is loaded from disk after the journal has been dropped, so a key can be found in it
  // only if the recovery saved it.
  DuplicateRing ring;
  LoadDuplicates(ring, settings);
  for (std::uint32_t key : {0x01020304u, 0x0A0B0C0Du, 0x55667788u})
    EXPECT_EQ(CheckDuplicateKey(ring, key), 1) << std::hex << key;
  // A key that was in no commit must not be found; otherwise the three hits above would prove
  // nothing.
  EXPECT_EQ(CheckDuplicateKey(ring, 0x12345678u), 0);
}

// ---- Hudson -----------------------------------------------------------------

struct HudsonState {
  // Both are counts of whole records, worked out from the file sizes and not taken from the info
  // file.
  std::uint64_t headers = 0, blocks = 0;
  HudsonInfo info;
  bool consistent = false;
};

// Reads the five files directly and not through the base code under test, so an error there cannot
// hide itself in the check.
HudsonState InspectHudson(const TempDir& dir) {
  HudsonState s;
  const std::string hdr = FileBytes(dir.Sub("MSGHDR.BBS"));
  const std::uint64_t txt = FileBytes(dir.Sub("MSGTXT.BBS")).size();
  const std::uint64_t idx = FileBytes(dir.Sub("MSGIDX.BBS")).size();
  const std::uint64_t toIdx = FileBytes(dir.Sub("MSGTOIDX.BBS")).size();
  const std::string info = FileBytes(dir.Sub("MSGINFO.BBS"));
  // The division drops a torn record at the end of a file; the remainder tests below are what
  // notice it.
  s.headers = hdr.size() / kHudsonHeaderSize;
  s.blocks = txt / kHudsonBlockSize;
  if (info.size() == kHudsonInfoSize)
    DecodeHudsonInfo(Bytes(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()), s.info);
  // The header file sets the count, and the two index files and the info record must agree with
  // it. Comparing highMsg with the count works because these bases number from 1 and have no gaps.
  bool ok = hdr.size() % kHudsonHeaderSize == 0 && txt % kHudsonBlockSize == 0 &&
            idx == s.headers * kHudsonIdxSize && toIdx == s.headers * kHudsonToIdxSize &&
            s.info.totalMsgs == s.headers && s.info.highMsg == s.headers;
  for (std::uint64_t i = 0; ok && i < s.headers; ++i) {
    HudsonHeader h;
    DecodeHudsonHeader(
        Bytes(reinterpret_cast<const std::uint8_t*>(hdr.data()) + i * kHudsonHeaderSize, kHudsonHeaderSize), h);
    // Message i must have number i + 1, and its text blocks must lie within the text file. The sum
    // is made in 64 bits so that it cannot wrap and pass by accident.
    ok = h.msgNum == i + 1 && std::uint64_t{h.startBlock} + h.numBlocks <= s.blocks;
  }
  s.consistent = ok;
  return s;
}

// The first line of every Hudson message, in base order (first block only:
// the test messages are short).
std::vector<std::string> HudsonTexts(const TempDir& dir) {
  const std::string hdr = FileBytes(dir.Sub("MSGHDR.BBS"));
  const std::string txt = FileBytes(dir.Sub("MSGTXT.BBS"));
  std::vector<std::string> texts;
  for (std::size_t at = 0; at + kHudsonHeaderSize <= hdr.size(); at += kHudsonHeaderSize) {
    HudsonHeader h;
    DecodeHudsonHeader(Bytes(reinterpret_cast<const std::uint8_t*>(hdr.data()) + at, kHudsonHeaderSize), h);
    const std::size_t block = std::size_t{h.startBlock} * kHudsonBlockSize;
    // A header that points past the end of the text file adds no entry, so the list comes out too
    // short and the comparison in the test fails.
    if (block + kHudsonBlockSize > txt.size()) continue;
    // The first byte of a block is the length of the text in it. The cast keeps lengths above 127
    // from turning negative.
    const std::string text = txt.substr(block + 1, static_cast<unsigned char>(txt[block]));
    // The carriage return is kept. A text without one gives an empty string, because npos + 1
    // wraps to 0.
    texts.push_back(text.substr(0, text.find('\r') + 1));
  }
  return texts;
}

HudsonOptions BaseOptions(const TempDir& dir, bool quick) {
  HudsonOptions o;
  o.baseDir = dir.path() + "/";
  o.quickToss = quick;
  return o;
}

TEST(TossJournal, HudsonBaseKilledAfterAnUncommittedFlushIsCutBackToItsLastCommit) {
  for (bool quick : {false, true}) {
    TempDir dir;
    const int status = InChild([&] {
      // The recovery comes first in every run here, even with nothing to recover, because it also
      // starts the journal that the commit points write to.
      if (RecoverFromJournal(dir.path(), NoDupes(dir.path())) != 0) ::_exit(3);
      HudsonOptions o = BaseOptions(dir, quick);
      HudsonToss toss;
      OpenHudsonForToss(o, toss);
      // This commit records the base before the first message, so there is a valid state to go
      // back to from the start.
      if (JournalCommitPoint("", Sources(&toss)) != 0) ::_exit(4);
      for (int i = 0; i < 3; ++i) {
        auto m = Message("c" + std::to_string(i));
        if (AddHudsonMessage(toss, *m, 1, false) != 0) ::_exit(5);
      }
      // The base has to commit its packet before the journal record is written, since the record
      // notes the lengths to cut back to. The other way round it would not count these three
      // messages.
      if (CommitHudsonPacket(toss) != 0 || JournalCommitPoint("", Sources(&toss)) != 0)
        ::_exit(6);
      for (int i = 0; i < 2; ++i) {
        auto m = Message("u" + std::to_string(i));
        if (AddHudsonMessage(toss, *m, 1, false) != 0) ::_exit(7);
      }
      // The flush puts the two uncommitted messages on disk with no commit record after them,
      // which is the state the recovery has to undo.
      if (FlushHudsonBuffers(toss) != 0) ::_exit(8);
      ::raise(SIGKILL);
    });
    ASSERT_TRUE(KilledBySigkill(status)) << status;
    const HudsonState before = InspectHudson(dir);
    // Shows that all 3 + 2 messages had reached the disk before the kill. Without this the cut
    // back to 3 could pass with nothing to cut.
    EXPECT_EQ(before.headers, 5u);
    ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
    AbandonJournalForTest();
    const HudsonState after = InspectHudson(dir);
    EXPECT_TRUE(after.consistent) << "quick " << quick;
    EXPECT_EQ(after.headers, 3u);
    // Entry 0 is board 1. The info record has to go back together with the other files, or it
    // would still count the withdrawn messages.
    EXPECT_EQ(after.info.activeMsgs[0], 3u);
    EXPECT_EQ(HudsonTexts(dir), (std::vector<std::string>{"ID c0\r", "ID c1\r", "ID c2\r"}));
  }
}

// ---- JAM --------------------------------------------------------------------

// The write primitives of a base that die half-way through its `killAt`th
// write, after `gKillPartial` bytes of it (-1: nothing of it).
int gWrites = 0;
// Writes are counted from 1, so the value 0 matches none and switches the kill off.
int gKillAt = 0;
std::int64_t gKillPartial = -1;
void MaybeKill(JamContext& jam, int file, std::uint64_t offset, const std::string& bytes) {
  if (++gWrites != gKillAt) return;
  // A process dies between two system calls, or inside a long write after
  // some pages of it.
  if (gKillPartial > 0) {
    // The part is limited to the size of the write, so a value larger than the data writes it
    // whole before the kill.
    const std::size_t n = static_cast<std::size_t>(gKillPartial) < bytes.size()
                              ? static_cast<std::size_t>(gKillPartial)
                              : bytes.size();
    (void)kJamDiskOps.writeAt(jam, file, offset,
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), n);
  }
  ::raise(SIGKILL);
}
bool KillingWriteAt(JamContext& jam, int file, std::uint64_t offset, const std::uint8_t* buf,
                    std::size_t n) {
  // For a write that is not the chosen one MaybeKill returns, and the real write is then made
  // unchanged.
  MaybeKill(jam, file, offset, std::string(reinterpret_cast<const char*>(buf), n));
  return kJamDiskOps.writeAt(jam, file, offset, buf, n);
}
bool KillingGatherAt(JamContext& jam, int file, std::uint64_t offset,
                     std::span<const std::span<const std::uint8_t>> parts) {
  // The parts are joined so that gKillPartial counts across their borders: jmh::kSize + 4 leaves
  // the whole header and 4 bytes of the subfields behind it. A gathered write counts as one write.
  std::string joined;
  for (const auto& p : parts) joined.append(reinterpret_cast<const char*>(p.data()), p.size());
  MaybeKill(jam, file, offset, joined);
  return kJamDiskOps.writeGatherAt(jam, file, offset, parts);
}
// Just the two positioned writes are replaced; the other entries are the real ones. The list fills
// the struct by position, so its order must be that of the members in JamFileOps.
const JamFileOps kKillingOps = {kJamDiskOps.open,     kJamDiskOps.close,  kJamDiskOps.read,
                                kJamDiskOps.write,    kJamDiskOps.seek,   kJamDiskOps.size,
                                kJamDiskOps.truncate, kJamDiskOps.lock,   kJamDiskOps.readAt,
                                KillingWriteAt,       KillingGatherAt};

bool OpenOrCreate(JamContext& jam, const std::string& base) {
  if (!JamInit(jam, base.c_str(), kJamWorkBufferSize)) return false;
  // A short pause keeps the tests that run into a held lock from waiting long.
  jam.lockPauseMs = 1;
  // Opening is tried first, so an existing base is kept and its messages stay; a new one is made
  // only if that fails.
  return JamOpen(jam) || JamCreate(jam);
}

bool StoreJam(JamContext& jam, const std::string& id) {
  auto m = Message(id);
  return WriteJamMessage(jam, *m, true);
}

// The flag starts out false, so a base that cannot be opened or whose info cannot be read fails
// the test and does not pass as an empty one.
struct JamState {
  std::vector<std::string> active;  // texts of the messages not deleted
  bool consistent = false;
};

JamState InspectJam(const std::string& base) {
  JamState s;
  JamContext jam;
  if (!JamInit(jam, base.c_str(), kJamWorkBufferSize) || !JamOpen(jam) || !JamReadInfo(jam)) return s;
  const std::int64_t idx = jam.ops->size(jam, kJamIdxFile);
  // An index record takes 8 bytes, so one torn in the middle leaves a remainder here. The test for
  // a negative size comes first because the loop below converts the size to unsigned.
  bool ok = idx >= 0 && idx % 8 == 0;
  for (std::uint32_t n = 1; ok && n <= static_cast<std::uint64_t>(idx) / 8; ++n) {
    if (!JamReadIndex(jam, n)) ok = false;
    // An index entry without a message is a valid gap and is passed over. A failed read also takes
    // this path, and the loop then ends on its ok condition.
    if (!ok || jam.index.hdrOffset == kJamNoMessage) continue;
    // The number in the header must match the index position, which catches an entry that points
    // to another message's header.
    ok = JamReadHeader(jam, n, false) && jam.header.msgNum == n;
    if (!ok || (jam.header.attribute & kJamDeleted)) continue;
    std::uint8_t text[256];
    std::uint32_t got = 0;
    ok = JamReadText(jam, text, sizeof text, true, &got);
    s.active.emplace_back(reinterpret_cast<const char*>(text), got);
  }
  // Three counts have to agree: the one made by CountActiveJamMessages, the one stored in the
  // base's info, and the number of texts collected here.
  const std::int64_t counted = CountActiveJamMessages(jam);
  s.consistent = ok && counted == static_cast<std::int64_t>(s.active.size()) &&
                 jam.info.activeMsgs == s.active.size();
  (void)JamDeinit(jam);
  return s;
}

TEST(TossJournal, JamMessagesOfAnUncommittedPacketAreWithdrawnAfterAKillAtEveryWrite) {
  // The writes of one message: index entry, header with subfields, text,
  // header info; 5 dies after the message was stored whole, before the
  // commit. The header write dies with half the header, or with the header
  // and part of the subfields on disk; the text write with half the text.
  // In held mode (a toss) the header info is written when the packet ends,
  // so 4 is the same as 5 there.
  struct Kill {
    int at;
    std::int64_t partial;
  };
  // A partial value of -1 dies before the write has put anything on disk. The last case is not
  // reached by a write at all: "c" is stored with four at most, and the raise after StoreJam kills
  // the child.
  const Kill kills[] = {{1, -1}, {2, 40}, {2, jmh::kSize + 4}, {3, 3}, {4, -1}, {5, -1}};
  for (const Kill& kill : kills) {
    for (bool held : {false, true}) {
      const int killAt = kill.at;
      for (bool foreignAfter : {false, true}) {
        TempDir dir;
        const std::string base = dir.Sub("ECHO");
        const int status = InChild([&] {
          if (RecoverFromJournal(dir.path(), NoDupes(dir.path())) != 0) ::_exit(3);
          JamContext jam;
          if (!OpenOrCreate(jam, base)) ::_exit(4);
          jam.holdLock = held;
          // The hold is ended before the commit point so that "a" is complete on disk, header info
          // included, when the journal declares it committed.
          if (!StoreJam(jam, "a") || !JamEndHold(jam) ||
              JournalCommitPoint("", Sources(nullptr)) != 0)
            ::_exit(5);
          // This message is stored whole but never committed, so the recovery has to withdraw it
          // as well as the torn one after it.
          if (!StoreJam(jam, "b")) ::_exit(6);
          // The count starts after "b", so the kill points refer to the writes of "c" alone. These
          // variables change just in the child; the parent's copies keep their values for the next
          // round.
          gWrites = 0;
          gKillAt = killAt;
          gKillPartial = kill.partial;
          jam.ops = &kKillingOps;
          if (!StoreJam(jam, "c")) ::_exit(7);
          ::raise(SIGKILL);
        });
        ASSERT_TRUE(KilledBySigkill(status)) << killAt << " " << status;
        if (foreignAfter) {
          // A BBS adds its own message before the next toss.
          JamContext bbs;
          // The system releases a dead process's file locks, so the base can be written to again.
          // Its new message comes after the remains of the killed run, so the withdrawal cannot
          // simply cut the files back to their old length.
          ASSERT_TRUE(OpenOrCreate(bbs, base));
          ASSERT_TRUE(StoreJam(bbs, "bbs"));
          (void)JamDeinit(bbs);
        }
        ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
        AbandonJournalForTest();
        const JamState s = InspectJam(base);
        // Both "b" and "c" must be gone, wherever the kill struck, while a message added by
        // another program is kept.
        std::vector<std::string> want{"ID a\r"};
        if (foreignAfter) want.push_back("ID bbs\r");
        EXPECT_EQ(s.active, want) << "kill at write " << killAt << "+" << kill.partial
                                  << ", held " << held << ", foreign " << foreignAfter;
        EXPECT_TRUE(s.consistent) << "kill at write " << killAt << "+" << kill.partial
                                  << ", held " << held << ", foreign " << foreignAfter;
        // Recovery again changes nothing; the base takes new messages.
        ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
        AbandonJournalForTest();
        // Adding one more message checks that the withdrawal left the index and the header info
        // fit for further appends.
        JamContext again;
        ASSERT_TRUE(OpenOrCreate(again, base));
        ASSERT_TRUE(StoreJam(again, "d"));
        (void)JamDeinit(again);
        want.push_back("ID d\r");
        const JamState t = InspectJam(base);
        EXPECT_EQ(t.active, want) << "kill at write " << killAt;
        EXPECT_TRUE(t.consistent);
      }
    }
  }
}

TEST(TossJournal, ABufferedBatchIsWithdrawnAfterAKillAtEveryWriteOfItsWriteOut) {
  // Buffered held mode: "b", "c" and "d" go out together, their journal
  // records first, then one write each for index records, headers and
  // texts, then the header info (4). A kill inside a write leaves part of
  // it: one and a half index records, half a header or one whole header
  // and part of the next, some text.
  struct Kill {
    int at;
    std::int64_t partial;
  };
  // 12 bytes are one and a half index records of 8. Each text, such as "ID b" with its carriage
  // return, has 5 bytes, so 3 stops inside the first text and 7 leaves the first whole and 2 bytes
  // of the second.
  const Kill kills[] = {{1, -1}, {1, 12},  {2, -1}, {2, 40},
                        {2, jmh::kSize + 30}, {3, 3}, {3, 7}, {4, -1}};
  for (const Kill& kill : kills) {
    for (bool foreignAfter : {false, true}) {
      TempDir dir;
      const std::string base = dir.Sub("ECHO");
      const int status = InChild([&] {
        if (RecoverFromJournal(dir.path(), NoDupes(dir.path())) != 0) ::_exit(3);
        JamContext jam;
        if (!OpenOrCreate(jam, base)) ::_exit(4);
        jam.holdLock = true;
        jam.bufferAppends = true;
        if (!StoreJam(jam, "a") || !JamEndHold(jam) ||
            JournalCommitPoint("", Sources(nullptr)) != 0)
          ::_exit(5);
        // These appends stay in memory, so they can be made with the normal write functions;
        // nothing of the three is on disk yet.
        if (!StoreJam(jam, "b") || !StoreJam(jam, "c") || !StoreJam(jam, "d")) ::_exit(6);
        gWrites = 0;
        gKillAt = kill.at;
        gKillPartial = kill.partial;
        // The killing functions go in just before JamEndHold, which writes the batch out, so its
        // first write is number 1.
        jam.ops = &kKillingOps;
        (void)JamEndHold(jam);
        ::raise(SIGKILL);
      });
      const std::string what = "kill at write " + std::to_string(kill.at) + "+" +
                               std::to_string(kill.partial) + ", foreign " +
                               std::to_string(foreignAfter);
      ASSERT_TRUE(KilledBySigkill(status)) << what << " " << status;
      if (foreignAfter) {
        JamContext bbs;
        ASSERT_TRUE(OpenOrCreate(bbs, base));
        ASSERT_TRUE(StoreJam(bbs, "bbs"));
        (void)JamDeinit(bbs);
      }
      ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0) << what;
      AbandonJournalForTest();
      // The batch goes as a whole: even where "b" reached the disk complete, it belongs to the
      // uncommitted packet and must be withdrawn with "c" and "d".
      std::vector<std::string> want{"ID a\r"};
      if (foreignAfter) want.push_back("ID bbs\r");
      const JamState s = InspectJam(base);
      EXPECT_EQ(s.active, want) << what;
      EXPECT_TRUE(s.consistent) << what;
      JamContext again;
      ASSERT_TRUE(OpenOrCreate(again, base));
      ASSERT_TRUE(StoreJam(again, "e"));
      (void)JamDeinit(again);
      want.push_back("ID e\r");
      const JamState t = InspectJam(base);
      EXPECT_EQ(t.active, want) << what;
      EXPECT_TRUE(t.consistent) << what;
    }
  }
}

TEST(TossJournal, APacketThatFailsWithoutAKillHasItsJamMessagesWithdrawnAtTheEnd) {
  // Held mode: the base is still held, locked, when the journal ends; the
  // withdrawal must not wait for (and fail on) the lock of this process.
  for (bool held : {false, true}) {
    TempDir dir;
    const std::string base = dir.Sub("ECHO");
    ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
    JamContext jam;
    ASSERT_TRUE(OpenOrCreate(jam, base));
    jam.holdLock = held;
    ASSERT_TRUE(StoreJam(jam, "kept"));
    // Ends the hold for "kept" before the commit point. In held mode the next StoreJam takes the
    // hold again, as the check of jam.holding further down shows.
    ASSERT_TRUE(JamEndHold(jam));
    ASSERT_EQ(JournalCommitPoint("", Sources(nullptr)), 0);
    ASSERT_TRUE(StoreJam(jam, "failed 1"));
    ASSERT_TRUE(StoreJam(jam, "failed 2"));
    // In held mode the base is left open and locked on purpose, which is the case in which the
    // withdrawal could block on its own process.
    if (!held) {
      ASSERT_TRUE(JamClose(jam));  // the packet stops here (an error, a stop)
    }
    EXPECT_EQ(jam.holding, held);
    // No recovery runs in this test after the failure: ending the journal must release the held
    // base and withdraw the two appends made since the last commit point.
    EXPECT_EQ(EndJournal(Sources(nullptr)), 0) << held;
    EXPECT_FALSE(jam.holding);
    (void)JamDeinit(jam);
    const JamState s = InspectJam(base);
    EXPECT_EQ(s.active, std::vector<std::string>{"ID kept\r"}) << held;
    EXPECT_TRUE(s.consistent) << held;
  }
}

TEST(TossJournal, AJamBaseStillLockedKeepsItsRecordsForTheNextRun) {
  TempDir dir;
  const std::string base = dir.Sub("ECHO");
  ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
  JamContext jam;
  ASSERT_TRUE(OpenOrCreate(jam, base));
  // The append below comes after this commit point, so no commit covers it and its journal record
  // stays pending.
  ASSERT_EQ(JournalCommitPoint("", Sources(nullptr)), 0);
  ASSERT_TRUE(StoreJam(jam, "pending"));
  JamContext holder;  // an editor holding the lock
  ASSERT_TRUE(OpenOrCreate(holder, base));
  ASSERT_TRUE(JamLock(holder, true));
  // While the other context holds the lock, the withdrawal has to report a failure, so that its
  // caller knows the record is still needed.
  EXPECT_EQ(WithdrawJamMessage(base.c_str(), 1, 0, 0, 0, JamFingerprint{}, 1, 0), JamWithdrawal::kFailed);
  (void)JamDeinit(jam);
  AbandonJournalForTest();
  // The next run's recovery cannot withdraw it either, and keeps the record.
  ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
  AbandonJournalForTest();
  // The record must still be in the file; if it were dropped here, nothing would be left to say
  // that the message has to go.
  EXPECT_NE(FileBytes(dir.Sub(kJournalFileName)), "");
  ASSERT_TRUE(JamUnlock(holder, false));
  (void)JamDeinit(holder);
  // With the lock gone the same record is enough to withdraw the message, and the journal is then
  // empty.
  ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
  AbandonJournalForTest();
  EXPECT_EQ(FileBytes(dir.Sub(kJournalFileName)), "");
  EXPECT_TRUE(InspectJam(base).active.empty());
}

// What a run leaves pending is known after its end, from memory in the
// same process and from the file in the next: a rewrite of one base runs
// that base's withdrawals first.
TEST(TossJournal, PendingJamRecordsAreFoundAfterTheRunAndWithdrawnForTheirBase) {
  TempDir dir;
  const std::string base = dir.Sub("ECHO");
  ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
  JamContext jam;
  ASSERT_TRUE(OpenOrCreate(jam, base));
  ASSERT_EQ(JournalCommitPoint("", Sources(nullptr)), 0);
  ASSERT_TRUE(StoreJam(jam, "pending"));
  (void)JamDeinit(jam);
  AbandonJournalForTest();  // killed before the packet's commit
  JamContext holder;        // an editor holding the lock through the next recovery
  ASSERT_TRUE(OpenOrCreate(holder, base));
  ASSERT_TRUE(JamLock(holder, true));
  // The lock stops the withdrawal here and again in EndJournal below, so the record outlives both
  // and can be looked up afterwards.
  ASSERT_EQ(RecoverFromJournal(dir.path(), NoDupes(dir.path())), 0);
  ASSERT_EQ(EndJournal(Sources(nullptr)), 0);

  std::vector<JournalJam> fromMemory, fromFile;
  // The journal has ended but its state is still in this process, so this answer comes from
  // memory. AbandonJournalForTest then drops that state, and the second call has to read the file.
  ASSERT_TRUE(ReadPendingJamRecords(dir.path(), fromMemory));
  AbandonJournalForTest();
  ASSERT_TRUE(ReadPendingJamRecords(dir.path(), fromFile));
  ASSERT_EQ(fromMemory.size(), 1u);
  ASSERT_EQ(fromFile.size(), 1u);
  EXPECT_EQ(fromMemory[0].base, fromFile[0].base);
  EXPECT_EQ(fromMemory[0].msgNum, fromFile[0].msgNum);
  // No record belongs to this base, so the call returns 0 and touches nothing: the message in ECHO
  // is still active, and the lock on it does not matter.
  EXPECT_EQ(WithdrawPendingJamOf(fromFile, dir.Sub("OTHER")), 0);
  EXPECT_EQ(InspectJam(base).active.size(), 1u);
  // The lock has to go before the next call, which this time must reach the base.
  ASSERT_TRUE(JamUnlock(holder, false));
  (void)JamDeinit(holder);
  // The base was recorded as ECHO and is asked for as echo, so the names have to be compared
  // without regard to case for the record to be found.
  EXPECT_EQ(WithdrawPendingJamOf(fromFile, dir.Sub("echo")), 0);
  EXPECT_TRUE(InspectJam(base).active.empty());
}

}  // namespace
}  // namespace morvo
