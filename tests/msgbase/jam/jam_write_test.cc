/*
 * Writes messages with WriteJamMessage into a JAM base in a temporary directory and checks what
 * reached the files. The fixture owns the writing context; stored messages are read back through a
 * second, fresh context, so the results rest on the files and not on what the writer remembers.
 * The first tests follow kludge lines, addresses and attributes into subfields and header fields.
 * Later ones arm a fault plan or a competing lock and compare snapshots of the whole base, both
 * with a lock per message and with one held over several messages until JamEndHold.
 */
#include "msgbase/jam/jam_write.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_system.h"
#include "tests/msgbase/jam/jam_test_support.h"

namespace morvo {
namespace {

using jamtest::NewMessage;
using Subfields = std::vector<std::pair<int, std::string>>;

class JamWriteTest : public ::testing::Test {
 protected:
  // JamCreate leaves the base open, so tests can write at once without JamOpen. base_ is the path
  // without an extension, shared by the four files.
  void SetUp() override {
    base_ = dir_.Sub("area");
    ASSERT_TRUE(JamInit(jam_, base_.c_str(), kJamWorkBufferSize));
    ASSERT_TRUE(JamCreate(jam_));
  }
  void TearDown() override { JamDeinit(jam_); }

  // Subfields of message `n` as stored, through a fresh context.
  Subfields Stored(std::uint32_t n, JamMessageHeader* header = nullptr,
                   JamIndexRecord* index = nullptr, std::string* text = nullptr) {
    JamContext r;
    Subfields out;
    EXPECT_TRUE(JamInit(r, base_.c_str(), 65536));
    EXPECT_TRUE(JamOpen(r));
    EXPECT_TRUE(JamReadHeader(r, n, true));
    std::size_t pos = 0;
    JamSubfieldView sf{};
    // Values are copied out because the views point into the work buffer, which belongs to the
    // local context r.
    while (JamNextSubfield({r.workBuffer.get(), r.workFill}, pos, sf))
      out.emplace_back(sf.id, std::string(reinterpret_cast<const char*>(sf.data), sf.length));
    if (header) *header = r.header;
    if (index) *index = r.index;
    if (text) {
      // The extra byte keeps the buffer non-empty when a message has no text left, as with a body
      // of kludge lines only; got gives the true length.
      std::vector<std::uint8_t> buf(r.header.txtLen + 1);
      std::uint32_t got = 0;
      EXPECT_TRUE(JamReadText(r, buf.data(), static_cast<std::uint32_t>(buf.size()), true, &got));
      text->assign(reinterpret_cast<char*>(buf.data()), got);
    }
    JamDeinit(r);
    return out;
  }

