/*
 * Reads and marks messages in small bases written by HudsonBuilder and checks selection, fields,
 * dates, kludge lines and the handling of damaged files. A test fills `base`, calls Open to write
 * it and start the scan, and reads by header position; the message just read can then go to
 * MarkHudsonExported. A read gives the board number, 0 at the end of the scan, or -1 for a message
 * that is skipped. Changes on disk are checked after CloseHudsonForScan. Board 10 is the netmail
 * board; the other boards used hold echomail.
 */
#include "msgbase/hudson/hudson_read.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/run_stats.h"
#include "hudson_builder.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::BuiltMessage;
using testing::HeaderAt;
using testing::NewMessage;

HudsonInfo InfoOf(const std::string& image) {
  HudsonInfo info;
  // The view covers kHudsonInfoSize bytes whatever the length of `image`, so the file has to be
  // complete.
  DecodeHudsonInfo(Bytes(reinterpret_cast<const std::uint8_t*>(image.data()), kHudsonInfoSize),
                   info);
  return info;
}

class HudsonRead : public ::testing::Test {
 protected:
  void SetUp() override {
    options.baseDir = dir.path();
    // A slot other than the first makes the reader look through the list of netmail boards.
    options.netmailBoards[3] = 10;
    // Marking a message writes this time into its subject cache, where a test looks for it.
    options.runStartTime = 1700000000;
    message = NewMessage("", "", "", "");
    // The statistics are global, so counts of an earlier test would otherwise carry over.
    ResetRunStats();
  }
  void Open() {
    base.Write(dir.path(), ".BBS");
    OpenHudsonForScan(options, scan);
  }
  // Runs also after tests that closed the scan themselves, so a second close has to do no harm.
  void TearDown() override { CloseHudsonForScan(scan); }
  // Reads with stdout captured; `out` gets what was shown.
  int Read(std::uint32_t position, int mode, std::string* out = nullptr) {
    ::testing::internal::CaptureStdout();
    int rc = ReadHudsonMessage(scan, position, *message, mode);
    std::string shown = ::testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = shown;
    return rc;
  }
  ::morvo::testing::TempDir dir;
  HudsonOptions options;
  testing::HudsonBuilder base;
  HudsonScan scan;
  std::unique_ptr<MessageRecord> message;
};

// Outgoing mode wants the local bit 0x40 together with the waiting bit that fits the kind of
// board: 0x20 on an echo board, 0x02 on a netmail board. The wrong bit for the board counts for
// nothing. The other two modes take whatever is not deleted (0x01).
TEST_F(HudsonRead, SelectionByMode) {
  struct Case { const char* what; unsigned board; std::uint8_t msgAttr; int mode0, mode1; };
  const Case cases[] = {
      {"local echomail waiting", 2, 0x40 | 0x20, 2, 2},
      {"echomail not local", 2, 0x20, -1, 2},
      {"local echomail already sent", 2, 0x40, -1, 2},
      {"echomail bit on a netmail board", 10, 0x40 | 0x20, -1, 10},
      {"local netmail waiting", 10, 0x40 | 0x04 | 0x02, 10, 10},
      {"netmail bit on an echo board", 2, 0x40 | 0x02, -1, 2},
      {"deleted", 2, 0x40 | 0x20 | 0x01, -1, -1},
  };
  for (const Case& c : cases) base.Add({.board = c.board, .msgAttr = c.msgAttr, .text = "x\r"});
  Open();
  // The messages were added in table order, so case k is header k.
  for (std::uint32_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(Read(k, kHudsonReadOutgoing), cases[k].mode0) << cases[k].what;
    EXPECT_EQ(Read(k, kHudsonReadAll), cases[k].mode1) << cases[k].what;
    EXPECT_EQ(Read(k, kHudsonReadRaw), cases[k].mode1) << cases[k].what;
  }
  EXPECT_EQ(Read(std::size(cases), kHudsonReadAll), 0);  // the end
  EXPECT_EQ(Read(100000, kHudsonReadAll), 0);
}

