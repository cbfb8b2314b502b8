/*
 * Checks the writer that tosses messages into a Hudson message base by reading back the files it
 * leaves on disk. A test opens a HudsonToss on a temporary directory, adds messages, commits the
 * packet and closes the base, and then decodes the files. The commit decides what survives:
 * messages added after the last one are gone after the close. Where a base must exist beforehand,
 * HudsonBuilder writes it, so the expected message numbers and block positions follow from what
 * was built. The limits on numbers, blocks and write runs, and the separate base used when
 * sharing, have tests of their own.
 */
#include "msgbase/hudson/hudson_base.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/hudson_date.h"
#include "common/run_stats.h"
#include "hudson_builder.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::HeaderAt;
using testing::NewMessage;
using testing::SnapshotBase;

// Gives each test its own directory and options: board 10 is netmail, 20 takes bad messages and 21
// duplicates. The run statistics are global, so SetUp resets them to keep counts from leaking
// between tests.
class HudsonAppend : public ::testing::Test {
 protected:
  void SetUp() override {
    options.baseDir = dir.path();
    options.netmailBoards[0] = 10;
    options.badBoard = 20;
    options.dupBoard = 21;
    options.runStartTime = 1700000000;
    ResetRunStats();
  }
  std::string File(const char* name) const { return dir.ReadFile(name); }
  // Text of header k of `hdr`, joined from MSGTXT.BBS.
  std::string TextOf(const HudsonHeader& h) const {
    std::string txt = File("MSGTXT.BBS"), out;
    for (unsigned b = 0; b < h.numBlocks; ++b) {
      // A block starts with a count byte, followed by its characters. The cast to unsigned char
      // matters because a full block has a count of 255, which would turn negative as a signed
      // char.
      std::size_t at = (h.startBlock + b) * kHudsonBlockSize;
      out.append(txt, at + 1, static_cast<unsigned char>(txt[at]));
    }
    return out;
  }
  ::morvo::testing::TempDir dir;
  HudsonOptions options;
};

// Lengths on both sides of the block limit show that a block is opened only when there is text for
// it: 255 characters fit in one, 256 need a second holding a single character, and empty text
// takes none.
TEST_F(HudsonAppend, TextTakesBlocksOf255Characters) {
  struct Case { std::size_t length; std::uint16_t blocks; unsigned lastCount; };
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {255, 1, 255}, {256, 2, 1}, {510, 2, 255},
                        {511, 3, 1}};
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  for (const Case& c : cases) {
    auto m = NewMessage("A", "B", "S", std::string(c.length, 'x').c_str());
    ASSERT_EQ(AddHudsonMessage(toss, *m, 1, true), 0);
  }
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  CloseHudsonForToss(toss);
  std::string hdr = File("MSGHDR.BBS"), txt = File("MSGTXT.BBS");
  ASSERT_EQ(hdr.size(), 6 * kHudsonHeaderSize);
  std::uint16_t next = 0;
  for (std::size_t k = 0; k < 6; ++k) {
    HudsonHeader h = HeaderAt(hdr, k);
    EXPECT_EQ(h.numBlocks, cases[k].blocks) << cases[k].length;
    // Texts lie back to back, so the expected starts are 0, 0, 1, 2, 4 and 6. The empty message
    // still records the position where the next text begins.
    EXPECT_EQ(h.startBlock, next) << cases[k].length;
    next = static_cast<std::uint16_t>(next + h.numBlocks);
    // A message without blocks has no last block whose count could be read.
    if (h.numBlocks > 0) {
      std::size_t last = (h.startBlock + h.numBlocks - 1u) * kHudsonBlockSize;
      EXPECT_EQ(static_cast<unsigned char>(txt[last]), cases[k].lastCount) << cases[k].length;
    }
    EXPECT_EQ(TextOf(h), std::string(cases[k].length, 'x'));
  }
  // Nine blocks in total, which also shows that the file holds no unused space after the last
  // text.
  EXPECT_EQ(txt.size(), next * kHudsonBlockSize);
}