  testing::TempDir dir_;
  std::string base_;
  JamContext jam_;
};

std::uint32_t Crc(const std::string& s) { return JamCrc(s.data(), s.size()); }

TEST_F(JamWriteTest, EchomailWithMsgidAndPath) {
  auto m = NewMessage("Bob Sender", "Alice Reader", "Greetings",
                      "\x01MSGID: 2:280/1 1a2b3c4d\rHello\r\x01PATH: 280/1\r");
  ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
  EXPECT_STREQ(m->text, "Hello\r");  // the text is shortened in place

  JamMessageHeader h{};
  JamIndexRecord ix{};
  std::string text;
  Subfields sf = Stored(1, &h, &ix, &text);
  EXPECT_EQ(sf, (Subfields{{2, "Bob Sender"},
                           {3, "Alice Reader"},
                           {6, "Greetings"},
                           {4, "2:280/1 1a2b3c4d"},
                           {2002, "280/1"}}));
  EXPECT_EQ(text, "Hello\r");
  EXPECT_EQ(h.msgIdCrc, Crc("2:280/1 1a2b3c4d"));
  // Without a REPLY line the field holds the CRC of an empty value, not 0.
  EXPECT_EQ(h.replyCrc, 0xFFFFFFFFu);
  EXPECT_EQ(h.passwordCrc, 0xFFFFFFFFu);
  EXPECT_EQ(ix.userCrc, Crc("alice reader"));
  EXPECT_EQ(ix.userCrc, Crc("Alice Reader"));
  EXPECT_EQ(ix.hdrOffset, 1024u);
  EXPECT_EQ(h.msgNum, 1u);
  EXPECT_EQ(h.revision, 1);
  EXPECT_EQ(h.attribute, kJamTypeEcho);
  EXPECT_EQ(h.txtOffset, 0u);
  EXPECT_EQ(h.txtLen, 6u);
  // NewMessage sets year 2026 and month 12, while JamTime counts years from 1900 and months from
  // 0.
  EXPECT_EQ(h.dateWritten, JamTime(126, 11, 20, 3, 4, 5));
  EXPECT_EQ(h.dateReceived, 0u);
  EXPECT_NE(h.dateProcessed, 0u);
  // Five heads of 8 bytes plus the value lengths, keywords not counted: 40 + 52 = 92.
  EXPECT_EQ(h.subfieldLen, 5u * 8 + 10 + 12 + 9 + 16 + 5);
}

TEST_F(JamWriteTest, KludgeLines) {
  struct Case {
    const char* what;
    std::string text;
    Subfields kludges;  // after sender, addressee, subject
    std::string left;
  };
  // With "X: " in front this makes 303 bytes, of which 255 are stored: the prefix and 252 of the
  // v's.
  const std::string longValue(300, 'v');
  // A kludge is taken only where SOH stands at a line start. A line starts after a CR, and LF or
  // soft CR (0x8D) in between are passed over. LFs right behind a removed line go with it, but a
  // soft CR stops that: after "PID: a" and its CR, the bytes LF, 0x8D, LF leave 0x8D, LF. Some
  // literals are split because a hex escape swallows following hex digits: \x01CHRS would begin
  // with 0x1C.
  const Case cases[] = {
      {"INTL, FMPT and TOPT leave no trace",
       "\x01INTL 2:280/2 2:280/1\r\x01" "FMPT 3\r\x01TOPT 5\rBody\r", {}, "Body\r"},
      {"CHRS becomes an FTS kludge, whole without SOH",
       "\x01" "CHRS: CP437 2\rBody\r", {{2000, "CHRS: CP437 2"}}, "Body\r"},
      {"a kludge after a text line is taken out too",
       "Line one\r\x01PID: Tester 1.0\rLine two\r", {{7, "Tester 1.0"}}, "Line one\rLine two\r"},
      {"SOH not at a line start is text", "See \x01MSGID: x\r", {}, "See \x01MSGID: x\r"},
      {"LF after the kludge's CR goes with it",
       "\x01REPLY: 2:280/9 abc\r\n\nBody\r", {{5, "2:280/9 abc"}}, "Body\r"},
      {"CR, LF and soft CR before a kludge are passed over and kept",
       "Top\r\r\n\x8D\x01TZUTC: 0100\rEnd\r", {{2004, "0100"}}, "Top\r\r\n\x8D" "End\r"},
      {"every kind by its id, in text order",
       "\x01" "FLAGS DIR\r\x01SEEN-BY: 280/1\r\x01PATH: 280/1 2\r\x01TZUTC: -0500\r",
       {{2003, "DIR"}, {2001, "280/1"}, {2002, "280/1 2"}, {2004, "-0500"}},
       ""},
      {"the keyword's case matters", "\x01msgid: 1:2/3 4\r", {{2000, "msgid: 1:2/3 4"}}, ""},
      {"value after several colons and blanks", "\x01MSGID: : 1:2/3 ab\r", {{4, "1:2/3 ab"}}, ""},
      {"a keyword without value", "\x01MSGID\r", {{4, ""}}, ""},
      {"trailing blanks stay in the value", "\x01MSGID: 1:2/3 ab  \r", {{4, "1:2/3 ab  "}}, ""},
      {"high-bit bytes stay as they are", "\x01REALNAME: J\x94rg \xE4\r",
       {{2000, "REALNAME: J\x94rg \xE4"}}, ""},
      {"a kludge without a closing CR at the end", "Body\r\x01" "EOT: yes", {{2000, "EOT: yes"}},
       "Body\r"},
      {"a kludge is cut at 255 bytes, the line removed whole",
       "\x01X: " + longValue + "\rBody\r", {{2000, ("X: " + longValue).substr(0, 255)}}, "Body\r"},
      {"a longer keyword is another kludge", "\x01MSGIDX: 1\r", {{2000, "MSGIDX: 1"}}, ""},
      {"a soft CR right after a cut kludge line is passed over too",
       "\x01PID: a\r\x8D\x01PID: b\rEnd\r", {{7, "a"}, {7, "b"}}, "\x8D" "End\r"},
      {"an LF and a soft CR after a cut kludge line",
       "\x01PID: a\r\n\x8D\n\x01PID: b\rEnd\r", {{7, "a"}, {7, "b"}}, "\x8D\nEnd\r"},
      {"an LF alone ends no line", "Top\n\x01PID: x\rEnd\r", {}, "Top\n\x01PID: x\rEnd\r"},
      {"an empty line between two kludges stays",
       "\x01PID: a\r\r\x01PID: b\rEnd\r", {{7, "a"}, {7, "b"}}, "\rEnd\r"},
      {"text after a cut kludge moves down whole, an inner SOH with it",
       "\x01PID: a\rSee \x01X\rMore\r\x01PID: b\rLast\r", {{7, "a"}, {7, "b"}},
       "See \x01X\rMore\rLast\r"},
  };
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    auto m = NewMessage("A", "B", "C", c.text);
    // ASSERT, because the cases share one base, and a message that was not stored would shift the
    // numbers read by later cases.
    ASSERT_TRUE(WriteJamMessage(jam_, *m, true)) << c.what;
    ++n;
    std::string text;
    Subfields sf = Stored(n, nullptr, nullptr, &text);
    Subfields expected{{2, "A"}, {3, "B"}, {6, "C"}};
    expected.insert(expected.end(), c.kludges.begin(), c.kludges.end());
    EXPECT_EQ(sf, expected) << c.what;
    EXPECT_EQ(text, c.left) << c.what;
    EXPECT_EQ(std::string(m->text), c.left) << c.what;
  }
}

TEST_F(JamWriteTest, ATextFillingTheWholeBufferWithoutNul) {
  auto m = NewMessage("A", "B", "C", "");
  const std::string kludge = "\x01PID: x\r";
  // Filled by hand because NewMessage puts a NUL behind the text, which would lie outside a full
  // buffer. Removing the 8-byte kludge line makes room for the terminator checked at the end.
  std::memcpy(m->text, kludge.data(), kludge.size());
  std::memset(m->text + kludge.size(), 'a', sizeof m->text - kludge.size());
  ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
  std::string text;
  EXPECT_EQ(Stored(1, nullptr, nullptr, &text), (Subfields{{2, "A"}, {3, "B"}, {6, "C"}, {7, "x"}}));
  EXPECT_EQ(text, std::string(sizeof m->text - kludge.size(), 'a'));
  EXPECT_EQ(m->text[sizeof m->text - kludge.size()], '\0');
}

TEST_F(JamWriteTest, CrcsFollowTheLastLineOfAKindAndKeepHighBytes) {
  auto m = NewMessage("A", "J\x94RG Gro\xE1", "C",
                      "\x01MSGID: 1:2/3 first\r\x01MSGID: 1:2/3 LAST \r\x01REPLY: 1:2/4 \x8E\r");
  ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
  JamMessageHeader h{};
  JamIndexRecord ix{};
  Subfields sf = Stored(1, &h, &ix);
  // Both MSGID lines are stored, at indexes 3 and 4, but the header holds one CRC and the later
  // line wins. Its trailing blank counts. Lower-casing affects the CRC only, not the stored value.
  EXPECT_EQ(h.msgIdCrc, Crc("1:2/3 last "));
  EXPECT_EQ(h.replyCrc, Crc("1:2/4 \x8E"));
  EXPECT_EQ(ix.userCrc, Crc("j\x94rg gro\xE1"));
  EXPECT_EQ(sf[1], (std::pair<int, std::string>{3, "J\x94RG Gro\xE1"}));
  EXPECT_EQ(sf[4], (std::pair<int, std::string>{4, "1:2/3 LAST "}));
}

TEST_F(JamWriteTest, NetmailGetsAddressesLastAndFileAttachSubject) {
  auto m = NewMessage("Sysop", "Point User", "/tmp/FILE.ZIP", "\x01INTL 2:280/2 2:280/1\rHi\r");
  // The stored addresses come from these two fields, as the INTL line is dropped. Point 0 is left
  // out of the text, and point 5 gives the ".5".
  m->origin = {2, 280, 1, 0};
  m->destination = {2, 280, 2, 5};
  // File attach, private and local; with file attach the subject is stored under id 9 instead of
  // 6.
  m->attribute = 0x0010 | 0x0001 | 0x0100;
  ASSERT_TRUE(WriteJamMessage(jam_, *m, false));
  JamMessageHeader h{};
  Subfields sf = Stored(1, &h);
  EXPECT_EQ(sf, (Subfields{{2, "Sysop"},
                           {3, "Point User"},
                           {9, "/tmp/FILE.ZIP"},
                           {0, "2:280/1"},
                           {1, "2:280/2.5"}}));
  EXPECT_EQ(h.attribute, kJamTypeNet | kJamFileAttach | kJamPrivate | kJamLocal);
}

TEST(JamAttribute, EachMessageBitMapsToItsJamBit) {
  struct Case {
    std::uint16_t message;
    std::uint32_t jam;
  };
  const Case cases[] = {{0x0001, 0x04},    {0x0004, 0x08},   {0x0100, 0x01},
                        {0x0080, 0x20},    {0x0008, 0x10},   {0x0010, 0x2000},
                        {0x0002, 0x100},   {0x1000, 0x10000}, {0x0200 | 0x0400 | 0x0800, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(JamAttributeOf(c.message, true), kJamTypeEcho | c.jam) << std::hex << c.message;
    EXPECT_EQ(JamAttributeOf(c.message, false), kJamTypeNet | c.jam) << std::hex << c.message;
  }
}

TEST_F(JamWriteTest, SeenByAndPathBuffersBecomeSubfields) {
  auto m = NewMessage("A", "B", "C", "\x01MSGID: 1:2/3 4\rText\r");
  SetFixedText(m->seenBy, sizeof m->seenBy, "SEEN-BY: 280/1 2 3\rSEEN-BY: 281/1\r");
  SetFixedText(m->path, sizeof m->path, "\x01PATH: 280/1\r");
  // The last argument decides whether the SEEN-BY lines are stored; PATH is stored either way, as
  // the second message shows. Each line of a buffer becomes its own subfield, behind those from
  // the text.
  ASSERT_TRUE(WriteJamMessage(jam_, *m, true, true));
  EXPECT_EQ(Stored(1), (Subfields{{2, "A"},
                                  {3, "B"},
                                  {6, "C"},
                                  {4, "1:2/3 4"},
                                  {2001, "280/1 2 3"},
                                  {2001, "281/1"},
                                  {2002, "280/1"}}));
  auto n = NewMessage("A", "B", "C", "Text\r");
  SetFixedText(n->seenBy, sizeof n->seenBy, "SEEN-BY: 280/1\r");
  SetFixedText(n->path, sizeof n->path, "\x01PATH: 280/1\r");
  ASSERT_TRUE(WriteJamMessage(jam_, *n, true, false));
  EXPECT_EQ(Stored(2), (Subfields{{2, "A"}, {3, "B"}, {6, "C"}, {2002, "280/1"}}));
}

TEST_F(JamWriteTest, SubfieldsPastTheWorkBufferAreLeftOutWithAWarning) {
  // Each fill kludge takes 8 + 248 bytes: 15 fit behind the three names
  // (27 bytes), the 16th and later do not, nor does the long MSGID; the
  // short PID behind them still fits.
  std::string text;
  for (int i = 0; i < 20; ++i) text += "\x01X-FILL: " + std::string(240, 'f') + "\r";
  const std::string msgid = "1:2/3 " + std::string(240, 'm');
  // After 27 + 15 * 256 = 3867 bytes the MSGID would need 8 + 246 = 254 more and is dropped, while
  // the PID needs only 9. Leaving one subfield out does not end the walk through the text.
  text += "\x01MSGID: " + msgid + "\r\x01PID: t\rBody\r";
  auto m = NewMessage("A", "B", "C", text);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING: Work buffer for subfields to small"), std::string::npos) << out;
  JamMessageHeader h{};
  std::string stored;
  Subfields sf = Stored(1, &h, nullptr, &stored);
  EXPECT_EQ(stored, "Body\r");
  EXPECT_EQ(h.subfieldLen, 27u + 15 * 256 + 9);
  // ASSERT, because the next line indexes into sf; the last fill kludge sits at 17, behind three
  // names and 14 others.
  ASSERT_EQ(sf.size(), 3u + 15u + 1u);
  EXPECT_EQ(sf[17].first, 2000);
  EXPECT_EQ(sf.back(), (std::pair<int, std::string>{7, "t"}));
  EXPECT_EQ(h.msgIdCrc, Crc(msgid));  // the CRC is still taken
}

TEST_F(JamWriteTest, NumbersAndOffsetsComeFromTheFileSizes) {
  for (int i = 0; i < 3; ++i) {
    auto m = NewMessage("A", "B", "C", "Text " + std::to_string(i) + "\r");
    ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
  }
  JamMessageHeader h{};
  JamIndexRecord ix{};
  Stored(3, &h, &ix);
  EXPECT_EQ(h.msgNum, 3u);
  // A stored header takes 76 + 24 + 3 = 103 bytes here, so the third starts at 1024 + 206 = 1230.
  // Each text is 7 bytes, which puts the third at 14.
  EXPECT_EQ(ix.hdrOffset, 1024u + 2 * (76 + 3 * 8 + 3));
  EXPECT_EQ(h.txtOffset, 2u * 7);
  ASSERT_TRUE(JamReadInfo(jam_));
  EXPECT_EQ(jam_.info.activeMsgs, 3u);
  EXPECT_EQ(jam_.info.modCounter, 3u);
  EXPECT_FALSE(jam_.isLocked);

  // A base whose numbers start at 500 (after a pack elsewhere).
  ASSERT_TRUE(JamClose(jam_));
  std::string jhr = dir_.ReadFile("area.jhr");
  // Low byte first: 0xF4, 0x01 is 500. The base is closed during the edit and opened again
  // afterwards. With three index records present, the next number is 500 + 3 = 503.
  jhr[jhi::baseMsgNum.off] = static_cast<char>(0xF4);
  jhr[jhi::baseMsgNum.off + 1] = 1;
  dir_.WriteFile("area.jhr", jhr);
  ASSERT_TRUE(JamOpen(jam_));
  auto m = NewMessage("A", "B", "C", "Text\r");
  ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
  Stored(503, &h);
  EXPECT_EQ(h.msgNum, 503u);
}

TEST_F(JamWriteTest, AppendingReadsOnlyTheHeaderInfoFromTheHeaderFile) {
  for (int i = 0; i < 50; ++i) {
    auto m = NewMessage("A", "B", "C", "\x01MSGID: 1:2/3 " + std::to_string(i) + "\rText\r");
    ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
  }
  jamtest::FaultPlan plan;
  // failWrite stays 0 while the first write already counts as 1, so nothing fails here; the plan
  // only counts.
  jamtest::Arm(jam_, plan);
  for (int i = 0; i < 10; ++i) {
    auto m = NewMessage("A", "B", "C", "Text\r");
    ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
  }
  // One 1024-byte read for each new message; the 50 headers already stored must not add to it.
  EXPECT_EQ(plan.hdrReads, 10);
  EXPECT_EQ(plan.hdrBytesRead, 10u * 1024);
  // plan goes out of scope before TearDown uses jam_, so the context must not keep pointing to it.
  jamtest::Disarm(jam_);
}

// The writes of one message: 1 index record, 2 header and subfields (one
// write), 3 text, 4 header info (per message only).
struct WriteFault {
  const char* what;
  int failWrite;
  std::int64_t partial;  // bytes that reach the file first (-1 half)
  const char* console;
};
// Header and subfields go out in one write, so two entries fail write 2 and differ in how far it
// gets: 40 bytes end inside the 76-byte header, 81 bytes end five bytes into the subfields. The
// error text must name the part that was cut.
const WriteFault kWriteFaults[] = {
    {"index record", 1, -1, "Error writing JAMIDXREC: 10"},
    {"message header", 2, 40, "Error writing JAMHDR: 10"},
    {"subfields", 2, jmh::kSize + 5, "Error writing SubFields"},
    {"text", 3, -1, "Error writing message text: 10"},
    {"header info", 4, -1, "Error writing JAM header info: 10"},
};

TEST_F(JamWriteTest, AFailedWriteLeavesTheBaseByteForByteAsBefore) {
  for (const WriteFault& c : kWriteFaults) {
    for (int i = 0; i < 2; ++i) {
      auto m = NewMessage("A", "B", "C", "\x01MSGID: 1:2/3 a\rSome text\r");
      ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
    }
    const jamtest::BaseImage before = jamtest::Snapshot(dir_, "area");
    jamtest::FaultPlan plan;
    // Only the write with this number fails and later ones go through, so the writer can still
    // restore the old header info after half of it was overwritten.
    plan.failWrite = c.failWrite;
    plan.partial = c.partial;
    jamtest::Arm(jam_, plan);
    auto m = NewMessage("A", "B", "C", "\x01MSGID: 1:2/3 b\rThe failing one\r");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteJamMessage(jam_, *m, true)) << c.what;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.console), std::string::npos) << c.what << ": " << out;
    // Part of the failed write has reached the file, so equality means that the writer undid it,
    // not merely that it stopped in time.
    EXPECT_TRUE(jamtest::Snapshot(dir_, "area") == before) << c.what;
    jamtest::Disarm(jam_);
    // The lock stays held until the base is closed.
    EXPECT_FALSE(jamtest::ClassicLockFree(base_ + ".jhr")) << c.what;
    ASSERT_TRUE(JamClose(jam_));
    EXPECT_TRUE(jamtest::ClassicLockFree(base_ + ".jhr")) << c.what;