TEST_F(HudsonRead, EchomailFieldsTextAndKludgeLines) {
  // With the 600 characters added below, the text has 638 and spans three blocks, so the reader
  // must join them without their length bytes.
  std::string text = "AREA:X\rHi\r\x01SEEN-BY: 1/2\r\x01PATH: 1/2\rEnd";
  text += std::string(600, 'e');
  base.Add({.board = 2, .msgAttr = 0x48, .text = text, .whoTo = "T\xF6",
            .whoFrom = std::string(35, 'f'), .subject = "Subj", .date = "12-31-79",
            .time = "23:59"});
  base.Headers().back().whoFrom[0] = 250;  // a length beyond the field is clamped
  Open();
  ASSERT_EQ(Read(0, kHudsonReadAll), 2);
  EXPECT_EQ(std::string(message->fromName), std::string(35, 'f'));
  EXPECT_STREQ(message->toName, "T\xF6");
  EXPECT_STREQ(message->subject, "Subj");
  EXPECT_EQ(message->year, 2079);
  EXPECT_EQ(message->month, 12);
  EXPECT_EQ(message->day, 31);
  EXPECT_EQ(message->hour, 23);
  EXPECT_EQ(message->minute, 59);
  EXPECT_EQ(message->attribute, 0x0001);  // private
  // The SEEN-BY and PATH lines are taken out of the middle and the AREA line stays; the raw read
  // below returns all of them.
  EXPECT_EQ(std::string(message->text), "AREA:X\rHi\rEnd" + std::string(600, 'e'));
  ASSERT_EQ(Read(0, kHudsonReadRaw), 2);
  EXPECT_EQ(std::string(message->text), text);
}

// Years from 80 on belong to 19xx and lower ones to 20xx. A field out of range is mended by
// itself: in the third case year 100 becomes 1980, month 13 and day 0 become 1, and 24:60 becomes
// 00:00, while the fourth case keeps its good time beside a bad month and day.
TEST_F(HudsonRead, DatesAreMendedAndSecondsCount) {
  struct Case { const char* date; const char* time; unsigned year, month, day, hour, minute; };
  const Case cases[] = {
      {"01-02-80", "00:00", 1980, 1, 2, 0, 0},
      {"01-02-79", "00:00", 2079, 1, 2, 0, 0},
      {"13-0-100", "24:60", 1980, 1, 1, 0, 0},
      {"00-32-99", "23:59", 1999, 1, 1, 23, 59},
  };
  for (const Case& c : cases) base.Add({.board = 2, .text = "x", .date = c.date, .time = c.time});
  Open();
  for (std::uint32_t k = 0; k < std::size(cases); ++k) {
    ASSERT_EQ(Read(k, kHudsonReadRaw), 2) << cases[k].date;
    EXPECT_EQ(message->year, cases[k].year) << cases[k].date;
    EXPECT_EQ(message->month, cases[k].month) << cases[k].date;
    EXPECT_EQ(message->day, cases[k].day) << cases[k].date;
    EXPECT_EQ(message->hour, cases[k].hour) << cases[k].date;
    EXPECT_EQ(message->minute, cases[k].minute) << cases[k].date;
    // The header stores hours and minutes only; the four messages, read in turn, get the seconds 0
    // to 3.
    EXPECT_EQ(message->second, k);
  }
}

TEST_F(HudsonRead, BadDateAndTooBigAreReportedOnceAndSkipped) {
  base.Add({.msgNum = 7, .board = 2, .text = "x", .date = "xx-yy-zz"});
  // 185 full blocks are 47,175 characters and too many; the 184 of the next message, 46,920, still
  // fit. The two pin the limit to within one block.
  base.Add({.msgNum = 8, .board = 3, .text = std::string(185 * 255, 'b')});
  base.Add({.msgNum = 9, .board = 3, .text = std::string(184 * 255, 'c')});
  Open();
  std::string out;
  EXPECT_EQ(Read(0, kHudsonReadAll, &out), -1);
  EXPECT_NE(out.find("Bad date in message base: message #7 in board #2\u2550\u2550\u25BA Skipped"),
            std::string::npos);
  EXPECT_EQ(out.find("Bad date", out.find("Bad date") + 1), std::string::npos);  // once
  EXPECT_EQ(Read(1, kHudsonReadAll, &out), -1);
  EXPECT_NE(out.find("Message too big: message #8 in board #3\u2550\u2550\u25BA Skipped"),
            std::string::npos);
  ASSERT_EQ(Read(2, kHudsonReadAll, &out), 3);
  EXPECT_EQ(std::strlen(message->text), 184u * 255u);
}

