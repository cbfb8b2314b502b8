// The header changes a commit record names (Scan's sent marks, the
// bad-board retoss's moves and deletions): the recovery makes them, once,
// also when the run made some of them before it was killed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "msgbase/hudson/hudson_post.h"
#include "msgbase/hudson/hudson_read.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_mark.h"
#include "msgbase/jam/jam_write.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "recovery/toss_journal.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

// The text is the subject plus a carriage return, so each test message can be told apart by its
// subject alone.
std::unique_ptr<MessageRecord> Message(const char* subject, std::uint16_t attribute = 0) {
  auto m = std::make_unique<MessageRecord>();
  // The fill covers the whole record, so fields not set below are zero. The cast to void* keeps
  // compilers from warning about a memset on a class type.
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  SetFixedText(m->fromName, sizeof m->fromName, "Jo Writer");
  SetFixedText(m->toName, sizeof m->toName, "All");
  SetFixedText(m->subject, sizeof m->subject, subject);
  SetFixedText(m->text, sizeof m->text, std::string(subject) + "\r");
  m->year = 2026;
  m->month = 11;
  m->day = 20;
  m->attribute = attribute;
  m->origin = {2, 280, 1, 0};
  m->destination = {2, 280, 10, 0};
  return m;
}

// The result of the read is dropped, so a failure shows up only through the returned string, which
// callers have to judge by its size or content.
std::string Read(const std::string& path) {
  std::string data;
  (void)plat::ReadWholeFile(path, data);
  return data;
}

// The argument at is a record number counted from 0, not a byte offset: record 2 starts at 2 *
// kHudsonHeaderSize.
HudsonHeader Header(const std::string& hdr, std::size_t at) {
  HudsonHeader h;
  DecodeHudsonHeader(Bytes(reinterpret_cast<const std::uint8_t*>(hdr.data()) + at * kHudsonHeaderSize,
                           kHudsonHeaderSize),
                     h);
  return h;
}

HudsonInfo Info(const std::string& dir) {
  HudsonInfo info;
  const std::string image = Read(dir + "/MSGINFO.BBS");
  // An image of any other size is not decoded, and the caller then gets the info as it was
  // constructed.
  if (image.size() == kHudsonInfoSize) DecodeHudsonInfo(Bytes(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), info);
  return info;
}