    // The next write takes the number the failed one would have had.
    ASSERT_TRUE(JamOpen(jam_));
    // Index records are 8 bytes, so in the first round this is 16 / 8 + 1 = 3. It can also serve
    // as the expected activeMsgs below only because the numbering of this base starts at 1.
    const std::uint32_t expected =
        static_cast<std::uint32_t>(before.jdx.size() / 8) + jam_.info.baseMsgNum;
    auto again = NewMessage("A", "B", "C", "Retry\r");
    ASSERT_TRUE(WriteJamMessage(jam_, *again, true)) << c.what;
    JamMessageHeader h{};
    std::string text;
    Stored(expected, &h, nullptr, &text);
    EXPECT_EQ(text, "Retry\r") << c.what;
    ASSERT_TRUE(JamReadInfo(jam_));
    EXPECT_EQ(jam_.info.activeMsgs, expected) << c.what;
  }
}

// Messages in the shape a toss stores them.
std::unique_ptr<MessageRecord> TossedMessage(int i) {
  // The content depends on i alone, so both write paths can be given equal messages; a record
  // cannot simply be reused, as writing shortens its text. The filler varies the text length: 37
  // bytes for 1, 222 for 6.
  const std::string n = std::to_string(i);
  auto m = NewMessage("Sender " + n, "All", "Subject " + n,
                      "\x01MSGID: 2:280/1 " + n + "\r\x01PID: Test\rBody " + n + "\r" +
                          std::string(static_cast<std::size_t>(i * 37 % 300), 'x') + "\r");
  SetFixedText(m->path, sizeof m->path, "\x01PATH: 280/1 " + n + "\r");
  return m;
}