// The four netAttr bits 0x01, 0x04, 0x08 and 0x80 turn into 0x0080, 0x0010, 0x0002 and 0x0800, and
// the 0x44 of msgAttr adds nothing. The other messages check which kludge lines the reader obeys.
TEST_F(HudsonRead, NetmailAttributesAddressesAndLok) {
  BuiltMessage net{.board = 10, .msgAttr = 0x44, .netAttr = 0x01 | 0x04 | 0x08 | 0x80,
                   .text = "\x01MSGID: 258:1/2 abcd\rHello\r"};
  net.origin = {2, 280, 1, 0};      // 258 has the low byte 2
  net.destination = {1, 100, 5, 0};
  base.Add(net);
  base.Headers().back().cost = 77;
  // LOK counts although another letter follows it, and the message is skipped. The literal is
  // split because F is a hex digit and would be read as part of the escape.
  base.Add({.board = 10, .msgAttr = 0x44, .text = "\x01" "FLAGS DIR LOKX\rHi\r"});
  base.Add({.board = 10, .msgAttr = 0x44, .text = "\x01" "FLAGS LOK"});  // no CR: counts for nothing
  base.Add({.board = 10, .msgAttr = 0x44, .text = "Hi\r\x01" "FMPT 7\r"});
  Open();
  ASSERT_EQ(Read(0, kHudsonReadAll), 10);
  EXPECT_EQ(message->attribute, 0x0080 | 0x0010 | 0x0002 | 0x0800);
  // The header has room for only the low byte of the zone, 2. The MSGID line names 258, which has
  // the same low byte, and so supplies the full zone.
  EXPECT_EQ(message->origin, (NodeAddress{258, 280, 1, 0}));
  EXPECT_EQ(message->destination, (NodeAddress{1, 100, 5, 0}));
  EXPECT_EQ(message->cost, 77);
  EXPECT_EQ(Read(1, kHudsonReadAll), -1);
  EXPECT_EQ(Read(2, kHudsonReadAll), 10);
  ASSERT_EQ(Read(3, kHudsonReadAll), 10);  // points taken from the kludges
  EXPECT_EQ(message->origin.point, 7);
  // The FMPT line stood after the text and comes back in front of it.
  EXPECT_STREQ(message->text, "\x01" "FMPT 7\rHi\r");
}

TEST_F(HudsonRead, ShortTextEndsTheScan) {
  base.Add({.board = 2, .text = std::string(600, 't')});
  base.Write(dir.path(), ".BBS");
  // The message needs 3 blocks, 768 bytes, but the file ends 44 bytes into the second. The result
  // is 0, as at the end of the base, so a scanning loop stops here instead of going on to the next
  // message.
  dir.WriteFile("MSGTXT.BBS", std::string(300, '\0'));
  OpenHudsonForScan(options, scan);
  std::string out;
  EXPECT_EQ(Read(0, kHudsonReadAll, &out), 0);
  EXPECT_NE(out.find("Error reading MsgTxt.BBS."), std::string::npos);
}

// Marking gets no position and works on the message read last, so each Mark must directly follow
// its Read. It clears the waiting bit: 0x60 becomes 0x40 for the echomail and 0x46 becomes 0x44
// for the netmail, which also gets kHudsonSent. Without the kill bit the netmail stays in the base
// and in the counts.
TEST_F(HudsonRead, MarkingEchomailAndKeptNetmail) {
  base.Add({.board = 2, .msgAttr = 0x40 | 0x20, .text = "x\r", .subject = "Re: Hi"});
  base.Add({.board = 10, .msgAttr = 0x40 | 0x04 | 0x02, .text = "y\r"});
  Open();
  ASSERT_EQ(Read(0, kHudsonReadOutgoing), 2);
  ASSERT_EQ(MarkHudsonExported(scan, *message), 0);
  ASSERT_EQ(Read(1, kHudsonReadOutgoing), 10);
  ASSERT_EQ(MarkHudsonExported(scan, *message), 0);
  EXPECT_EQ(scan.exported, 2u);
  EXPECT_EQ(gRunStats.reported.hudsonMessages, 2u);
  EXPECT_EQ(Read(0, kHudsonReadOutgoing), -1);  // no longer waiting
  CloseHudsonForScan(scan);
  std::string hdr = dir.ReadFile("MSGHDR.BBS");
  HudsonHeader echo = HeaderAt(hdr, 0), net = HeaderAt(hdr, 1);
  EXPECT_EQ(echo.msgAttr, 0x40);
  SubjectCache cache;
  ASSERT_TRUE(GetSubjectCache(echo, cache));
  EXPECT_EQ(cache.storedTime, 1700000000u);
  EXPECT_EQ(net.msgAttr, 0x44);
  EXPECT_EQ(net.netAttr, kHudsonSent);
  EXPECT_EQ(InfoOf(dir.ReadFile("MSGINFO.BBS")).totalMsgs, 2);
}