TEST(JournalMarks, TheRecoveryMakesTheChangesOfTheLastRecordOnce) {
  testing::TempDir dir;
  dir.MakeDir("mb");
  HudsonOptions options;
  options.baseDir = dir.Sub("mb/");
  HudsonPostFiles files;
  ASSERT_EQ(OpenHudsonForPost(options, files), 0);
  // 0 an echomail to send, 1 a kill/sent netmail to send, 2 and 3 on the
  // bad board (90) to move to board 7 and to delete, 4 an echomail that is
  // not the one the record names (another number).
  ASSERT_EQ(PostHudsonMessage(options, files, *Message("Echo"), 5, false), 0);
  // This message and message 0 get the same kind of mark below but must end differently: message 0
  // loses its unmoved flag, while this one must end up deleted.
  ASSERT_EQ(PostHudsonMessage(options, files, *Message("Net", 0x0080), 50, true), 0);
  ASSERT_EQ(PostHudsonMessage(options, files, *Message("Move"), 90, false), 0);
  ASSERT_EQ(PostHudsonMessage(options, files, *Message("Delete"), 90, false), 0);
  // It shares board 5 with message 0, so the count of 2 expected for that board at the end shows
  // that neither of them was removed.
  ASSERT_EQ(PostHudsonMessage(options, files, *Message("Other"), 5, false), 0);
  CloseHudsonForPost(files);

  const std::string base = dir.Sub("ECHO");
  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamCreate(jam));
  for (const char* s : {"Jam one", "Jam two"}) ASSERT_TRUE(WriteJamMessage(jam, *Message(s, 0x0100), true));
  JamSentMark jamMark{};
  ASSERT_TRUE(JamReadHeader(jam, 1, false));
  // The mark is built from the header and index entry that JamReadHeader has just loaded into the
  // context, so it has to be taken before another message is read.
  jamMark = JamSentMarkOf(jam.header, jam.index.hdrOffset);
  JamSentMark wrongMark = jamMark;  // message 2 as it is not: another message by now
  wrongMark.msgNum = 2;
  // Apart from the number and this length the mark still describes message 1, so it must not match
  // the stored message 2.
  wrongMark.txtLen += 5;
  (void)JamDeinit(jam);

  JournalCommit c;
  c.marks.hudsonDir = options.baseDir;
  // Positions count from 0 and message numbers from 1, so an untouched message at position 2 has
  // number 3. A mark carries both, which lets a changed base be noticed.
  auto mark = [](std::uint32_t position, std::uint16_t number, std::uint8_t kind, std::uint8_t board = 0) {
    HudsonMark m;
    m.position = position;
    m.msgNum = number;
    m.kind = kind;
    m.board = board;
    return m;
  };
  // The last mark names number 99 at position 4, where message 5 is stored. The position exists
  // but the number differs, so that message must keep its unmoved flag.
  c.marks.hudson = {mark(0, 1, kHudsonMarkSent), mark(1, 2, kHudsonMarkSent),
                    mark(2, 3, kHudsonMarkMove, 7), mark(3, 4, kHudsonMarkDelete),
                    mark(4, 99, kHudsonMarkSent)};
  c.marks.jam = {JournalJamMarks{base, {jamMark, wrongMark}}};
  std::vector<std::uint8_t> image;
  EncodeJournalCommit(c, image);
  JournalContent decoded;
  // The returned length equals the whole image, so the record was read to its end and not taken
  // for a torn one.
  ASSERT_EQ(DecodeJournal(Bytes(image.data(), image.size()), decoded), image.size());
  ASSERT_EQ(decoded.last.marks.hudson.size(), 5u);
  EXPECT_EQ(decoded.last.marks.hudson[2].board, 7);
  ASSERT_EQ(decoded.last.marks.jam.size(), 1u);
  EXPECT_EQ(decoded.last.marks.jam[0].marks[0].dateWritten, jamMark.dateWritten);

  // The run made the first change before it was killed; the recovery runs
  // twice (killed itself in between, say): the result is the same.
  ASSERT_EQ(ApplyHudsonMarks(options, std::span<const HudsonMark>(c.marks.hudson.data(), 1), false), 0);
  // The same image is written again for each round, because a recovery empties the journal. In
  // round 1 every change has already been made, and a second subtraction would show in the counts
  // below.
  for (int round = 0; round < 2; ++round) {
    plat::DosFile f;
    ASSERT_EQ(plat::DosFile::Open(dir.Sub(kJournalFileName), plat::kOpenWrite | plat::kOpenCreate,
                                  plat::Share::DenyNone, f),
              plat::kDosOk);
    ASSERT_TRUE(f.Write(std::span<const std::uint8_t>(image.data(), image.size())));
    f.Close();
    ASSERT_EQ(RecoverFromJournal(dir.path(), DuplicateSettings{false, false, dir.path()}), 0);
    // Drops the open journal without ending it, so the next round starts as a new process would.
    AbandonJournalForTest();

    const std::string hdr = Read(dir.Sub("mb/MSGHDR.BBS"));
    EXPECT_EQ(Header(hdr, 0).msgAttr & kHudsonUnmovedEcho, 0) << round;
    EXPECT_NE(Header(hdr, 1).msgAttr & kHudsonDeleted, 0) << round << ": kill/sent";
    EXPECT_EQ(Header(hdr, 2).board, 7) << round;
    EXPECT_NE(Header(hdr, 3).msgAttr & kHudsonDeleted, 0) << round;
    EXPECT_NE(Header(hdr, 4).msgAttr & kHudsonUnmovedEcho, 0) << round << ": not the message named";
    const std::string idx = Read(dir.Sub("mb/MSGIDX.BBS"));
    // The board is the byte after the two-byte message number in an index record. It has to follow
    // the board in the header, or the two files would disagree about where the message is.
    EXPECT_EQ(static_cast<std::uint8_t>(idx[2 * kHudsonIdxSize + 2]), 7) << round;
    EXPECT_EQ(GetWord(Bytes(reinterpret_cast<const std::uint8_t*>(idx.data()) + 3 * kHudsonIdxSize, 2), 0),
              kHudsonIdxDeleted)
        << round;
    const HudsonInfo info = Info(dir.Sub("mb"));
    // Five messages were posted and two are deleted, the netmail and "Delete", which leaves 3: two
    // on board 5 and the moved one on board 7.
    EXPECT_EQ(info.totalMsgs, 3) << round;
    // The counts are indexed by board number less one, so board 5 is entry 4.
    EXPECT_EQ(info.activeMsgs[5 - 1], 2) << round;
    EXPECT_EQ(info.activeMsgs[7 - 1], 1) << round;
    EXPECT_EQ(info.activeMsgs[50 - 1], 0) << round;
    EXPECT_EQ(info.activeMsgs[90 - 1], 0) << round;

    JamContext check;
    ASSERT_TRUE(JamInit(check, base.c_str(), kJamWorkBufferSize));
    ASSERT_TRUE(JamOpen(check));
    ASSERT_TRUE(JamReadHeader(check, 1, false));
    EXPECT_NE(check.header.attribute & kJamSent, 0u) << round;
    ASSERT_TRUE(JamReadHeader(check, 2, false));
    // Message 2 stays unsent because the text length in its mark is not the stored one.
    EXPECT_EQ(check.header.attribute & kJamSent, 0u) << round;
    (void)JamDeinit(check);
  }
}

}  // namespace
}  // namespace morvo