TEST_F(JamWriteTest, HeldModeWritesWhatThePerMessagePathWrites) {
  // The files carry times taken from the clock, so both bases must see the same clock for their
  // bytes to be comparable.
  plat::SetFixedClock(jamtest::LocalClock(126, 11, 20));
  ASSERT_TRUE(JamClose(jam_));
  ASSERT_TRUE(JamCreate(jam_));  // created under the fixed clock too
  // Per message, into this base; in held mode, in two "packets", into another.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(WriteJamMessage(jam_, *TossedMessage(i), true));
  JamContext held;
  ASSERT_TRUE(JamInit(held, dir_.Sub("held").c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamCreate(held));
  held.holdLock = true;
  // Declared outside the loop so that the read count adds up over both packets, of four and three
  // messages.
  jamtest::FaultPlan plan;
  for (int packet = 0; packet < 2; ++packet) {
    jamtest::Arm(held, plan);
    for (int i = packet * 4; i < (packet == 0 ? 4 : 7); ++i)
      ASSERT_TRUE(WriteJamMessage(held, *TossedMessage(i), true));
    // Only the first message of a packet reads the header info.
    EXPECT_EQ(plan.hdrReads, packet + 1);
    EXPECT_TRUE(held.holding);
    EXPECT_FALSE(jamtest::ClassicLockFree(dir_.Sub("held.jhr")));
    jamtest::Disarm(held);
    ASSERT_TRUE(JamEndHold(held));
    EXPECT_FALSE(held.holding);
    EXPECT_FALSE(held.isLocked);
    EXPECT_TRUE(jamtest::ClassicLockFree(dir_.Sub("held.jhr")));
  }
  ASSERT_TRUE(JamEndHold(held));  // nothing held: nothing to do
  (void)JamDeinit(held);
  plat::SetFixedClock(-1);

  const jamtest::BaseImage a = jamtest::Snapshot(dir_, "area");
  const jamtest::BaseImage b = jamtest::Snapshot(dir_, "held");
  EXPECT_TRUE(a.jdx == b.jdx);
  EXPECT_TRUE(a.jdt == b.jdt);
  EXPECT_TRUE(a.jlr == b.jlr);
  ASSERT_EQ(a.jhr.size(), b.jhr.size());
  EXPECT_TRUE(a.jhr.substr(jhi::kSize) == b.jhr.substr(jhi::kSize));
  // The header infos differ only in the modification counter: once per
  // message there, once per packet here.
  JamHeaderInfo ia{}, ib{};
  DecodeJamHeaderInfo({reinterpret_cast<const std::uint8_t*>(a.jhr.data()), jhi::kSize}, ia);
  DecodeJamHeaderInfo({reinterpret_cast<const std::uint8_t*>(b.jhr.data()), jhi::kSize}, ib);
  EXPECT_EQ(ia.modCounter, 7u);
  EXPECT_EQ(ib.modCounter, 2u);
  EXPECT_EQ(ib.activeMsgs, 7u);
  // With the one allowed difference levelled, the encoded images are compared, so reserved bytes
  // count too.
  ib.modCounter = ia.modCounter;
  std::uint8_t ea[jhi::kSize], eb[jhi::kSize];
  EncodeJamHeaderInfo(ia, ea);
  EncodeJamHeaderInfo(ib, eb);
  EXPECT_EQ(std::memcmp(ea, eb, sizeof ea), 0);
}

TEST_F(JamWriteTest, AFailedWriteInHeldModeCutsBackOnlyThatMessage) {
  for (const WriteFault& c : kWriteFaults) {
    if (c.failWrite > 3) continue;  // held mode writes no header info per message
    // A fresh base for each case keeps the numbers checked at the end fixed: four messages and a
    // counter of 2.
    ASSERT_TRUE(JamClose(jam_));
    ASSERT_TRUE(JamCreate(jam_));
    // Written before holdLock is set, so it brings its own header info update: the counter goes to
    // 1 here and to 2 at JamEndHold.
    ASSERT_TRUE(WriteJamMessage(jam_, *TossedMessage(1), true));  // an earlier packet
    jam_.holdLock = true;
    ASSERT_TRUE(WriteJamMessage(jam_, *TossedMessage(2), true));
    ASSERT_TRUE(WriteJamMessage(jam_, *TossedMessage(3), true));
    // Taken in the middle of the hold: messages 2 and 3 are in the files, while the header info
    // still counts only message 1.
    const jamtest::BaseImage before = jamtest::Snapshot(dir_, "area");
    jamtest::FaultPlan plan;
    plan.failWrite = c.failWrite;
    plan.partial = c.partial;
    jamtest::Arm(jam_, plan);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteJamMessage(jam_, *TossedMessage(4), true)) << c.what;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.console), std::string::npos) << c.what << ": " << out;
    jamtest::Disarm(jam_);
    // Cutting back to the start of the hold would lose messages 2 and 3 and fail here.
    EXPECT_TRUE(jamtest::Snapshot(dir_, "area") == before) << c.what;
    EXPECT_FALSE(jamtest::ClassicLockFree(base_ + ".jhr")) << c.what;

    // Held mode goes on where the failed message began.
    ASSERT_TRUE(WriteJamMessage(jam_, *TossedMessage(5), true)) << c.what;
    ASSERT_TRUE(JamEndHold(jam_)) << c.what;
    EXPECT_TRUE(jamtest::ClassicLockFree(base_ + ".jhr")) << c.what;
    std::string text;
    // Message 5 follows 1, 2 and 3 and takes number 4, the one the failed message would have had.
    Stored(4, nullptr, nullptr, &text);
    EXPECT_EQ(text.substr(0, 7), "Body 5\r") << c.what;
    ASSERT_TRUE(JamReadInfo(jam_));
    EXPECT_EQ(jam_.info.activeMsgs, 4u) << c.what;
    EXPECT_EQ(jam_.info.modCounter, 2u) << c.what;
    // The first message of the next round must again be written outside a hold.
    jam_.holdLock = false;
  }
}