// Bit 0x01 of netAttr asks for deletion once the message is sent. Header, MSGIDX and MSGTOIDX must
// all show the deletion, and the total and the board count in MSGINFO go down with them; the
// message on board 2 must not be touched.
TEST_F(HudsonRead, KillSentNetmailIsDeletedInAllThreePlaces) {
  base.Add({.board = 2, .msgAttr = 0x40, .text = "a\r", .whoTo = "Other"});
  base.Add({.board = 10, .msgAttr = 0x40 | 0x04 | 0x02, .netAttr = 0x01, .text = "b\r",
            .whoTo = "Receiver Name"});
  Open();
  std::string toIdxBefore = dir.ReadFile("MSGTOIDX.BBS");
  ASSERT_EQ(Read(1, kHudsonReadOutgoing), 10);
  ASSERT_EQ(MarkHudsonExported(scan, *message), 0);
  CloseHudsonForScan(scan);
  HudsonHeader h = HeaderAt(dir.ReadFile("MSGHDR.BBS"), 1);
  EXPECT_EQ(h.msgAttr, 0x40 | 0x04 | 0x01);
  EXPECT_EQ(h.netAttr, 0x01 | 0x02);
  std::string idx = dir.ReadFile("MSGIDX.BBS");
  // Entry 1 starts at byte 3; its number becomes 0xFFFF.
  EXPECT_EQ(idx.substr(3), std::string("\xFF\xFF\x0A", 3));  // the board byte kept
  std::string toIdx = dir.ReadFile("MSGTOIDX.BBS");
  EXPECT_EQ(toIdx.substr(0, 36), toIdxBefore.substr(0, 36));
  // Entries have 36 bytes. The mark is a length byte of 11 and 11 characters, so it covers the
  // first 12 bytes of entry 1 and the last two letters of "Receiver Name" remain behind it.
  EXPECT_EQ(toIdx.substr(36, 12), "\v* Deleted *");
  EXPECT_EQ(toIdx.substr(48), toIdxBefore.substr(48));  // the rest left as it was
  HudsonInfo info = InfoOf(dir.ReadFile("MSGINFO.BBS"));
  EXPECT_EQ(info.totalMsgs, 1);
  EXPECT_EQ(info.activeMsgs[9], 0);
  EXPECT_EQ(info.activeMsgs[1], 1);
}

TEST_F(HudsonRead, UpdateTextAfterScanStoresTheTextAnew) {
  options.updateTextAfterScan = true;
  base.Add({.board = 2, .msgAttr = 0x60, .text = "AREA:X\rBody\r"});
  Open();
  ASSERT_EQ(Read(0, kHudsonReadOutgoing), 2);
  std::strcpy(message->seenBy, "SEEN-BY: 1/1\r");
  std::strcpy(message->path, "\x01PATH: 1/1\r");
  ASSERT_EQ(MarkHudsonExported(scan, *message), 0);
  CloseHudsonForScan(scan);
  HudsonHeader h = HeaderAt(dir.ReadFile("MSGHDR.BBS"), 0);
  // The new text goes to a fresh block at the end and the header is pointed at it; block 0 keeps
  // its place in the file, which is now two blocks long.
  EXPECT_EQ(h.startBlock, 1);
  EXPECT_EQ(h.numBlocks, 1);
  std::string txt = dir.ReadFile("MSGTXT.BBS");
  ASSERT_EQ(txt.size(), 2 * kHudsonBlockSize);
  // The length byte is read as unsigned because char may be signed and lengths go up to 255. The
  // AREA line is gone, and SEEN-BY has got the \x01 that PATH already had.
  EXPECT_EQ(txt.substr(257, static_cast<unsigned char>(txt[256])),
            "Body\r\x01SEEN-BY: 1/1\r\x01PATH: 1/1\r");
}