TEST_F(HudsonAppend, HeadersIndexesAndInfo) {
  testing::HudsonBuilder base;
  // Four padding blocks plus one for the old message put the next text at block 5, so a start
  // block wrongly taken from the message count would show up.
  base.PadBlocks(4);
  base.Add({.board = 3, .text = "old\r"});
  // Raised after Add, so the old message keeps number 1 while the next one stored must be 42.
  base.Info().highMsg = 41;
  base.Write(dir.path(), ".BBS");
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  auto echo = NewMessage("Fr\xF6m", "T\xF6", "Re: (R) re: Topic", "AREA:TEST\r\nHello\r");
  echo->attribute = 0x0001;  // private
  std::strcpy(echo->seenBy, "SEEN-BY: 1/2 3\rSEEN-BY: 4/5\r");
  std::strcpy(echo->path, "\x01PATH: 1/2\r");
  ASSERT_EQ(AddHudsonMessage(toss, *echo, 3, true), 0);
  auto bad = NewMessage("A", "B", "S", "AREA:UNKNOWN\rBody\r");
  std::strcpy(bad->seenBy, "SEEN-BY: 9/9\r");
  ASSERT_EQ(AddHudsonMessage(toss, *bad, 20, false), 0);  // no SEEN-BY kept: no PATH either
  ASSERT_EQ(AddHudsonMessage(toss, *bad, 0, true), 0);    // board 0 stores nothing
  // Two, because the message for board 0 is accepted but not counted.
  EXPECT_EQ(gRunStats.pending.hudsonMessages, 2u);
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  EXPECT_EQ(toss.messages, 2u);
  CloseHudsonForToss(toss);

  std::string hdr = File("MSGHDR.BBS");
  ASSERT_EQ(hdr.size(), 3 * kHudsonHeaderSize);
  HudsonHeader h = HeaderAt(hdr, 1);
  EXPECT_EQ(h.msgNum, 42);
  EXPECT_EQ(h.board, 3);
  EXPECT_EQ(h.msgAttr, kHudsonPrivate);
  EXPECT_EQ(h.netAttr, 0);
  EXPECT_EQ(h.startBlock, 5);
  // Reads through postTime into postDate right behind it: a length byte of 5 with the time, then a
  // length byte of 8 with the date.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.postTime), 15), "\x05" "12:34\x08" "03-15-26");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.whoFrom), 6), std::string("\x04" "Fr\xF6m\0", 6));
  EXPECT_EQ(h.subject[0], 17);  // "Remove 'Re:'" off: the subject as it came
  SubjectCache cache;
  // The header also carries a cache with the start time of the run and the message's full time,
  // including the seconds that postTime leaves out.
  ASSERT_TRUE(GetSubjectCache(h, cache));
  EXPECT_EQ(cache.storedTime, 1700000000u);
  EXPECT_EQ(cache.messageTime, static_cast<std::uint32_t>(MakeTime(2026, 3, 15, 12, 34, 56)));
  // The echomail text loses its AREA line and the line feed, and each SEEN-BY line gains a leading
  // 0x01. The PATH line already had one and gets no second.
  EXPECT_EQ(TextOf(h), "Hello\r\x01SEEN-BY: 1/2 3\r\x01SEEN-BY: 4/5\r\x01PATH: 1/2\r");
  EXPECT_EQ(std::string(echo->seenBy), "SEEN-BY: 1/2 3\rSEEN-BY: 4/5\r");  // source unchanged
  HudsonHeader b = HeaderAt(hdr, 2);
  EXPECT_EQ(b.msgNum, 43);
  EXPECT_EQ(TextOf(b), "AREA:UNKNOWN\rBody\r");  // the bad board keeps the AREA line

  std::string idx = File("MSGIDX.BBS"), toIdx = File("MSGTOIDX.BBS");
  ASSERT_EQ(idx.size(), 9u);
  // An index entry is the message number, low byte first, and then the board: 42 on board 3,
  // followed by 43 on board 20 (0x14).
  EXPECT_EQ(idx.substr(3), std::string("\x2A\x00\x03\x2B\x00\x14", 6));
  ASSERT_EQ(toIdx.size(), 3 * kHudsonToIdxSize);
  EXPECT_EQ(toIdx.substr(36, 36), std::string(reinterpret_cast<char*>(h.whoTo), 36));

  HudsonInfo info;
  std::string infoImage = File("MSGINFO.BBS");
  ASSERT_EQ(infoImage.size(), kHudsonInfoSize);
  DecodeHudsonInfo(Bytes(reinterpret_cast<const std::uint8_t*>(infoImage.data()), kHudsonInfoSize),
                   info);
  EXPECT_EQ(info.highMsg, 43);
  EXPECT_EQ(info.totalMsgs, 3);
  // Counts are indexed by board minus one: board 3 holds the old message and the new one, and
  // board 20 the bad one.
  EXPECT_EQ(info.activeMsgs[2], 2);
  EXPECT_EQ(info.activeMsgs[19], 1);
}

// With removeRe set, the whole chain of reply prefixes goes, not just the first. The caller's
// record is changed too, and the stored subject has length 5 for "Topic".
TEST_F(HudsonAppend, RemoveReStripsTheSubject) {
  options.removeRe = true;
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  auto m = NewMessage("A", "B", "Re: (R) re: Topic", "x\r");
  ASSERT_EQ(AddHudsonMessage(toss, *m, 1, true), 0);
  EXPECT_STREQ(m->subject, "Topic");
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  CloseHudsonForToss(toss);
  EXPECT_EQ(HeaderAt(File("MSGHDR.BBS"), 0).subject[0], 5);
}