TEST_F(JamWriteTest, AFailedHeaderInfoWriteAtTheEndOfAHoldStillReleasesTheLock) {
  jam_.holdLock = true;
  ASSERT_TRUE(WriteJamMessage(jam_, *TossedMessage(1), true));
  ASSERT_TRUE(WriteJamMessage(jam_, *TossedMessage(2), true));
  // Read after two held messages, yet still the state before the hold, because held mode leaves
  // the header info alone until the end.
  const std::string info = dir_.ReadFile("area.jhr").substr(0, jhi::kSize);
  jamtest::FaultPlan plan;
  // Counting starts at Arm, so write 1 is the header info from JamEndHold; half of it reaches the
  // file.
  plan.failWrite = 1;
  jamtest::Arm(jam_, plan);
  EXPECT_FALSE(JamEndHold(jam_));
  EXPECT_EQ(jam_.jamError, kJamWriteFailed);
  jamtest::Disarm(jam_);
  // A failed WriteJamMessage keeps the lock until the base is closed, but the end of a hold gives
  // it up even on failure.
  EXPECT_FALSE(jam_.holding);
  EXPECT_FALSE(jam_.isLocked);
  EXPECT_TRUE(jamtest::ClassicLockFree(base_ + ".jhr"));
  // The header info is put back as it was before the hold.
  EXPECT_TRUE(dir_.ReadFile("area.jhr").substr(0, jhi::kSize) == info);
}