// The base files come from other programs: damaged ones give defined results.
TEST_F(HudsonRead, DamagedFilesNeverCrashTheReader) {
  base.Add({.board = 2, .text = std::string(700, 'a')});
  base.Add({.board = 10, .msgAttr = 0x04, .text = "\x01MSGID: 2:1/1 1\r\x01" "FLAGS X\rb\r"});
  base.Add({.board = 3, .text = "\x01SEEN-BY: 1/1\rc"});
  base.Write(dir.path(), ".BBS");
  const std::string hdr = dir.ReadFile("MSGHDR.BBS"), txt = dir.ReadFile("MSGTXT.BBS");
  const int boards[] = {2, 10, 3};
  // Reads the three messages and one position beyond them. For each, the end, a skip or the
  // message's own board is accepted; `otherBoard` is a further board allowed for the second
  // message when its board byte is the one damaged. `what` and `cut` only label failures.
  auto readAll = [&](const char* what, std::size_t cut, int otherBoard = -1) {
    OpenHudsonForScan(options, scan);
    for (std::uint32_t k = 0; k < 4; ++k) {
      int rc = Read(k, kHudsonReadAll);
      EXPECT_TRUE(rc == 0 || rc == -1 || (k < 3 && rc == boards[k]) || (k == 1 && rc == otherBoard))
          << what << " " << cut;
      if (rc > 0) {
        // The text must be terminated inside its buffer, whatever the block lengths said.
        EXPECT_LT(std::strlen(message->text), sizeof message->text) << what;
      }
    }
    CloseHudsonForScan(scan);
  };
  // Each length from an empty file to the whole one is tried, so the cut falls on every byte of
  // each header.
  for (std::size_t cut = 0; cut <= hdr.size(); ++cut) {
    dir.WriteFile("MSGHDR.BBS", hdr.substr(0, cut));
    readAll("header file cut", cut);
  }
  // The whole file goes back first, so that only one file is damaged at a time.
  dir.WriteFile("MSGHDR.BBS", hdr);
  // 17 has no common factor with the block size of 256, so the cuts fall at changing places within
  // the blocks.
  for (std::size_t cut = 0; cut <= txt.size(); cut += 17) {
    dir.WriteFile("MSGTXT.BBS", txt.substr(0, cut));
    readAll("text file cut", cut);
  }
  dir.WriteFile("MSGTXT.BBS", txt);
  // Board 0 is no board: the message is skipped, it does not end the list.
  {
    std::string damaged = hdr;
    damaged[kHudsonHeaderSize + hhdr::board.off] = 0;
    dir.WriteFile("MSGHDR.BBS", damaged);
    OpenHudsonForScan(options, scan);
    EXPECT_EQ(Read(1, kHudsonReadAll), -1);
    EXPECT_EQ(Read(2, kHudsonReadAll), 3);
    CloseHudsonForScan(scan);
  }
  for (std::size_t at = 0; at < kHudsonHeaderSize; ++at) {
    // Zero, the largest positive signed byte and all bits set push lengths, block numbers and
    // flags to their extremes, one byte at a time.
    for (int value : {0x00, 0x7F, 0xFF}) {
      std::string damaged = hdr;
      damaged[kHudsonHeaderSize + at] = static_cast<char>(value);
      dir.WriteFile("MSGHDR.BBS", damaged);
      readAll("header byte", at, at == hhdr::board.off ? value : -1);
    }
  }
}

TEST(HudsonReadDeath, MissingBaseIsFatal) {
  ::morvo::testing::TempDir dir;
  HudsonOptions options;
  options.baseDir = dir.path();
  HudsonScan scan;
  // Opening ends the process, so it runs in a child; the empty pattern accepts any error output.
  EXPECT_EXIT(OpenHudsonForScan(options, scan), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace morvo
