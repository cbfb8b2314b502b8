// The outbound packet writer on a real temp directory: header and packed
// message bytes, the per-node choices (Active, tiny SEEN-BYs, dates),
// commits and the cut-back of a stopped toss, the size limit, netmail
// packets and packet names that exist already.
#include "tosser/packets/packet_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tests/tosser/packets/packet_writer_test_util.h"

namespace morvo {
namespace {

using testing::AllNodes;
using testing::MakeEcho;
using testing::OutboundFixture;
using testing::PackedPackets;
using testing::ReadTestPacket;
using testing::TestPacket;

// Drives the packet writer through real files and compares what lands on disk, as raw bytes or
// through ReadTestPacket, with values worked out by hand. Echomail goes through ForwardEchomail,
// CommitPackets and CloseAllPackets, netmail through WriteNetmailPacket and FinishNetmailPacket,
// and the packets handed on are then found in PackedPackets. Where a test leaves out the last
// commit, closing must cut the files back to the committed length. Paths are copied before
// closing, since the writer clears packetPath. Settings go into gConfig after the fixture is
// built, because its constructor resets that record. Hex makes mismatches of binary strings
// readable.
std::string Hex(std::string_view s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

TEST(PacketHeader, GoldenBytesForType2PlusAndStoneAge) {
  std::tm now{};
  now.tm_year = 2026 - 1900;
  now.tm_mon = 11;
  now.tm_mday = 20;
  now.tm_hour = 3;
  now.tm_min = 4;
  now.tm_sec = 5;
  const NodeAddress origin{2, 280, 1, 0}, dest{2, 281, 10, 3};
  // Twelve little-endian words: nodes 1 and 10, year 2026 (EA 07), month, day 20, 03:04:05, a zero
  // word, packet type 2, nets 280 (18 01) and 281 (19 01). The month counts from 0, so December is
  // 0B. The length is given because the text holds zero bytes.
  const std::string common0(
      "\x01\x00\x0A\x00\xEA\x07\x0B\x00\x14\x00\x03\x00\x04\x00\x05\x00"
      "\x00\x00\x02\x00\x18\x01\x19\x01",
      24);
  struct Case {
    const char* what;
    std::uint8_t capability;
    const char* password;
    std::uint8_t product;
    std::string expected;
  };
  // Each tail is 34 bytes, which makes 58 with the common part. Type 2+ stores the capability word
  // as 01 00 and, four bytes before it, a byte-swapped copy as 00 01; Stone Age has zeros in both
  // places. The password field is eight bytes padded with zeros, so "12345678" fills it with no
  // terminator.
  const Case cases[] = {
      {"type 2+", kCapabilityType2Plus, "SECRET", 0x81,
       common0 + std::string("\x81\x01SECRET\0\0\x02\x00\x02\x00\x00\x00\x00\x01\x00\x02"
                             "\x01\x00\x02\x00\x02\x00\x00\x00\x03\x00\0\0\0\0",
                             34)},
      {"Stone Age keeps zones and points, zero capability words", kCapabilityStoneAge,
       "12345678", 0x3F,
       common0 + std::string("\x3F\x01"
                             "12345678\x02\x00\x02\x00\x00\x00\x00\x00\x00\x02"
                             "\x00\x00\x02\x00\x02\x00\x00\x00\x03\x00\0\0\0\0",
                             34)},
      {"no password", kCapabilityType2Plus, "", 0x81,
       common0 + std::string("\x81\x01\0\0\0\0\0\0\0\0\x02\x00\x02\x00\x00\x00\x00\x01\x00\x02"
                             "\x01\x00\x02\x00\x02\x00\x00\x00\x03\x00\0\0\0\0",
                             34)},
  };
  for (const Case& c : cases) {
    NodeRecord rec;
    rec.capability = c.capability;
    SetFixedText(rec.packetPwd, sizeof rec.packetPwd, c.password);
    std::uint8_t image[kPacketHeaderSize];
    // The fill value differs from zero, so a byte the encoder leaves unset shows up as EE even
    // where zero is expected.
    std::memset(image, 0xEE, sizeof image);
    EncodePacketHeader(origin, dest, rec, now, c.product, image);
    const std::string got(reinterpret_cast<const char*>(image), sizeof image);
    ASSERT_EQ(c.expected.size(), kPacketHeaderSize) << c.what;
    EXPECT_EQ(Hex(got), Hex(c.expected)) << c.what;
  }
}

TEST(PacketHeader, ProductCodeFollowsTwistAtStartUp) {
  ::unsetenv("TWIST");
  ReadPacketProductCode();
  EXPECT_EQ(PacketProductCode(), kProductCode);
  ::setenv("TWIST", "1", 1);
  ReadPacketProductCode();
  EXPECT_EQ(PacketProductCode(), kProductCodeTwist);
  ::unsetenv("TWIST");
  // Reads the environment once more with TWIST removed, so tests that run later in this process do
  // not inherit the other product code.
  ReadPacketProductCode();
}

TEST(PacketWriter, PackedMessageGoldenBytesAndOneFinalCr) {
  OutboundFixture fx(1);
  // Fixes the time that goes into the packet header. The date in the message itself comes from the
  // message record and does not depend on the clock.
  plat::SetFixedClock(1800000000);
  auto m = MakeEcho("Hi\x8E\r\n\r");
  ASSERT_EQ(ForwardEchomail(fx.list(), *m, false, AllNodes(1)), 0);
  EXPECT_STREQ(m->text, "Hi\x8E\r") << "the stored copy ends in exactly one CR";
  const std::string path = fx.node(0).packetPath;
  ASSERT_EQ(CommitPackets(fx.list()), 0);
  ASSERT_EQ(CloseAllPackets(fx.list()), 0);
  plat::SetFixedClock(-1);
  const std::string data = OutboundFixture::Read(path);
  ASSERT_GT(data.size(), kPacketHeaderSize);
  // The message starts with type 2, then nodes 1 and 10 and net 280 twice. These are the node's
  // packetOrigin and packetDest: the record's own origin, 280/5, does not appear. Attribute 0x0100
  // is stored as 00 01 and the cost is zero. In the length sum, the final 1 ends the text and the
  // 2 ends the packet.
  const std::string expected = std::string(
      "\x02\x00\x01\x00\x0A\x00\x18\x01\x18\x01\x00\x01\x00\x00"
      "03 Jul 95  09:05:00\0All\0Rita Sender\0Hello there\0"
      "Hi\x8E\rSEEN-BY: 280/1 5 10 11 12\r\x01PATH: 280/5 1\r\0\0\0",
      14 + 20 + 4 + 12 + 12 + 4 + 26 + 15 + 1 + 2);
  EXPECT_EQ(Hex(data.substr(kPacketHeaderSize)), Hex(expected));
  TestPacket pkt;
  EXPECT_EQ(ReadTestPacket(data, pkt), "");
  const std::tm t = plat::LocalTime(1800000000);
  EXPECT_EQ(pkt.header.year, t.tm_year + 1900);
  // The header month counts from 0 like tm_mon, while the year is stored in full.
  EXPECT_EQ(pkt.header.month, t.tm_mon);
  EXPECT_EQ(pkt.header.second, t.tm_sec);
  ASSERT_EQ(PackedPackets().size(), 1u);
  EXPECT_EQ(PackedPackets()[0].path, path);
  EXPECT_EQ(PackedPackets()[0].dest, (NodeAddress{2, 280, 10, 0}));
}

// A text that fills the whole buffer gets its final CR as a part of the
// write of its own; the stored text stays as it is.
// A text that fills its buffer (one line, no CR) is more than a reader
// takes: its SEEN-BY line gives way, the PATH stays, and the text is cut
// inside its line and ended with a CR; the message record keeps it whole.
TEST(PacketWriter, TextFillingItsBufferIsCutToWhatAReaderTakes) {
  OutboundFixture fx(1);
  auto m = MakeEcho("");
  // Fills the text up to its last byte, which holds the terminator, so there is no room in the
  // record to append a CR.
  std::memset(m->text, 'w', kMessageTextRoom - 1);
  m->text[kMessageTextRoom - 1] = '\0';
  ASSERT_EQ(ForwardEchomail(fx.list(), *m, false, AllNodes(1)), 0);
  EXPECT_EQ(std::strlen(m->text), kMessageTextRoom - 1);
  const std::string path = fx.node(0).packetPath;
  ASSERT_EQ(CommitPackets(fx.list()), 0);
  ASSERT_EQ(CloseAllPackets(fx.list()), 0);
  TestPacket pkt;
  ASSERT_EQ(ReadTestPacket(OutboundFixture::Read(path), pkt), "");
  ASSERT_EQ(pkt.messages.size(), 1u);
  const std::string pathLine = "\x01PATH: 280/5 1\r";
  // The run of w, its CR and the 15 byte PATH line add up to kPacketTextLimit - 1 characters. The
  // space for the PATH is taken from the text, so the PATH line arrives whole.
  EXPECT_EQ(pkt.messages[0].text,
            std::string(kPacketTextLimit - 1 - pathLine.size() - 1, 'w') + "\r" + pathLine);
}

// Node 0 plain, 1 "Tiny SEEN-BYs", 2 not "Active" (sysop Joe User),
// 3 "Reformat date", 4 Stone Age.
TEST(PacketWriter, PerNodeChoices) {
  OutboundFixture fx(5);
  fx.record(1).options |= kNodeTinySeenBy;
  // Clearing all options also clears kNodeActive, so this node gets only mail whose addressee
  // matches sysopName. The second message is addressed to "joe USER", which shows that the
  // comparison ignores case.
  fx.record(2).options = 0;
  SetFixedText(fx.record(2).sysopName, sizeof fx.record(2).sysopName, "Joe User");
  fx.record(3).options |= kNodeReformatDate;
  fx.record(4).capability = kCapabilityStoneAge;
  struct Msg {
    const char* to;
    const char* date;
    bool tinyArea;
  };
  // The first date is in another layout than the writer's own, which shows who gets it rewritten.
  // The third is empty and has to be built from the date fields for every node, whatever its
  // options.
  const Msg msgs[] = {
      {"All", "Mon  3 Jul 95 09:05", false},
      {"joe USER", "03 Jul 95  09:05:00", false},
      {"All", "", true},
  };
  for (const Msg& mm : msgs) {
    auto m = MakeEcho("Body\r", mm.to, mm.date);
    ASSERT_EQ(ForwardEchomail(fx.list(), *m, mm.tinyArea, AllNodes(5)), 0);
  }
  ASSERT_EQ(CommitPackets(fx.list()), 0);
  std::string paths[5];
  for (int i = 0; i < 5; ++i) paths[i] = fx.node(i).packetPath;
  ASSERT_EQ(CloseAllPackets(fx.list()), 0);
  TestPacket p[5];
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ReadTestPacket(OutboundFixture::Read(paths[i]), p[i]), "") << i;

  const std::string full = "Body\rSEEN-BY: 280/1 5 10 11 12\r\x01PATH: 280/5 1\r";
  const std::string tiny = "Body\rSEEN-BY: 280/1\r\x01PATH: 280/5 1\r";
  struct Expect {
    const char* what;
    int node;
    std::size_t msg;
    const char* to;
    const char* date;
    const std::string& text;
  };
  // The msg index counts messages inside that node's packet, not in the order sent: node 2
  // received only the second message, so it is found at index 0. Node 3 turns "Mon  3 Jul 95
  // 09:05" into "03 Jul 95  09:05:00" from the record's fields.
  const Expect expects[] = {
      {"date text as received", 0, 0, "All", "Mon  3 Jul 95 09:05", full},
      {"empty date rebuilt from the fields", 0, 2, "All", "03 Jul 95  09:05:00", tiny},
      {"tiny node gets tiny lines in any area", 1, 0, "All", "Mon  3 Jul 95 09:05", tiny},
      {"inactive node gets its sysop's mail only", 2, 0, "joe USER", "03 Jul 95  09:05:00", full},
      {"reformat date", 3, 0, "All", "03 Jul 95  09:05:00", full},
      {"tiny area sends tiny lines to everyone", 3, 2, "All", "03 Jul 95  09:05:00", tiny},
  };
  for (const Expect& e : expects) {
    ASSERT_LT(e.msg, p[e.node].messages.size()) << e.what;
    const auto& got = p[e.node].messages[e.msg];
    EXPECT_EQ(got.to, e.to) << e.what;
    EXPECT_EQ(got.date, e.date) << e.what;
    EXPECT_EQ(got.text, e.text) << e.what;
  }
  EXPECT_EQ(p[0].messages.size(), 3u);
  EXPECT_EQ(p[2].messages.size(), 1u);
  EXPECT_EQ(p[1].header.capWord, 1);
  EXPECT_EQ(p[4].header.capWord, 0);
  // Stone Age only takes away the capability words; the zones are still written, in both places
  // the header has for them.
  EXPECT_EQ(p[4].header.capValid, 0);
  EXPECT_EQ(p[4].header.origZone, 2);
  EXPECT_EQ(p[4].header.qDestZone, 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fx.node(i).sent, i == 2 ? 1u : 3u) << i;
}

TEST(PacketWriter, RemovesNetmailKludgesOnlyWhenConfigured) {
  for (bool remove : {false, true}) {
    OutboundFixture fx(1);
    if (remove) gConfig.mailOptions |= kMailRemoveNetmailKludges;
    // The literal is split before FMPT because F is a hex digit and would otherwise become part of
    // the \x01 escape.
    auto m = MakeEcho("\x01INTL 2:280/1 2:280/5\r\x01" "FMPT 3\r\x01TOPT 4\r\x01MSGID: x\rText\r");
    ASSERT_EQ(ForwardEchomail(fx.list(), *m, false, AllNodes(1)), 0);
    // The lines are taken out of the message record itself, not just out of the packet. INTL, FMPT
    // and TOPT go, while MSGID stays because it is not an addressing line.
    EXPECT_STREQ(m->text, remove ? "\x01MSGID: x\rText\r"
                                 : "\x01INTL 2:280/1 2:280/5\r\x01" "FMPT 3\r\x01TOPT 4\r\x01MSGID: x\rText\r");
  }
}

// A toss stopped in the middle of an inbound packet: every packet goes back
// to its length at the previous commit and is terminated; a packet begun
// after that commit is deleted and never handed on.
TEST(PacketWriter, StoppedTossCutsBackToLastCommit) {
  OutboundFixture fx(3);
  NodeSet first;
  first.Set(0);
  first.Set(1);
  auto m1 = MakeEcho("Committed one\r");
  ASSERT_EQ(ForwardEchomail(fx.list(), *m1, false, first), 0);
  // Closes the file handles only: packetPath stays set, so later mail for these nodes is appended
  // to the same packets.
  CloseOpenPackets(fx.list());
  ASSERT_EQ(CommitPackets(fx.list()), 0);
  const std::string p0 = fx.node(0).packetPath, p1 = fx.node(1).packetPath;
  // One length serves for both packets, since nodes 0 and 1 got the same message with the same
  // options.
  const std::uint32_t committed0 = fx.node(0).committedLength;

  // The next inbound packet reaches all three and then stops.
  for (int i = 0; i < 3; ++i) {
    auto m = MakeEcho("Provisional " + std::to_string(i) + "\r");
    ASSERT_EQ(ForwardEchomail(fx.list(), *m, false, AllNodes(3)), 0);
  }
  const std::string p2 = fx.node(2).packetPath;
  ASSERT_FALSE(p2.empty());
  // pendingSent runs ahead with uncommitted mail, here 1 + 3, while sent moves only at a commit.
  // After a stop, sent therefore still matches what the packets keep.
  EXPECT_EQ(fx.node(0).pendingSent, 4u);
  EXPECT_EQ(fx.node(0).sent, 1u);
  CloseOpenPackets(fx.list());
  ASSERT_EQ(CloseAllPackets(fx.list()), 0);

  for (const std::string& p : {p0, p1}) {
    const std::string data = OutboundFixture::Read(p);
    EXPECT_EQ(data.size(), committed0 + 2u);
    TestPacket pkt;
    ASSERT_EQ(ReadTestPacket(data, pkt), "") << p;
    ASSERT_EQ(pkt.messages.size(), 1u);
    EXPECT_EQ(pkt.messages[0].text.substr(0, 14), "Committed one\r");
  }
  // Node 2 had no packet at the commit, so there is no committed part to cut back to and the whole
  // file goes.
  EXPECT_FALSE(plat::FileExists(p2));
  ASSERT_EQ(PackedPackets().size(), 2u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fx.node(i).packetPath[0], '\0');
}

// "Max PKT size (kb)" 1: the first message that brings a packet to 1000
// bytes or more closes it; the next message starts a new .TMP; the closed
// one becomes .QQQ at the next commit and is handed on first.
TEST(PacketWriter, SizeLimitClosesAndRenamesAtCommit) {
  OutboundFixture fx(1);
  gConfig.maxPktSize = 1;
  const std::string body(300, 'x');
  std::vector<std::string> tmpNames;
  std::uint64_t sizeBefore = kPacketHeaderSize;
  int closedAt = -1;
  // Each message takes 406 bytes: 62 for header and names, 302 of text, 41 for SEEN-BY and PATH, 1
  // terminator. After the 58 byte packet header the sizes are 464, 870 and 1276, so the third
  // message (i = 2) closes the packet.
  for (int i = 0; i < 5 && closedAt < 0; ++i) {
    auto m = MakeEcho(body + std::to_string(i) + "\r");
    const std::string before = fx.node(0).packetPath;
    ASSERT_EQ(ForwardEchomail(fx.list(), *m, false, AllNodes(1)), 0);
    // An empty packetPath after a successful forward is the sign that the packet was closed at the
    // limit and moved to finishedPackets.
    if (fx.node(0).packetPath[0] == '\0') {
      closedAt = i;
      tmpNames.push_back(before);
    } else {
      std::uint64_t size = 0;
      ASSERT_EQ(plat::GetFileSize(fx.node(0).packetPath, size), plat::kDosOk);
      EXPECT_LT(size, 1000u) << "a packet below the limit stays open";
      sizeBefore = size;
    }
  }
  ASSERT_GE(closedAt, 1);
  ASSERT_NE(fx.node(0).finishedPackets, nullptr);
  const std::string closedTmp = fx.node(0).finishedPackets->path;
  std::uint64_t closedSize = 0;
  ASSERT_EQ(plat::GetFileSize(closedTmp, closedSize), plat::kDosOk);
  EXPECT_GE(closedSize, 1000u + 2u);
  EXPECT_LT(sizeBefore, 1000u);
  TestPacket closed;
  ASSERT_EQ(ReadTestPacket(OutboundFixture::Read(closedTmp), closed), "");
  // The message that crosses the limit stays in the packet it closed; it is not moved to the next
  // one.
  EXPECT_EQ(closed.messages.size(), static_cast<std::size_t>(closedAt + 1));

  auto next = MakeEcho("After the limit\r");
  ASSERT_EQ(ForwardEchomail(fx.list(), *next, false, AllNodes(1)), 0);
  const std::string current = fx.node(0).packetPath;
  EXPECT_NE(current, closedTmp);
  EXPECT_EQ(current.substr(current.size() - 4), ".TMP");

  ASSERT_EQ(CommitPackets(fx.list()), 0);
  // Committed whole, but handed on only once the commit is durable.
  EXPECT_TRUE(plat::FileExists(closedTmp));
  EXPECT_EQ(fx.node(0).finishedPackets->committed, kFinishedCommitted);
  // Only those set aside for a durable group's commit are handed on.
  HandOnCommittedPackets(fx.list());
  // Handing on without sealing first must leave a committed packet alone, so the order is commit,
  // seal, hand on.
  EXPECT_TRUE(plat::FileExists(closedTmp));
  SealCommittedPackets(fx.list());
  HandOnCommittedPackets(fx.list());
  const std::string qqq = closedTmp.substr(0, closedTmp.size() - 3) + "QQQ";
  EXPECT_FALSE(plat::FileExists(closedTmp));
  EXPECT_TRUE(plat::FileExists(qqq));
  EXPECT_EQ(std::string(fx.node(0).finishedPackets->path), qqq);
  EXPECT_EQ(fx.node(0).finishedPackets->committed, kFinishedHandedOn);

  ASSERT_EQ(CloseAllPackets(fx.list()), 0);
  ASSERT_EQ(PackedPackets().size(), 2u);
  EXPECT_EQ(PackedPackets()[0].path, qqq);
  // The packet still open at the end is handed on under its .TMP name; only the one closed at the
  // limit was renamed.
  EXPECT_EQ(PackedPackets()[1].path, current);
  EXPECT_EQ(fx.node(0).finishedPackets, nullptr);
}

// A packet closed at the size limit by data of an inbound packet that was
// never committed keeps what earlier commits put into it.
TEST(PacketWriter, SizeLimitReachedByUncommittedDataKeepsCommittedPart) {
  OutboundFixture fx(1);
  gConfig.maxPktSize = 1;
  auto m1 = MakeEcho(std::string(200, 'a') + "\r");
  ASSERT_EQ(ForwardEchomail(fx.list(), *m1, false, AllNodes(1)), 0);
  ASSERT_EQ(CommitPackets(fx.list()), 0);
  const std::uint32_t committed = fx.node(0).committedLength;
  const std::string path = fx.node(0).packetPath;
  // The first message brings the packet to 363 bytes, which are committed. This one adds 1005, so
  // 1368 passes the limit of 1000 and closes the packet with uncommitted data in it. The later cut
  // must come back to 363, plus 2 for the terminator.
  auto m2 = MakeEcho(std::string(900, 'b') + "\r");
  ASSERT_EQ(ForwardEchomail(fx.list(), *m2, false, AllNodes(1)), 0);
  ASSERT_NE(fx.node(0).finishedPackets, nullptr) << "closed at the limit";
  EXPECT_EQ(fx.node(0).finishedPackets->committed, 0);
  ASSERT_EQ(CloseAllPackets(fx.list()), 0);  // the toss stopped: no commit
  const std::string data = OutboundFixture::Read(path);
  EXPECT_EQ(data.size(), committed + 2u);
  TestPacket pkt;
  ASSERT_EQ(ReadTestPacket(data, pkt), "");
  ASSERT_EQ(pkt.messages.size(), 1u);
  EXPECT_EQ(pkt.messages[0].text[0], 'a');
  ASSERT_EQ(PackedPackets().size(), 1u);
}

TEST(PacketWriter, NetmailPacketCommitsEachMessage) {
  OutboundFixture fx(1);
  RunNode& node = fx.node(0);
  EXPECT_EQ(FinishNetmailPacket(node), 0) << "no packet, nothing to do";
  auto m1 = MakeEcho("\x01INTL 1:1/2 2:280/5\rFirst\r", "Sysop", "");
  // Netmail keeps the addresses of the message: the checks below find these nodes and nets in the
  // packed header, not those of the packet as with echomail.
  m1->origin = {2, 280, 5, 0};
  m1->destination = {1, 1, 2, 0};
  ASSERT_EQ(WriteNetmailPacket(*m1, node), 0);
  EXPECT_FALSE(node.handle.IsOpen());
  EXPECT_STREQ(m1->dateOut, "03 Jul 95  09:05:00");
  const std::string path = node.packetPath;
  std::uint64_t size = 0;
  ASSERT_EQ(plat::GetFileSize(path, size), plat::kDosOk);
  // WriteNetmailPacket closes the file and commits by itself, so each message counts as kept
  // without a call to CommitPackets.
  EXPECT_EQ(node.committedLength, size);
  auto m2 = MakeEcho("Second", "Other", "01 Jan 26  00:00:00");
  m2->origin = {2, 280, 6, 0};
  m2->destination = {2, 281, 7, 0};
  ASSERT_EQ(WriteNetmailPacket(*m2, node), 0);
  ASSERT_EQ(FinishNetmailPacket(node), 0);
  TestPacket pkt;
  ASSERT_EQ(ReadTestPacket(OutboundFixture::Read(path), pkt), "");
  ASSERT_EQ(pkt.messages.size(), 2u);
  EXPECT_EQ(pkt.messages[0].origNode, 5);
  EXPECT_EQ(pkt.messages[0].destNet, 1);
  EXPECT_EQ(pkt.messages[0].destNode, 2);
  EXPECT_EQ(pkt.messages[0].text, "\x01INTL 1:1/2 2:280/5\rFirst\r") << "netmail text as it is";
  EXPECT_EQ(pkt.messages[1].origNode, 6);
  EXPECT_EQ(pkt.messages[1].destNet, 281);
  // Netmail gets no SEEN-BY or PATH lines and no final CR is added.
  EXPECT_EQ(pkt.messages[1].text, "Second");
  EXPECT_EQ(pkt.messages[1].date, "01 Jan 26  00:00:00");
  ASSERT_EQ(PackedPackets().size(), 1u);
  EXPECT_EQ(node.packetPath[0], '\0');

  // A created packet that never got a message is deleted.
  ASSERT_EQ(CreatePacket(node), 0);
  const std::string empty = node.packetPath;
  ASSERT_EQ(FinishNetmailPacket(node), 0);
  EXPECT_FALSE(plat::FileExists(empty));
}

// Packet names come from serials; a name that exists is never truncated:
// the packet takes the next serial.
TEST(PacketWriter, ExistingPacketNameTakesNextSerial) {
  OutboundFixture fx(1);
  RunNode& node = fx.node(0);
  ASSERT_EQ(CreatePacket(node), 0);
  const std::string first = node.packetPath;
  (void)node.handle.Close();
  // The last 12 characters of the path are the name, 8 hex digits and ".TMP", so the digits give
  // the serial just used.
  unsigned long serial = std::strtoul(first.substr(first.size() - 12, 8).c_str(), nullptr, 16);
  std::vector<std::string> taken;
  // Occupies the next three names. If the first serial is 10 hex, then 11, 12 and 13 are taken and
  // the new packet has to be 14, so the search must go on past more than one collision.
  for (unsigned long s = serial + 1; s <= serial + 3; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "%08lX.TMP", s);
    fx.dir().WriteFile(std::string("out/") + name, "earlier run");
    taken.push_back(fx.dir().Sub(std::string("out/") + name));
  }
  ASSERT_EQ(CreatePacket(node), 0);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%08lX.TMP", serial + 4);
  EXPECT_EQ(plat::ResolvePath(node.packetPath), plat::ResolvePath(fx.outDir() + expected));
  // The existing files must keep their content, which shows that trying a name neither truncates
  // nor replaces it.
  for (const std::string& t : taken) EXPECT_EQ(OutboundFixture::Read(t), "earlier run");
}

}  // namespace
}  // namespace morvo