TEST_F(JamWriteTest, WaitsForAnotherProgramsClassicLock) {
  // 15 attempts with 100 ms pauses cover about 1.5 seconds, well beyond the 500 ms for which the
  // other process holds the lock.
  jam_.lockAttempts = 15;
  jam_.lockPauseMs = 100;
  {
    jamtest::ClassicLockHolder holder(base_ + ".jhr", 500);
    ASSERT_TRUE(holder.locked());
    auto m = NewMessage("A", "B", "C", "Waited\r");
    const std::int64_t start = plat::MonotonicMs();
    ASSERT_TRUE(WriteJamMessage(jam_, *m, true));
    // The child's hold began before start was read, so the bound is 300 and not the full 500 ms.
    EXPECT_GE(plat::MonotonicMs() - start, 300);
  }
  std::string text;
  Stored(1, nullptr, nullptr, &text);
  EXPECT_EQ(text, "Waited\r");

  // Held for longer than the 15 attempts: the write gives up, base unchanged.
  jam_.lockPauseMs = 20;
  const jamtest::BaseImage before = jamtest::Snapshot(dir_, "area");
  jamtest::ClassicLockHolder holder(base_ + ".jhr", 1000);
  ASSERT_TRUE(holder.locked());
  auto m = NewMessage("A", "B", "C", "Never\r");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(WriteJamMessage(jam_, *m, true));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unable to get lock on messagebase, try loading SHARE.EXE"),
            std::string::npos)
      << out;
  EXPECT_EQ(jam_.jamError, kJamLockFailed);
  EXPECT_TRUE(jamtest::Snapshot(dir_, "area") == before);
}

}  // namespace
}  // namespace morvo