// Board 10 is a netmail board, so the attributes are translated into both header bytes. Compared
// with the plain last case, private adds 0x08 to msgAttr, a file attach adds 0x04 to netAttr, and
// kill/sent with crash adds 0x09.
TEST_F(HudsonAppend, NetmailFieldsAndAttributes) {
  struct Case { std::uint16_t attribute; std::uint8_t msgAttr, netAttr; };
  const Case cases[] = {
      {0x0080 | 0x0002, 0x04, 0x0B},          // kill/sent and crash
      {0x0080 | 0x0002 | 0x0001, 0x0C, 0x0B}, // private as well
      {0x0010, 0x04, 0x06},                   // file attached
      {0x0000, 0x04, 0x02},
  };
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  for (const Case& c : cases) {
    auto m = NewMessage("A", "B", "S", "\x01INTL 2:2/3 1:4/5\rHi\r");
    m->attribute = c.attribute;
    // The header has one byte for the zone, so 0x1FE is stored as 0xFE.
    m->origin = NodeAddress{0x1FE, 4, 5, 7};
    m->destination = {2, 2, 3, 0};
    // The top bit is set to show that the cost is kept as a full 16-bit value.
    m->cost = 0x8123;
    ASSERT_EQ(AddHudsonMessage(toss, *m, 10, true), 0);
  }
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  CloseHudsonForToss(toss);
  std::string hdr = File("MSGHDR.BBS");
  for (std::size_t k = 0; k < 4; ++k) {
    HudsonHeader h = HeaderAt(hdr, k);
    EXPECT_EQ(h.msgAttr, cases[k].msgAttr) << k;
    EXPECT_EQ(h.netAttr, cases[k].netAttr) << k;
    EXPECT_EQ(h.origZone, 0xFE);
    EXPECT_EQ(h.origNet, 4);
    EXPECT_EQ(h.origNode, 5);
    EXPECT_EQ(h.destZone, 2);
    EXPECT_EQ(h.destNode, 3);
    EXPECT_EQ(h.cost, 0x8123);
  }
  EXPECT_EQ(TextOf(HeaderAt(hdr, 0)), "\x01INTL 2:2/3 1:4/5\rHi\r");
}

// Runs in both modes, since a quick toss leaves MSGINFO alone until the close and so needs a
// different comparison.
TEST_F(HudsonAppend, FailedPacketLeavesAllFiveFilesAsAfterTheLastCommit) {
  for (bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick toss" : "normal");
    ::morvo::testing::TempDir base;
    options.baseDir = base.path();
    options.quickToss = quick;
    testing::HudsonBuilder old;
    old.Add({.board = 2, .text = "first\r"});
    old.Write(base.path(), ".BBS");
    HudsonToss toss;
    OpenHudsonForToss(options, toss);
    for (int k = 0; k < 3; ++k) {
      auto m = NewMessage("A", "B", "S", std::string(600, static_cast<char>('a' + k)).c_str());
      ASSERT_EQ(AddHudsonMessage(toss, *m, 2, true), 0);
    }
    ASSERT_EQ(CommitHudsonPacket(toss), 0);
    auto committed = SnapshotBase(base.path(), ".BBS");
    // The next packet stores two messages, reaches the disk, then fails.
    for (int k = 0; k < 2; ++k) {
      auto m = NewMessage("C", "D", "T", std::string(300, 'z').c_str());
      ASSERT_EQ(AddHudsonMessage(toss, *m, 5, true), 0);
    }
    // Forces the uncommitted messages onto the disk. The check that the files now differ proves
    // that the close really has to undo writes, not just drop buffers.
    ASSERT_EQ(FlushHudsonBuffers(toss), 0);
    EXPECT_NE(SnapshotBase(base.path(), ".BBS"), committed);
    CloseHudsonForToss(toss);
    auto after = SnapshotBase(base.path(), ".BBS");
    if (quick) {
      // MSGINFO is written only at the close, with the committed counts.
      HudsonInfo info;
      DecodeHudsonInfo(
          Bytes(reinterpret_cast<const std::uint8_t*>(after["MSGINFO.BBS"].data()), 406), info);
      // One old message plus three committed ones gives 4 on board 2, and the two lost messages
      // leave nothing on board 5.
      EXPECT_EQ(info.highMsg, 4);
      EXPECT_EQ(info.activeMsgs[1], 4);
      EXPECT_EQ(info.activeMsgs[4], 0);
      // MSGINFO was checked above and differs from the snapshot taken before the close, so it is
      // left out on both sides.
      after.erase("MSGINFO.BBS");
      committed.erase("MSGINFO.BBS");
    }
    EXPECT_EQ(after, committed);
  }
}

TEST_F(HudsonAppend, WritesGoInRunsOf104HeadersAnd200Blocks) {
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  auto m = NewMessage("A", "B", "S", std::string(1000, 'k').c_str());  // 4 blocks
  // 104 messages of 4 blocks make 416: two runs of 200 are written and 16 blocks wait. The 104
  // headers exactly fill their buffer, which is written only when message 105 needs room.
  for (int k = 0; k < 104; ++k) ASSERT_EQ(AddHudsonMessage(toss, *m, 1, true), 0);
  // 416 blocks: two full text runs written, no header yet.
  EXPECT_EQ(toss.writeCalls, 2u);
  ASSERT_EQ(AddHudsonMessage(toss, *m, 1, true), 0);
  EXPECT_EQ(toss.writeCalls, 5u);  // the 104 headers, MSGIDX and MSGTOIDX entries
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  EXPECT_EQ(toss.writeCalls, 9u);  // the rest: one write per file
  CloseHudsonForToss(toss);
  EXPECT_EQ(File("MSGHDR.BBS").size(), 105 * kHudsonHeaderSize);
  // All 420 blocks are there, so the last 20 were written at the commit.
  EXPECT_EQ(File("MSGTXT.BBS").size(), 420 * kHudsonBlockSize);
}

// Starting from 32766 leaves exactly one number, 32767. The second message is refused with 1, yet
// the first can still be committed, and the file ends with two headers.
TEST_F(HudsonAppend, HighestMessageNumber) {
  testing::HudsonBuilder base;
  base.Add({.board = 1, .text = "x"});
  base.Info().highMsg = 32766;
  base.Write(dir.path(), ".BBS");
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  auto m = NewMessage("A", "B", "S", "x\r");
  ASSERT_EQ(AddHudsonMessage(toss, *m, 1, true), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(AddHudsonMessage(toss, *m, 1, true), 1);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                "Highest allowed message number has been reached"),
            std::string::npos);
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  CloseHudsonForToss(toss);
  EXPECT_EQ(HeaderAt(File("MSGHDR.BBS"), 1).msgNum, 32767);
  EXPECT_EQ(File("MSGHDR.BBS").size(), 2 * kHudsonHeaderSize);
}

TEST_F(HudsonAppend, HighestBlockNumber) {
  // A text file of 65534 blocks: block 65535 is the last one there is.
  dir.WriteFile("MSGTXT.BBS", std::string(65534 * kHudsonBlockSize, '\0'));
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  auto one = NewMessage("A", "B", "S", "fits\r");
  ASSERT_EQ(AddHudsonMessage(toss, *one, 1, true), 0);
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  // After the first message no block is left, so a text needing two is refused, and the file stays
  // at 65535 blocks.
  auto two = NewMessage("A", "B", "S", std::string(256, 't').c_str());  // blocks 65535 and 65536
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(AddHudsonMessage(toss, *two, 1, true), 1);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                "Maximum message base size has been reached"),
            std::string::npos);
  CloseHudsonForToss(toss);
  EXPECT_EQ(File("MSGTXT.BBS").size(), 65535 * kHudsonBlockSize);
  EXPECT_EQ(HeaderAt(File("MSGHDR.BBS"), 0).startBlock, 65534);
}

// The real base must stay byte for byte the same. The temporary one, with extension MRV, counts
// for itself: its numbers start at 1 and its blocks at 0 whatever the real base holds.
TEST_F(HudsonAppend, SharingWritesTheTemporaryBase) {
  options.sharing = true;
  testing::HudsonBuilder real;
  real.Add({.board = 1, .text = "real\r"});
  real.Write(dir.path(), ".BBS");
  auto before = SnapshotBase(dir.path(), ".BBS");
  // Only the temporary base is measured: 0 here although the real one has a message, and 3 once
  // the toss has closed.
  EXPECT_EQ(MeasureHudsonBase(options), 0u);
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  auto m = NewMessage("A", "B", "S", "x\r");
  for (int k = 0; k < 3; ++k) ASSERT_EQ(AddHudsonMessage(toss, *m, 7, true), 0);
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  CloseHudsonForToss(toss);
  EXPECT_EQ(SnapshotBase(dir.path(), ".BBS"), before);
  std::string hdr = File("MSGHDR.MRV");
  ASSERT_EQ(hdr.size(), 3 * kHudsonHeaderSize);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(HeaderAt(hdr, k).msgNum, k + 1);
    EXPECT_EQ(HeaderAt(hdr, k).startBlock, k);
  }
  EXPECT_EQ(MeasureHudsonBase(options), 3u);
}

// The open ends the process instead of returning an error, so EXPECT_EXIT runs it in a child
// process and checks for exit code 1.
TEST(HudsonAppendDeath, UnopenableBaseIsFatal) {
  HudsonOptions options;
  options.baseDir = "/nonexistent/morvo/base";
  HudsonToss toss;
  EXPECT_EXIT(OpenHudsonForToss(options, toss), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace morvo
